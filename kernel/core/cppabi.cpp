// The C++ ABI entry points that compiled code refers to and that a hosted
// program would get from its runtime library.
#include "lib/panic.h"

extern "C" {

// The handle that identifies this image to __cxa_atexit.
void* __dso_handle = &__dso_handle;

// Called through a virtual table slot of a pure virtual function.
void __cxa_pure_virtual() {
    lib::panic("Pure virtual function called");
}

// Static destructors are never run (the kernel does not exit): registers
// nothing and reports success.
int __cxa_atexit(void (*)(void*), void*, void*) {
    return 0;
}

}  // extern "C"
