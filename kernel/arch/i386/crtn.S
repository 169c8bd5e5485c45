/* _fini: the destructor counterpart of _init. The kernel never exits, so
   static destructors are never run and this only returns. */
.section .text
.global _fini
.type _fini, @function
_fini:
    ret
