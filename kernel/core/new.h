// Dynamic allocation for the kernel: everything ends in the kernel heap
// (mem::MemAlloc). There are no exceptions: running out of memory panics.
#pragma once

// Allocates `size` bytes from the kernel heap. Never null for a non-zero size
// (exhaustion panics); null for size 0.
void* kernel_malloc(unsigned long size);
// Frees a kernel heap allocation; null is ignored, anything else that is not
// a live allocation panics.
void kernel_free(void* pointer);

#if __STDC_HOSTED__
#include <new>  // host builds (unit tests) take placement new from the library
#else
// Placement new: constructs in storage the caller already owns.
inline void* operator new(__SIZE_TYPE__, void* pointer) noexcept { return pointer; }
inline void* operator new[](__SIZE_TYPE__, void* pointer) noexcept { return pointer; }
#endif
