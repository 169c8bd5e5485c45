# Loading the global descriptor table, the task register and the LDT register.
    .text

# void flush_gdt(GdtPointer* pointer): loads the GDTR, reloads the data
# segment registers with the kernel data selector and CS with the kernel code
# selector by a far jump.
    .globl flush_gdt
    .type flush_gdt, @function
flush_gdt:
    movl 4(%esp), %eax
    lgdt (%eax)
    movw $0x10, %ax
    movw %ax, %ds
    movw %ax, %es
    movw %ax, %fs
    movw %ax, %gs
    movw %ax, %ss
    ljmp $0x08, $1f
1:
    ret
    .size flush_gdt, . - flush_gdt

# void flush_tss(): loads the task register with the TSS selector.
    .globl flush_tss
    .type flush_tss, @function
flush_tss:
    movw $0x28, %ax
    ltr %ax
    ret
    .size flush_tss, . - flush_tss

# void load_ldt(unsigned short selector): loads the LDT register.
    .globl load_ldt
    .type load_ldt, @function
load_ldt:
    movl 4(%esp), %eax
    lldt %ax
    ret
    .size load_ldt, . - load_ldt

    .section .note.GNU-stack, "", @progbits
