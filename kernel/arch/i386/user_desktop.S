// Embeds the first user program (a flat image) in the kernel's read-only
// data, between dided_user_desktop_start and dided_user_desktop_end.
// Assembled once per kernel image by a generated file that defines
// DIDED_USER_IMAGE, the path of the image, and includes this one.
    .section .rodata
    .balign 16
    .global dided_user_desktop_start
    .type dided_user_desktop_start, @object
dided_user_desktop_start:
    .incbin DIDED_USER_IMAGE
    .global dided_user_desktop_end
    .type dided_user_desktop_end, @object
dided_user_desktop_end:
    .section .note.GNU-stack, "", @progbits
