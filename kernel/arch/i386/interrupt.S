# Interrupt entry stubs. Each stub completes a uniform Registers frame
# (error code, vector) and jumps to a common stub, which saves the rest,
# calls the dispatcher with the frame address and resumes the frame the
# dispatcher returns, possibly another thread's, leaving the kernel lock once.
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

# Vectors 8 and 10..14: the processor has pushed the error code.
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
ISR_NO_ERROR 17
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
ISR_NO_ERROR 128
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

# The two common stubs differ only in the dispatcher they call.
.macro COMMON_STUB name, dispatcher
    .globl \name
    .type \name, @function
\name:
    pushal
    # Segment registers as full zero-extended words (a 32-bit push of a
    # segment register may leave the upper half of the slot unwritten).
    pushl $0
    movw %ds, (%esp)
    pushl $0
    movw %es, (%esp)
    pushl $0
    movw %fs, (%esp)
    pushl $0
    movw %gs, (%esp)
    # Kernel data segments, without touching any general register.
    pushl $0x10
    popl %ds
    pushl $0x10
    popl %es
    pushl $0x10
    popl %fs
    pushl $0x10
    popl %gs
    cld
    pushl %esp              # the frame address
    call \dispatcher
    movl %eax, %esp         # resume the frame the dispatcher chose
    call smp_kernel_leave
    popl %gs
    popl %fs
    popl %es
    popl %ds
    popal
    addl $8, %esp           # int_no and err_code
    iret
    .size \name, . - \name
.endm

COMMON_STUB handle_isr_common, handle_isr
COMMON_STUB handle_irq_common, handle_irq

    .section .note.GNU-stack, "", @progbits
