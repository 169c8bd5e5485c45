/* _init: runs the static constructors, from the list's last entry back to its
   -1 sentinel. The linker script gathers the list between __CTOR_LIST__ (which
   holds the sentinel) and __CTOR_END__. */
.section .text
.global _init
.type _init, @function
_init:
    push %ebx
    mov $__CTOR_END__, %ebx
1:  sub $4, %ebx
    mov (%ebx), %eax
    cmp $-1, %eax
    je 2f
    call *%eax
    jmp 1b
2:  pop %ebx
    ret
