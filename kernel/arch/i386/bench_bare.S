/* The bare Multiboot kernel of `make bench`: the yardstick of the boot time.
 * It asks GRUB for what the real kernel asks (page alignment, memory
 * information, a 1024 x 768 x 32 linear frame buffer), so the loader does the
 * same work, then writes one byte ('B') to the first serial port and halts.
 * tests/system/bench.py times QEMU's start to that byte. */

.set MBOOT_HEADER_MAGIC, 0x1BADB002
.set MBOOT_HEADER_FLAGS, (1 << 0) | (1 << 1) | (1 << 2)
.set MBOOT_CHECKSUM,     -(MBOOT_HEADER_MAGIC + MBOOT_HEADER_FLAGS)

.section .multiboot, "a"
.align 4
.long MBOOT_HEADER_MAGIC
.long MBOOT_HEADER_FLAGS
.long MBOOT_CHECKSUM
.long 0, 0, 0, 0, 0
.long 0
.long 1024, 768, 32

.section .text
.global _start
.type _start, @function
_start:
    movw $0x3F8, %dx          /* COM1 data: the firmware left it ready to send */
    movb $'B', %al
    outb %al, %dx
    cli
1:  hlt
    jmp 1b
.size _start, . - _start

.section .note.GNU-stack, "", @progbits
