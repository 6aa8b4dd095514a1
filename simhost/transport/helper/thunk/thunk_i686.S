# The 32-bit edition's thunk (thunk.h): every call of the plug-in, with
# known values in the registers that the callee must keep.
#
# uint32_t callThroughThunk(const void* fn, const uintptr_t* args,
#                           uint32_t count, CalleeSaved* after)    (cdecl)
#
# Pushes the count argument words (args[0] at the lowest address, as a
# stdcall caller does, the hidden pointer to a returned record first) on a
# stack that a simulator's thread may give (below), loads
# calleeSavedCanaries into EBX, ESI, EDI and EBP, calls fn, and writes those
# four as fn left them to *after, with EFLAGS' direction flag and the x87
# tag word as fn left them; returns EAX. Then, before any of the helper's C++ runs, it clears the
# direction flag and empties the x87 register stack (its control word kept
# as fn left it). The helper's own four and its ESP come back from memory,
# never from a register, so that a callee that clobbers any of them, or
# removes other than its arguments' bytes, still returns here whole. The
# memory is one save area: the helper makes its calls on one thread, one at
# a time.
#
# A simulator's thread keeps its stack aligned to 4 only: the calls are made
# with ESP at 0, 12, 8 and 4 bytes past a multiple of 16 in turn, call by
# call from the helper's start (thunkCalls), and callStackOffset
# (call_stack.h) tells the last call's.

    .section .rdata,"dr"
    .balign 4
    .globl _calleeSavedCanaries
_calleeSavedCanaries:
    .long 0x3B3B3B3B    # EBX
    .long 0x51515151    # ESI
    .long 0xD1D1D1D1    # EDI
    .long 0xB5B5B5B5    # EBP
    .long 0             # EFLAGS' direction flag: clear
    .long 0xFFFF        # the x87 tags: every register empty

    .bss
    .balign 4
saved:
    .space 28           # EBX, ESI, EDI, EBP, ESP, fn, after
x87env:
    .space 28           # fnstenv's environment: the control word at 0, the tags at 8
    .globl _thunkCalls
_thunkCalls:
    .space 4

    .text
    .globl _callThroughThunk
_callThroughThunk:
    movl %ebx, saved
    movl %esi, saved+4
    movl %edi, saved+8
    movl %ebp, saved+12
    movl %esp, saved+16
    movl 4(%esp), %eax
    movl %eax, saved+20
    movl 16(%esp), %eax
    movl %eax, saved+24
    movl 8(%esp), %esi
    movl 12(%esp), %ecx
    # The argument words below the return address, their first aligned to
    # 16, then lowered by this call's turn of 0, 4, 8 or 12 bytes.
    leal 0(,%ecx,4), %eax
    movl %esp, %edi
    subl %eax, %edi
    andl $-16, %edi
    movl _thunkCalls, %eax
    incl _thunkCalls
    andl $3, %eax
    shll $2, %eax
    subl %eax, %edi
    movl %edi, %eax
    andl $15, %eax
    movl %eax, _callStackOffset
    movl %edi, %esp
    # A plain loop: rep movsl costs more to start than a few words take.
    testl %ecx, %ecx
    jz 2f
1:  movl -4(%esi,%ecx,4), %eax
    movl %eax, -4(%edi,%ecx,4)
    decl %ecx
    jnz 1b
2:
    movl _calleeSavedCanaries, %ebx
    movl _calleeSavedCanaries+4, %esi
    movl _calleeSavedCanaries+8, %edi
    movl _calleeSavedCanaries+12, %ebp
    call *saved+20
    movl saved+24, %ecx
    movl %ebx, (%ecx)
    movl %esi, 4(%ecx)
    movl %edi, 8(%ecx)
    movl %ebp, 12(%ecx)
    movl saved+16, %esp
    pushfl
    popl %edx
    andl $0x400, %edx
    movl %edx, 16(%ecx)
    cld
    fnstenv x87env
    movzwl x87env+8, %edx
    movl %edx, 20(%ecx)
    ffree %st(0)
    ffree %st(1)
    ffree %st(2)
    ffree %st(3)
    ffree %st(4)
    ffree %st(5)
    ffree %st(6)
    ffree %st(7)
    fldcw x87env
    movl saved, %ebx
    movl saved+4, %esi
    movl saved+8, %edi
    movl saved+12, %ebp
    ret
