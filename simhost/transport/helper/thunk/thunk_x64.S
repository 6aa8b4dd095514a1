# The 64-bit edition's thunk (thunk.h): every call of the plug-in, with
# known values in the registers that the callee must keep.
#
# uint64_t callThroughThunk(const void* fn, const uintptr_t* args,
#                           uint32_t count, CalleeSaved* after)
#
# Loads args[0..3] into RCX, RDX, R8 and R9 (always four; count is the
# 32-bit edition's), calleeSavedCanaries into RBX, RSI, RDI, RBP, R12-R15
# and XMM6-XMM15, calls fn with 32 bytes of shadow space on a stack aligned
# to 16, and writes those eighteen as fn left them to *after, with RFLAGS'
# direction flag and the x87 tag word as fn left them; returns RAX. Then, before
# any of the helper's C++ runs, it clears the direction flag and empties the
# x87 register stack (its control word kept as fn left it).
# The helper's own come back from this frame, which RSP alone finds: a
# callee returns through the address at RSP, so one that has come back has
# left RSP as it found it. The unwind information describes the frame, so
# that an exception raised in the plug-in is dispatched through it to the
# helper's handlers.

    .section .rdata,"dr"
    .balign 16
    .globl calleeSavedCanaries
calleeSavedCanaries:
    .quad 0x3B3B3B3B3B3B3B3B    # RBX
    .quad 0x5151515151515151    # RSI
    .quad 0xD1D1D1D1D1D1D1D1    # RDI
    .quad 0xB5B5B5B5B5B5B5B5    # RBP
    .quad 0xC2C2C2C2C2C2C2C2    # R12
    .quad 0xD3D3D3D3D3D3D3D3    # R13
    .quad 0xE4E4E4E4E4E4E4E4    # R14
    .quad 0xF5F5F5F5F5F5F5F5    # R15
    .fill 16, 1, 0x66           # XMM6
    .fill 16, 1, 0x77           # XMM7
    .fill 16, 1, 0x88           # XMM8
    .fill 16, 1, 0x99           # XMM9
    .fill 16, 1, 0xAA           # XMM10
    .fill 16, 1, 0xBB           # XMM11
    .fill 16, 1, 0xCC           # XMM12
    .fill 16, 1, 0xDD           # XMM13
    .fill 16, 1, 0xEE           # XMM14
    .fill 16, 1, 0x4F           # XMM15
    .long 0                     # RFLAGS' direction flag: clear
    .long 0xFFFF                # the x87 tags: every register empty

# The frame below the eight pushes: the shadow space (0), after (32), then
# XMM6-XMM15 (48), then fnstenv's environment (216: the control word at 0,
# the tags at 8). 248 bytes leave RSP aligned to 16 at the call.
    .text
    .globl callThroughThunk
    .def callThroughThunk; .scl 2; .type 32; .endef
    .seh_proc callThroughThunk
callThroughThunk:
    pushq %rbp
    .seh_pushreg %rbp
    pushq %rbx
    .seh_pushreg %rbx
    pushq %rsi
    .seh_pushreg %rsi
    pushq %rdi
    .seh_pushreg %rdi
    pushq %r12
    .seh_pushreg %r12
    pushq %r13
    .seh_pushreg %r13
    pushq %r14
    .seh_pushreg %r14
    pushq %r15
    .seh_pushreg %r15
    subq $248, %rsp
    .seh_stackalloc 248
    movaps %xmm6, 48(%rsp)
    .seh_savexmm %xmm6, 48
    movaps %xmm7, 64(%rsp)
    .seh_savexmm %xmm7, 64
    movaps %xmm8, 80(%rsp)
    .seh_savexmm %xmm8, 80
    movaps %xmm9, 96(%rsp)
    .seh_savexmm %xmm9, 96
    movaps %xmm10, 112(%rsp)
    .seh_savexmm %xmm10, 112
    movaps %xmm11, 128(%rsp)
    .seh_savexmm %xmm11, 128
    movaps %xmm12, 144(%rsp)
    .seh_savexmm %xmm12, 144
    movaps %xmm13, 160(%rsp)
    .seh_savexmm %xmm13, 160
    movaps %xmm14, 176(%rsp)
    .seh_savexmm %xmm14, 176
    movaps %xmm15, 192(%rsp)
    .seh_savexmm %xmm15, 192
    .seh_endprologue
    movq %r9, 32(%rsp)
    movq %rcx, %r10
    movq %rdx, %rax
    movq (%rax), %rcx
    movq 8(%rax), %rdx
    movq 16(%rax), %r8
    movq 24(%rax), %r9
    leaq calleeSavedCanaries(%rip), %rax
    movq (%rax), %rbx
    movq 8(%rax), %rsi
    movq 16(%rax), %rdi
    movq 24(%rax), %rbp
    movq 32(%rax), %r12
    movq 40(%rax), %r13
    movq 48(%rax), %r14
    movq 56(%rax), %r15
    movaps 64(%rax), %xmm6
    movaps 80(%rax), %xmm7
    movaps 96(%rax), %xmm8
    movaps 112(%rax), %xmm9
    movaps 128(%rax), %xmm10
    movaps 144(%rax), %xmm11
    movaps 160(%rax), %xmm12
    movaps 176(%rax), %xmm13
    movaps 192(%rax), %xmm14
    movaps 208(%rax), %xmm15
    call *%r10
    movq 32(%rsp), %r10
    pushfq
    popq %r11
    andl $0x400, %r11d
    movl %r11d, 224(%r10)
    cld
    fnstenv 216(%rsp)
    movzwl 224(%rsp), %r11d
    movl %r11d, 228(%r10)
    ffree %st(0)
    ffree %st(1)
    ffree %st(2)
    ffree %st(3)
    ffree %st(4)
    ffree %st(5)
    ffree %st(6)
    ffree %st(7)
    fldcw 216(%rsp)
    movq %rbx, (%r10)
    movq %rsi, 8(%r10)
    movq %rdi, 16(%r10)
    movq %rbp, 24(%r10)
    movq %r12, 32(%r10)
    movq %r13, 40(%r10)
    movq %r14, 48(%r10)
    movq %r15, 56(%r10)
    movups %xmm6, 64(%r10)
    movups %xmm7, 80(%r10)
    movups %xmm8, 96(%r10)
    movups %xmm9, 112(%r10)
    movups %xmm10, 128(%r10)
    movups %xmm11, 144(%r10)
    movups %xmm12, 160(%r10)
    movups %xmm13, 176(%r10)
    movups %xmm14, 192(%r10)
    movups %xmm15, 208(%r10)
    movaps 48(%rsp), %xmm6
    movaps 64(%rsp), %xmm7
    movaps 80(%rsp), %xmm8
    movaps 96(%rsp), %xmm9
    movaps 112(%rsp), %xmm10
    movaps 128(%rsp), %xmm11
    movaps 144(%rsp), %xmm12
    movaps 160(%rsp), %xmm13
    movaps 176(%rsp), %xmm14
    movaps 192(%rsp), %xmm15
    addq $248, %rsp
    popq %r15
    popq %r14
    popq %r13
    popq %r12
    popq %rdi
    popq %rsi
    popq %rbx
    popq %rbp
    ret
    .seh_endproc
