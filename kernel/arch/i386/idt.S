# Loading the interrupt descriptor table.
    .text

# void flush_idt(IdtPointer* pointer): loads the IDTR.
    .globl flush_idt
    .type flush_idt, @function
flush_idt:
    movl 4(%esp), %eax
    lidt (%eax)
    ret
    .size flush_idt, . - flush_idt

    .section .note.GNU-stack, "", @progbits
