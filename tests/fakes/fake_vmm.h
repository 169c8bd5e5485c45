// Host stand-in for the mapping side of mem::Vmm, for code that grows memory
// (the kernel heap) in a 32-bit test process.
//
// Frames come from a pool of a chosen size and get made-up physical addresses
// from 16 MiB up. Mapping a page maps fresh anonymous memory at exactly the
// requested virtual address (so heap blocks are real, writable memory there),
// and, like the real page tables, the first page of each 4 MiB region costs
// one extra frame for its page table, which is never given back. Each mapping
// asks for a remote TLB flush as the real kernel-space mapping does.
#pragma once

#include <vector>

namespace fake {

struct VmmMapping {
    unsigned long virtual_address;
    unsigned long physical;
    int flags;
};

// Unmaps everything, forgets the page tables and the pages marked taken, and
// fills the frame pool with `frames` frames.
void reset_vmm(unsigned long frames);
// Sets how many frames the pool still holds.
void set_free_frames(unsigned long frames);
// Frames handed out and not released (page tables included).
unsigned long frames_in_use();
// Current mappings, in the order they were made.
std::vector<VmmMapping> vmm_mappings();
// Every add_page_to_pd call since the reset, refused ones included.
std::vector<VmmMapping> vmm_add_calls();
// Makes the page at `virtual_address` count as mapped by someone else, so that
// add_page_to_pd refuses it.
void mark_page_taken(unsigned long virtual_address);

}  // namespace fake
