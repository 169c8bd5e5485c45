// Paging and heap checks run inside a booted test kernel.
#pragma once

// Maps a fresh frame at an unused kernel address, writes and reads it back,
// then unmaps it and releases the frame.
bool paging_check_map_readback();
// Allocates more than a page at a time and checks that the heap break grows
// and that every block is usable.
bool paging_check_heap_growth();
// Builds a throwaway process directory and checks that kernel mappings made
// from inside it land in the master directory and are copied in, that user
// mappings stay in the process directory, and the user-range rules.
bool paging_check_address_spaces();
// Reads an unmapped kernel address: the page-fault handler logs and panics.
[[noreturn]] void paging_trigger_kernel_fault();
