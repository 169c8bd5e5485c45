// The kernel's operator new and delete, routed to the kernel heap. The size
// type is the compiler's size_t (32 bits, as unsigned long is here).
#include "core/new.h"

#include "memory/alloc.h"

void* kernel_malloc(unsigned long size) {
    return mem::MemAlloc().kmalloc(size);
}

void kernel_free(void* pointer) {
    mem::MemAlloc().kfree(pointer);
}

// A new-expression must yield a distinct non-null pointer even for zero bytes
// (new T[0]), so a zero size asks the heap for one byte.
void* operator new(__SIZE_TYPE__ size) { return kernel_malloc(size != 0 ? size : 1); }
void* operator new[](__SIZE_TYPE__ size) { return kernel_malloc(size != 0 ? size : 1); }

// Sized forms ignore the size: the heap knows each block's length.
void operator delete(void* pointer) noexcept { kernel_free(pointer); }
void operator delete(void* pointer, __SIZE_TYPE__) noexcept { kernel_free(pointer); }
void operator delete[](void* pointer) noexcept { kernel_free(pointer); }
void operator delete[](void* pointer, __SIZE_TYPE__) noexcept { kernel_free(pointer); }
