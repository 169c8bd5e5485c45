# Interrupt entry stubs. Each stub completes a uniform Registers frame
# (error code, vector) and jumps to a common stub, which saves the rest,
# calls the dispatcher with the frame address and resumes the frame the
# dispatcher returns, possibly another thread's, leaving the kernel lock once.
# Segment registers are loaded only where they do not already hold the
# selector wanted: under emulation and on hardware each load is costly.
    .text

# Vectors for which the processor pushes no error code: push a 0 in its place.
.macro ISR_NO_ERROR vector
    .globl isr\vector
    .type isr\vector, @function
isr\vector:
    pushl $0
    pushl $\vector
    jmp handle_isr_common
.endm

# Vectors 8, 10..14 and 17: the processor has pushed the error code.
.macro ISR_ERROR vector
    .globl isr\vector
    .type isr\vector, @function
isr\vector:
    pushl $\vector
    jmp handle_isr_common
.endm

# Legacy line `line`, delivered at vector 0x20 + line.
.macro IRQ line
    .globl irq\line
    .type irq\line, @function
irq\line:
    pushl $0
    pushl $(0x20 + \line)
    jmp handle_irq_common
.endm

ISR_NO_ERROR 0
ISR_NO_ERROR 1
ISR_NO_ERROR 2
ISR_NO_ERROR 3
ISR_NO_ERROR 4
ISR_NO_ERROR 5
ISR_NO_ERROR 6
ISR_NO_ERROR 7
ISR_ERROR    8
ISR_NO_ERROR 9
ISR_ERROR    10
ISR_ERROR    11
ISR_ERROR    12
ISR_ERROR    13
ISR_ERROR    14
ISR_NO_ERROR 15
ISR_NO_ERROR 16
ISR_ERROR    17
ISR_NO_ERROR 18
ISR_NO_ERROR 19
ISR_NO_ERROR 20
ISR_NO_ERROR 21
ISR_NO_ERROR 22
ISR_NO_ERROR 23
ISR_NO_ERROR 24
ISR_NO_ERROR 25
ISR_NO_ERROR 26
ISR_NO_ERROR 27
ISR_NO_ERROR 28
ISR_NO_ERROR 29
ISR_NO_ERROR 30
ISR_NO_ERROR 31
# The system call: its own common stub, whose dispatcher goes straight to
# the call handler (handle_syscall, interrupts/isr.cpp).
    .globl isr128
    .type isr128, @function
isr128:
    pushl $0
    pushl $128
    jmp handle_syscall_common
ISR_NO_ERROR 129
ISR_NO_ERROR 208
ISR_NO_ERROR 225
ISR_NO_ERROR 242
ISR_NO_ERROR 255

IRQ 0
IRQ 1
IRQ 2
IRQ 3
IRQ 4
IRQ 5
IRQ 6
IRQ 7
IRQ 8
IRQ 9
IRQ 10
IRQ 11
IRQ 12
IRQ 13
IRQ 14
IRQ 15

# Segment registers. The frame keeps each as a zero-extended word. The
# kernel runs on a flat data descriptor in each: its own (0x10) or the user
# data descriptor (0x23), both flat, writable, base 0, 4 GiB, in a GDT that
# ring 3 cannot change, so either may stay as it is. Anything else a ring-3
# program may have loaded (null, the code selector, another RPL) is replaced
# by 0x10. On the way out a register is loaded only when it does not already
# hold the frame's selector. One test covers the usual case (all four 0x23
# on entry, all four unchanged on exit), since every load and every branch
# is costly under emulation.

# Pushes `seg` (eax's upper half is zero) and ORs its difference from the
# user data selector into dx.
.macro SAVE_SEGMENT seg
    movw %\seg, %ax
    pushl %eax
    xorw $0x23, %ax
    orw %ax, %dx
.endm

# Loads 0x10 (in cx) into `seg` unless it holds 0x10 or 0x23.
.macro KERNEL_SEGMENT seg
    movw %\seg, %ax
    cmpw $0x23, %ax
    je 1f
    cmpw %cx, %ax
    je 1f
    movw %cx, %\seg
1:
.endm

# ORs the difference between `seg` and its frame slot at `offset`(%esp) into dx.
.macro COMPARE_SEGMENT seg, offset
    movw %\seg, %ax
    xorw \offset(%esp), %ax
    orw %ax, %dx
.endm

# Loads `seg` from its frame slot unless it already holds that selector.
.macro RESTORE_SEGMENT seg, offset
    movw %\seg, %ax
    cmpw \offset(%esp), %ax
    je 1f
    movw \offset(%esp), %\seg
1:
.endm

# The three common stubs differ only in the dispatcher they call. The kernel
# lock is left with interrupts disabled (the frame's own flag comes back with
# the iret), so smp_kernel_leave needs no save of the flag of its own.
.macro COMMON_STUB name, dispatcher
    .globl \name
    .type \name, @function
\name:
    pushal
    xorl %eax, %eax
    xorl %edx, %edx
    SAVE_SEGMENT ds
    SAVE_SEGMENT es
    SAVE_SEGMENT fs
    SAVE_SEGMENT gs
    testw %dx, %dx
    jz 2f                   # all four hold the user data selector
    movl $0x10, %ecx
    KERNEL_SEGMENT ds
    KERNEL_SEGMENT es
    KERNEL_SEGMENT fs
    KERNEL_SEGMENT gs
2:
    cld
    pushl %esp              # the frame address
    call \dispatcher
    movl %eax, %esp         # resume the frame the dispatcher chose
    cli
    call smp_kernel_leave
    xorl %edx, %edx
    COMPARE_SEGMENT gs, 0
    COMPARE_SEGMENT fs, 4
    COMPARE_SEGMENT es, 8
    COMPARE_SEGMENT ds, 12
    jz 3f                   # all four already hold the frame's selectors
    RESTORE_SEGMENT gs, 0
    RESTORE_SEGMENT fs, 4
    RESTORE_SEGMENT es, 8
    RESTORE_SEGMENT ds, 12
3:
    addl $16, %esp
    popal
    addl $8, %esp           # int_no and err_code
    iret
    .size \name, . - \name
.endm

COMMON_STUB handle_isr_common, handle_isr
COMMON_STUB handle_irq_common, handle_irq
COMMON_STUB handle_syscall_common, handle_syscall

# cpu_ldt_index() -> eax: the calling processor's index from its LDT
# register, which the kernel loads with selector (7 + index) * 8
# (descriptortables.h); any other value (0 until then) gives a number of
# MAX_CPUS or more (smp::current_cpu). sldt reads no memory.
    .globl cpu_ldt_index
    .type cpu_ldt_index, @function
cpu_ldt_index:
    xorl %eax, %eax
    sldt %ax
    shrl $3, %eax
    subl $7, %eax
    ret
    .size cpu_ldt_index, . - cpu_ldt_index

    .section .note.GNU-stack, "", @progbits
