/* Model-specific register access and the interrupt-enabling halt of
 * processor start-up (see msr.h). */
.section .text

.macro FUNC name
.global \name
.type \name, @function
\name:
.endm

/* read_msr(msr) -> edx:eax, the 64-bit return value. */
FUNC read_msr
    mov 4(%esp), %ecx
    rdmsr
    ret

/* write_msr(msr, value): value's low word at 8(%esp), high word at 12(%esp). */
FUNC write_msr
    mov 4(%esp), %ecx
    mov 8(%esp), %eax
    mov 12(%esp), %edx
    wrmsr
    ret

/* enable_interrupt_and_halt(): sti takes effect after the next instruction,
 * so no interrupt can be taken between it and hlt. */
FUNC enable_interrupt_and_halt
    sti
    hlt
    ret

.section .note.GNU-stack, "", @progbits
