// The user heap (calls 42 and 43): per-process first-fit blocks of 16-byte
// granularity inside the 32 MiB heap window at USER_HEAP_ADDRESS, with the
// pages mapped on first touch and unmapped with the last block on them. The
// bookkeeping lives in the process's UserProcessSpace.
#pragma once

namespace kernel {

// A zero-filled block of the calling process's heap: its user address, or
// -22 (no user caller, bad alignment) / -12 (too large, full, no memory).
int user_mode_heap_alloc(unsigned long size, unsigned long alignment);
// Frees the block starting at `address`: 0 (also for address 0), -14 outside
// the heap window, -22 if it is not the start of a live block.
int user_mode_heap_free(unsigned long address);

}  // namespace kernel
