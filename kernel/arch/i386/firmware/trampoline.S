/* Processor start-up program. The bootstrap processor copies the bytes from
 * smp_trampoline_start to smp_trampoline_end to physical 0x8000 and wakes an
 * application processor with start-up vector 0x08, which makes it begin here
 * in real mode at 0800:0000. The program switches to protected mode with its
 * own flat GDT, turns paging on with the kernel directory and calls the
 * 32-bit entry function, taking everything it needs from the mailbox at
 * 0x9000 (see smp_state.h):
 *   0x9000  page directory for CR3    0x9008  entry function
 *   0x9004  initial stack pointer     0x900C  argument (processor index)
 * The code runs at 0x8000, not where it is linked, so every address inside
 * the program is written as BASE + (label - smp_trampoline_start). */

    .set BASE, 0x8000
    .set MAILBOX, 0x9000
    .set CODE_SELECTOR, 0x08
    .set DATA_SELECTOR, 0x10

    .section .rodata.smp_trampoline, "a"

    .code16
    .globl smp_trampoline_start
smp_trampoline_start:
    cli
    cld
    xorw %ax, %ax
    movw %ax, %ds
    movw %ax, %es
    movw %ax, %ss
    movw $0x7C00, %sp
    lgdtl BASE + (trampoline_gdt_pointer - smp_trampoline_start)
    movl %cr0, %eax
    orl $0x1, %eax                      /* protection enable */
    movl %eax, %cr0
    ljmpl $CODE_SELECTOR, $(BASE + (trampoline_protected - smp_trampoline_start))

    .code32
trampoline_protected:
    movw $DATA_SELECTOR, %ax
    movw %ax, %ds
    movw %ax, %es
    movw %ax, %ss
    movw %ax, %fs
    movw %ax, %gs
    movl MAILBOX, %eax                  /* page directory */
    movl %eax, %cr3
    movl %cr4, %eax
    orl $0x00000010, %eax               /* 4 MiB pages */
    movl %eax, %cr4
    movl %cr0, %eax
    orl $0x80010000, %eax               /* paging, write protect */
    movl %eax, %cr0
    movl MAILBOX + 4, %esp
    xorl %ebp, %ebp
    pushl MAILBOX + 12
    call *MAILBOX + 8
trampoline_halt:                        /* the entry function never returns */
    cli
    hlt
    jmp trampoline_halt

    /* null, flat 4 GiB code (0x9A), flat 4 GiB data (0x92), flags 0xC. */
    .balign 8
trampoline_gdt:
    .quad 0x0000000000000000
    .quad 0x00CF9A000000FFFF
    .quad 0x00CF92000000FFFF
trampoline_gdt_pointer:
    .word 23
    .long BASE + (trampoline_gdt - smp_trampoline_start)

    .globl smp_trampoline_end
smp_trampoline_end:

    .section .note.GNU-stack, "", @progbits
