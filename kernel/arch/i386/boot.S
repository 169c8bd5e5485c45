/* Multiboot-1 entry: the header GRUB looks for, the boot stack, _start, and
   the test for CPUID that the entry checks make first (core/boot_check). */

.set MBOOT_PAGE_ALIGN,   1 << 0
.set MBOOT_MEM_INFO,     1 << 1
.set MBOOT_USE_GFX,      1 << 2
.set MBOOT_HEADER_MAGIC, 0x1BADB002
.set MBOOT_HEADER_FLAGS, MBOOT_PAGE_ALIGN | MBOOT_MEM_INFO | MBOOT_USE_GFX
.set MBOOT_CHECKSUM,     -(MBOOT_HEADER_MAGIC + MBOOT_HEADER_FLAGS)

/* Twelve words at the very start of the code section. The address fields are
   zero: the loader takes the load layout from the ELF program headers. */
.section .multiboot, "a"
.align 4
.long MBOOT_HEADER_MAGIC
.long MBOOT_HEADER_FLAGS
.long MBOOT_CHECKSUM
.long 0, 0, 0, 0, 0          /* header_addr, load_addr, load_end_addr, bss_end_addr, entry_addr */
.long 0                      /* mode_type: linear graphics */
.long 1024, 768, 32          /* width, height, depth */

/* The bootstrap processor's stack for bring-up and for ever after. */
.section .bss
.align 16
.global stack_bottom
.global stack_top
stack_bottom:
.skip 16384
stack_top:

.section .text
.global _start
.type _start, @function
_start:
    mov $stack_top, %esp
    push %eax                /* magic */
    push %ebx                /* Multiboot information */
    call kernel_main
    cli
1:  hlt
    jmp 1b

/* bool cpu_has_cpuid(): whether EFLAGS.ID (bit 21) can be flipped, which is
   how a processor shows that it has CPUID. EFLAGS is restored. */
.global cpu_has_cpuid
.type cpu_has_cpuid, @function
cpu_has_cpuid:
    pushf
    pushf
    xorl $0x200000, (%esp)
    popf
    pushf
    pop %eax
    xor (%esp), %eax
    popf
    shr $21, %eax
    and $1, %eax
    ret
