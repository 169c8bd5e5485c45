/* The kernel image: code from 1 MiB with the Multiboot header first (file
   offset 4096), then two loadable segments: code with read-only data, and
   initialised data followed by zero-initialised data. */
ENTRY(_start)

PHDRS
{
    text PT_LOAD FLAGS(5);
    data PT_LOAD FLAGS(6);
}

SECTIONS
{
    . = 0x100000;

    .text ALIGN(4096) : {
        KEEP(*(.multiboot))
        *(.text .text.*)
    } :text

    .rodata ALIGN(16) : {
        *(.rodata .rodata.*)
        . = ALIGN(4);
        __CTOR_LIST__ = .;
        LONG(-1)
        KEEP(*(SORT(.init_array.*)))
        KEEP(*(.init_array))
        KEEP(*(SORT(.ctors.*)))
        KEEP(*(.ctors))
        __CTOR_END__ = .;
    } :text

    .data ALIGN(4096) : {
        *(.data .data.*)
    } :data

    .bss ALIGN(16) : {
        *(COMMON)
        *(.bss .bss.*)
    } :data

    kernel_end = .;

    /DISCARD/ : {
        *(.comment)
        *(.note*)
        *(.eh_frame*)
        *(.fini_array*)
        *(.dtors*)
    }
}
