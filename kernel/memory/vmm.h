// Physical frames and paging.
//
// Physical memory is tracked in 4 KiB frames by one bitmap over the whole
// 32-bit physical space (1 = in use or absent). The kernel runs in the master
// page directory at physical 0x1000: the first 16 MiB are identity-mapped by
// four 4 MiB pages, everything else is mapped on demand in 4 KiB pages. Every
// directory maps itself through its last entry, so the page table of directory
// entry i is visible at 0xFFC00000 + i * 4096 and the directory at 0xFFFFF000.
// The lower 1 GiB (entries 0..255) is kernel space, kept identical in every
// process directory.
//
// No lock here: callers hold the kernel lock.
#pragma once

#include "interrupts/isr.h"
#include "memory/addr.h"

namespace mem {

constexpr unsigned long PAGE_SIZE = 4096;
constexpr unsigned long LARGE_PAGE_SIZE = 0x400000;

// Page-table entry bits (the low 12 bits are the `flags` of the mapping calls).
constexpr unsigned long PAGE_PRESENT = 0x001;
constexpr unsigned long PAGE_WRITABLE = 0x002;
constexpr unsigned long PAGE_USER = 0x004;
constexpr unsigned long PAGE_CACHE_DISABLE = 0x010;
constexpr unsigned long PAGE_LARGE = 0x080;     // directory entry: 4 MiB page
constexpr unsigned long PAGE_SOFTWARE = 0x200;  // available to software
constexpr unsigned long PAGE_FLAGS_MASK = 0xFFF;
constexpr unsigned long PAGE_FRAME_MASK = 0xFFFFF000;

// Layout.
constexpr unsigned long KERNEL_PAGE_DIRECTORY = 0x1000;
constexpr unsigned long KERNEL_SPACE_LAST = 0x3FFFFFFF;   // kernel space is 0 .. this
constexpr unsigned long KERNEL_DIRECTORY_ENTRIES = 256;   // entries 0..255 = kernel space
constexpr unsigned long USER_SPACE_START = 0x40000000;
constexpr unsigned long USER_SPACE_LAST = 0xFFBFFFFF;
constexpr unsigned long RECURSIVE_WINDOW = 0xFFC00000;    // page tables of this space
constexpr unsigned long RECURSIVE_DIRECTORY = 0xFFFFF000; // this space's directory
constexpr unsigned long RECURSIVE_ENTRY = 1023;
constexpr unsigned long PROCESS_DIRECTORY_AREA = 0x00C00000;  // 1024 page-sized slots
constexpr unsigned long PROCESS_DIRECTORY_SLOTS = 1024;

// Frames.
constexpr unsigned long FRAME_BITMAP_BYTES = 131072;
constexpr unsigned long MAX_FRAMES = 1048576;
constexpr unsigned long RESERVED_FRAMES = 4096;       // frames below 16 MiB: never handed out
constexpr unsigned long RESERVED_LAST = 0x00FFFFFF;
constexpr unsigned long NO_FRAME = 0xFFFFFFFF;         // acquire_page_frame_4k: none free

// The frame bitmap: frame f is bit (f mod 8) of byte f / 8, 1 = used or absent.
class PageFrame {
public:
    // Stores a whole byte (eight frames) at `byte_index`.
    void set_frame(unsigned long byte_index, unsigned char value);
    // Marks `frame` used.
    void set_frame_used(unsigned long frame);
    // Marks `frame` free; true if it was marked used before.
    bool clear_frame(unsigned long frame);
    // The byte holding frames 8 * byte_index .. 8 * byte_index + 7.
    unsigned char& operator[](unsigned long byte_index);

private:
    unsigned char bits[FRAME_BITMAP_BYTES];
};

extern PageFrame p_frame;
// Frames that exist: mem_upper / 4 + 256, at most MAX_FRAMES.
extern unsigned long g_total_page_count;
// Frames free for allocation.
extern unsigned long g_free_page_count;

// Frame-bitmap set-up, the first part of Vmm::initialize_paging: every frame
// used, then frames 0 .. total - 1 free except the 4096 below 16 MiB.
// `mem_upper` is the Multiboot count of KiB above 1 MiB.
void initialize_frames(unsigned long mem_upper);

// Page-fault handler for faults in kernel code (vector 14): logs the fault
// ("[PageFault] ..." when a frame is given) and panics with "Paged Error".
void hander_no_page(kernel::Registers* frame);

// Moves the view through which the current space's page tables are read and
// written (RECURSIVE_WINDOW: the table of directory entry i at window + i *
// 4096, the directory in its last page) to `base`, a 4 MiB block laid out
// the same way; 0 puts it back on RECURSIVE_WINDOW. The kernel never moves
// it; host tests walk tables they built in their own memory.
void set_page_table_window(unsigned long base);

// The paging manager. It has no data of its own: every instance works on the
// same global state.
class Vmm {
public:
    // Builds the frame bitmap and the kernel directory, registers the page-fault
    // handler, turns paging on and creates the kernel heap. Called once at boot.
    void initialize_paging(unsigned long& mem_upper);

    // The master directory: 0x1000, physical and (identity-mapped) virtual.
    unsigned long get_kernel_page_directory();

    // Reserves the lowest free frame; its physical address, or NO_FRAME.
    unsigned long acquire_page_frame_4k();
    // Frees a frame; false for an unaligned address, one below 16 MiB, one at
    // or above the total, or a frame that was already free.
    bool release_page_frame_4k(unsigned long address);
    // Takes the frame at `address` out of use for good (memory that the boot
    // loader's map does not list as available); false if it was not free.
    bool withhold_page_frame_4k(unsigned long address);

    // Maps the page at `virtual_address` to `physical` with the low 12 bits of
    // `flags` (present is always added). Kernel-space pages (below 1 GiB) go
    // into the master directory and are then copied into every process
    // directory; other pages into the current directory. False if a page table
    // could not be allocated, the address lies in a 4 MiB page, or the page is
    // already mapped (an existing mapping is never replaced).
    bool add_page_to_pd(VirtualAddress& virtual_address, PhysicalAddress& physical, int flags);
    // Unmaps a 4 KiB page (same directory choice as add_page_to_pd); stores the
    // frame address through `physical` when given. False if nothing was mapped.
    // The frame is not released and an empty page table stays.
    bool remove_page_from_pd(VirtualAddress& virtual_address, unsigned long* physical = nullptr);
    // Sets the user and writable bits of a mapped 4 KiB page in the current
    // directory (the directory entry gains them too). False if not mapped.
    bool set_page_permissions(VirtualAddress& virtual_address, bool user, bool writable);
    // True if ring-3 code may access start .. start + length - 1 in the current
    // address space (and write it, if `writable`). Length 0 only checks that
    // start lies in user space.
    bool is_user_range(unsigned long start, unsigned long length, bool writable) const;
    // Copies kernel space (directory entries 0..255, bit 9 cleared) from the
    // master into every process directory in use, then flushes remote TLBs.
    void sync_all_from_kernel();

    unsigned long get_total_page_count();
    unsigned long get_free_page_count();
};

}  // namespace mem
