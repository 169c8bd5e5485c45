// User address spaces: the layout every process shares above 1 GiB, the
// per-process record of an address space (its page directory, the pages it
// has mapped, its heap bookkeeping and terminal rings, the argument string
// the process was started with), mapping and
// unmapping user pages, the thread-stack slots, tear-down, and loading a
// flat image.
//
// A space's directory page lives in the identity-mapped area at 0x00C00000,
// so the kernel writes it through its physical address. Pages of a space are
// mapped through the recursive window of the current directory, so mapping
// switches CR3 to the space for the duration of the call when needed. A
// space belongs to the process record it is bound to (kernel::Process).
// Everything here runs under the kernel lock or on the boot path.
#pragma once

#include "abi/syscalls.h"
#include "arch/i386/cpu.h"

namespace mem {
class Vmm;
}

namespace kernel {

// User layout; programs are linked for these values.
constexpr unsigned long USER_PAGE_DIRECTORY_INDEX = 256;
constexpr unsigned long USER_CODE_ADDRESS = 0x40000000;
constexpr unsigned long USER_CODE_MAX_PAGES = 64;
constexpr unsigned long USER_CODE_MAX_SIZE = 0x40000;
constexpr unsigned long USER_STACK_ADDRESS = 0x40041000;
constexpr unsigned long USER_STACK_PAGES = 32;
constexpr unsigned long USER_STACK_TOP = 0x40060FF0;
constexpr unsigned long USER_THREAD_STACK_BASE = 0x40062000;
constexpr unsigned long USER_THREAD_STACK_PAGES = 8;
constexpr unsigned long USER_THREAD_STACK_BYTES = 0x8000;
constexpr unsigned long USER_THREAD_STACK_COUNT = 499;
constexpr unsigned long USER_HEAP_ADDRESS = 0x41000000;
constexpr unsigned long USER_HEAP_BYTES = 0x2000000;
constexpr unsigned long USER_HEAP_PAGES = 8192;
constexpr unsigned long USER_HEAP_ALLOCATION_COUNT = 1024;
constexpr unsigned long PROCESS_DIRECTORY_SLOTS = 1024;
constexpr unsigned long RING0_INTERRUPT_STACK_SIZE = 0x4000;

// Physical (and identity-mapped) area of the process page directories.
constexpr unsigned long USER_DIRECTORY_AREA = 0x00C00000;
// Terminal rings.
constexpr unsigned long TERMINAL_OUTPUT_BYTES = 8192;
constexpr unsigned long TERMINAL_INPUT_BYTES = 512;

// Pages and the flags of every user page mapped here (user, writable).
constexpr unsigned long USER_PAGE_BYTES = 4096;
constexpr int USER_PAGE_FLAGS = 6;

// One user address space with the process's heap and terminal state.
struct UserProcessSpace {
    // One heap block, relative to USER_HEAP_ADDRESS; size is a multiple of 16.
    struct HeapAllocation {
        unsigned long offset;
        unsigned long size;
    };

    unsigned long terminal_id;  // terminal of the standard streams; 0 = none
    bool is_terminal;           // attached itself as a terminal
    char output[TERMINAL_OUTPUT_BYTES];
    unsigned long output_head, output_count;
    char input[TERMINAL_INPUT_BYTES];
    unsigned long input_head, input_count;
    bool input_closed;          // end of input was signalled
    bool in_use;
    unsigned long directory_slot;
    unsigned long process_id;   // 0 until bound to a process (process_bind_space)
    unsigned long page_directory;
    unsigned long code_pages;
    bool thread_stack_used[USER_THREAD_STACK_COUNT];
    unsigned long heap_allocation_count;
    HeapAllocation heap_allocations[USER_HEAP_ALLOCATION_COUNT];
    unsigned short heap_page_refs[USER_HEAP_PAGES];
    char arguments[abi::ARGUMENTS_MAX_LENGTH + 1];  // the string it was started with, NUL-terminated
};

// ---- The paging manager ----

// Stores the paging manager the spaces are built with (user_mode_initialize).
void address_space_set_vmm(mem::Vmm* vmm);
// Whether one has been stored.
bool address_space_has_vmm();
// The stored paging manager; a default instance (the class keeps no state
// of its own) until one is stored.
mem::Vmm& address_space_vmm();

// Makes a space's directory current for a scope when it is not already and
// loads the previous directory again at the end.
class DirectoryScope {
public:
    explicit DirectoryScope(unsigned long directory) : previous_(read_cr3()) {
        if (previous_ != directory) {
            change_pd(directory);
            changed_ = true;
        }
    }
    ~DirectoryScope() {
        if (changed_) change_pd(previous_);
    }
    DirectoryScope(const DirectoryScope&) = delete;
    DirectoryScope& operator=(const DirectoryScope&) = delete;

private:
    unsigned long previous_;
    bool changed_ = false;
};

// ---- Address spaces ----

// Takes the lowest free directory slot and a zeroed record for it; the
// directory page itself is not filled yet. Null if all 1024 slots are taken
// or the kernel heap is exhausted.
UserProcessSpace* reserve_process_space();
// The space of the live process `process_id` (from its process record), or
// null.
UserProcessSpace* find_process_space(unsigned long process_id);
// The space reserved in directory slot `slot`, or null.
UserProcessSpace* process_space_in_slot(unsigned long slot);
// Fills the directory page: kernel entries 0..1022 copied without the user
// bit and bit 9, entry 1023 mapping the directory itself.
void prepare_user_page_directory(UserProcessSpace* space);
// Maps a fresh zeroed frame at `virtual_address` in the space (flags as for
// mem::Vmm::add_page_to_pd; callers pass 6). The frame address goes to
// `physical_out` when it is not null. CR3 is restored afterwards.
bool map_user_page(UserProcessSpace* space, unsigned long virtual_address, int flags,
                   unsigned long* physical_out);
// Unmaps a page of the space and releases its frame; nothing if unmapped.
void unmap_user_page(UserProcessSpace* space, unsigned long virtual_address);
// Unmaps every thread-stack slot in use and clears its flag.
void release_process_thread_stacks(UserProcessSpace* space);
// Tears the space down inside a processor rendezvous: every user page and
// user page table freed, the directory page zeroed, the process record's
// link to it cleared, its slot released and the record freed. CR3 ends as the kernel directory if `switch_to_kernel_directory`,
// else as it was. Nothing unless the space is in use.
void cleanup_process_space(UserProcessSpace* space, bool switch_to_kernel_directory);
// Prepares the directory, maps the image (1..USER_CODE_MAX_SIZE bytes) at
// USER_CODE_ADDRESS and the 32-page main stack, copies the image and makes
// the code pages read-only for ring 3. False on any failure; the caller
// tears the partial space down.
bool load_flat_image(UserProcessSpace* space, const void* image, unsigned long size);

// ---- Thread-stack slots ----

// Slot number of a thread stack that starts at `base`, or
// USER_THREAD_STACK_COUNT if `base` is no slot address.
unsigned long thread_stack_slot(unsigned long base);
// Lowest address of thread-stack slot `slot`.
unsigned long thread_stack_base(unsigned long slot);
// Unmaps the first `pages` pages of thread-stack slot `slot`.
void unmap_thread_stack(UserProcessSpace* space, unsigned long slot, unsigned long pages);

}  // namespace kernel
