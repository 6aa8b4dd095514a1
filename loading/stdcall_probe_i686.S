# int32_t measureStdcall(void* fn, const uint32_t* args, int32_t words,
#                        int32_t misalign, uint32_t* out)
#
# Copies `words` argument words to a stack whose address at the call is
# misalign modulo 16, calls fn, and returns how many argument bytes fn removed.
# out[0] receives EAX, out[1] and out[2] ESI and EDI after the call (loaded
# with markers before it, so a callee that clobbers them shows). The frame and
# the stack pointer at the call are kept in memory, not in a register the
# callee could clobber: a callee that keeps none of EBX, ESI, EDI and EBP is
# still measured. The memory is one save area: one probe at a time.
    .bss
    .balign 4
probeFrame:
    .space 4
probeStack:
    .space 4

    .text
    .globl _measureStdcall
_measureStdcall:
    pushl %ebp
    movl %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movl 12(%ebp), %esi
    movl 16(%ebp), %ecx
    movl %esp, %edx
    andl $-16, %edx
    subl $256, %edx
    addl 20(%ebp), %edx
    movl %edx, %esp
    xorl %eax, %eax
1:  cmpl %ecx, %eax
    jge 2f
    movl (%esi,%eax,4), %edx
    movl %edx, (%esp,%eax,4)
    incl %eax
    jmp 1b
2:  movl %ebp, probeFrame
    movl %esp, probeStack
    movl $0x51515151, %esi
    movl $0xd1d1d1d1, %edi
    call *8(%ebp)
    movl probeFrame, %ebp
    movl 24(%ebp), %ecx
    movl %eax, (%ecx)
    movl %esi, 4(%ecx)
    movl %edi, 8(%ecx)
    movl %esp, %eax
    subl probeStack, %eax
    leal -12(%ebp), %esp
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret
