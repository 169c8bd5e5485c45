/* Link script of flat user programs: one image loaded at 0x40000000 and
 * entered at its first byte, which must be the program's `main`.
 *
 * The kernel maps the image read-only for ring 3, so a program cannot have
 * writable static data: the link stops when .data (or anything that needs a
 * run-time constructor) would be emitted. A few zero-initialised words
 * (.bss, at most 64 bytes) are allowed because they are only ever read; they
 * are stored as zeros inside the image. All mutable state lives on the stack
 * or in the user heap. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(main)

/* One segment: the kernel maps the whole image read-only for ring 3. */
PHDRS
{
    image PT_LOAD FLAGS(5);
}

SECTIONS
{
    . = 0x40000000;
    .text : {
        *(.text.entry)
        *(.text.startup .text.startup.*)
        *(.text .text.*)
    } :image
    .rodata : ALIGN(16) {
        *(.rodata .rodata.*)
        . = ALIGN(4);
        __dided_zero_start = .;
        *(.bss .bss.* COMMON)
        __dided_zero_end = .;
        LONG(0)
    }
    .data : {
        *(.data .data.* .got .got.plt .init_array .init_array.* .ctors .ctors.* .fini_array .dtors)
    }
    __dided_image_end = .;

    /DISCARD/ : {
        *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr) *(.interp) *(.dynamic)
    }
}

ASSERT(main == 0x40000000, "flat.ld: the entry function main must be the first byte of the image (put it in section .text.entry)");
ASSERT(SIZEOF(.data) == 0, "flat.ld: writable static data (.data, constructors) in a flat user image: keep mutable state on the stack or heap");
ASSERT(__dided_zero_end - __dided_zero_start <= 64, "flat.ld: more than 64 bytes of .bss in a flat user image: keep mutable state on the stack or heap");
ASSERT(__dided_image_end - 0x40000000 <= 0x40000, "flat.ld: the image is larger than 256 KiB");
