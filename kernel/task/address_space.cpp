// User address spaces: reserving a directory slot and its record, the page
// directory of a space, mapping and unmapping its pages, the thread-stack
// slots, tear-down inside a processor rendezvous and flat-image loading.
#include "task/address_space.h"

#include "lib/mem.h"
#include "memory/alloc.h"
#include "memory/vmm.h"
#include "smp/smp.h"
#include "task/thread.h"

namespace kernel {

namespace {

constexpr unsigned long STACK_BYTES = USER_STACK_PAGES * USER_PAGE_BYTES;
// The last directory entry points back at the directory page, which makes the page tables of the
// current directory reachable through the recursive window.
constexpr unsigned long DIRECTORY_SELF_ENTRY = 1023;
// Bits taken off every kernel entry copied into a process directory. Without the user bit, ring 3
// cannot reach kernel memory through the copy, and tear-down can tell shared kernel tables from
// the space's own.
constexpr unsigned long DIRECTORY_CLEARED_BITS = mem::PAGE_USER | mem::PAGE_SOFTWARE;
// An entry masked with this must equal USER_TABLE_BITS to count as a user page table: present and
// user set, large clear.
constexpr unsigned long USER_TABLE_TEST = mem::PAGE_PRESENT | mem::PAGE_USER | mem::PAGE_LARGE;
constexpr unsigned long USER_TABLE_BITS = mem::PAGE_PRESENT | mem::PAGE_USER;

mem::Vmm* active_virtual_memory = nullptr;
// The space reserved in each directory slot, null for a free slot.
UserProcessSpace* page_directory_slots[PROCESS_DIRECTORY_SLOTS];

mem::Vmm& vmm() { return address_space_vmm(); }

// Uses the physical address directly as a pointer, so it works only for pages in the
// identity-mapped area.
volatile unsigned long* directory_words(unsigned long physical) {
    return reinterpret_cast<volatile unsigned long*>(physical);
}

}  // namespace

void address_space_set_vmm(mem::Vmm* vmm) { active_virtual_memory = vmm; }

bool address_space_has_vmm() { return active_virtual_memory != nullptr; }

mem::Vmm& address_space_vmm() {
    static mem::Vmm fallback;
    return active_virtual_memory ? *active_virtual_memory : fallback;
}

unsigned long thread_stack_slot(unsigned long base) {
    // Tested before the subtraction, which would wrap for a lower address. With base 0x4006A000
    // the distance is 0x8000 and the slot 1; 0x4006B000 leaves a remainder of 0x1000 and is
    // refused.
    if (base < USER_THREAD_STACK_BASE) return USER_THREAD_STACK_COUNT;
    unsigned long distance = base - USER_THREAD_STACK_BASE;
    if (distance % USER_THREAD_STACK_BYTES != 0) return USER_THREAD_STACK_COUNT;
    unsigned long slot = distance / USER_THREAD_STACK_BYTES;
    return slot < USER_THREAD_STACK_COUNT ? slot : USER_THREAD_STACK_COUNT;
}

unsigned long thread_stack_base(unsigned long slot) {
    // The slot is not range-checked. The last one, 498, starts at 0x40FF2000 and ends at
    // 0x40FFA000, below the heap at 0x41000000.
    return USER_THREAD_STACK_BASE + slot * USER_THREAD_STACK_BYTES;
}

// Leaves thread_stack_used alone; callers clear it. A count below the full stack undoes a mapping
// that failed partway.
void unmap_thread_stack(UserProcessSpace* space, unsigned long slot, unsigned long pages) {
    unsigned long base = thread_stack_base(slot);
    smp::NewMappingBatch batch;  // one remote TLB round for the whole stack
    for (unsigned long page = 0; page < pages; ++page) unmap_user_page(space, base + page * USER_PAGE_BYTES);
}

UserProcessSpace* reserve_process_space() {
    unsigned long slot = 0;
    while (slot < PROCESS_DIRECTORY_SLOTS && page_directory_slots[slot] != nullptr) ++slot;
    if (slot == PROCESS_DIRECTORY_SLOTS) return nullptr;
    // The slot is claimed only once the record exists, so a failed allocation leaves the table
    // unchanged.
    auto* space = static_cast<UserProcessSpace*>(mem::MemAlloc::try_kmalloc(sizeof(UserProcessSpace)));
    if (!space) return nullptr;
    memset(space, 0, sizeof(UserProcessSpace));
    page_directory_slots[slot] = space;
    space->in_use = true;
    space->directory_slot = slot;
    // One page per slot: slot 3 gets 0x00C03000.
    space->page_directory = USER_DIRECTORY_AREA + slot * USER_PAGE_BYTES;
    return space;
}

UserProcessSpace* find_process_space(unsigned long process_id) { return process_space(process_id); }

UserProcessSpace* process_space_in_slot(unsigned long slot) {
    return slot < PROCESS_DIRECTORY_SLOTS ? page_directory_slots[slot] : nullptr;
}

void prepare_user_page_directory(UserProcessSpace* space) {
    if (!space) return;
    volatile unsigned long* directory = directory_words(space->page_directory);
    volatile unsigned long* kernel_directory = directory_words(vmm().get_kernel_page_directory());
    for (unsigned long i = 0; i < 1024; ++i) directory[i] = 0;
    for (unsigned long i = 0; i < DIRECTORY_SELF_ENTRY; ++i) {
        directory[i] = kernel_directory[i] & ~DIRECTORY_CLEARED_BITS;
    }
    // Replaces the kernel's own self entry, which would show the kernel's tables in the window. It
    // carries no user bit, so ring 3 cannot edit its page tables.
    directory[DIRECTORY_SELF_ENTRY] = space->page_directory | mem::PAGE_PRESENT | mem::PAGE_WRITABLE;
}

bool map_user_page(UserProcessSpace* space, unsigned long virtual_address, int flags,
                   unsigned long* physical_out) {
    if (!space) return false;
    // The mapping goes into whichever directory is current, so the switch must come first.
    DirectoryScope scope(space->page_directory);
    unsigned long frame = vmm().acquire_page_frame_4k();
    if (frame == mem::NO_FRAME) return false;
    mem::VirtualAddress address(virtual_address);
    mem::PhysicalAddress physical(frame);
    if (!vmm().add_page_to_pd(address, physical, flags)) {
        vmm().release_page_frame_4k(frame);
        return false;
    }
    // Written through the new user mapping while the space's directory is still loaded. Zeroing
    // keeps a frame's earlier contents from reaching ring 3.
    memset(reinterpret_cast<void*>(virtual_address & mem::PAGE_FRAME_MASK), 0, USER_PAGE_BYTES);
    if (physical_out) *physical_out = frame;
    return true;
}

void unmap_user_page(UserProcessSpace* space, unsigned long virtual_address) {
    if (!space) return;
    DirectoryScope scope(space->page_directory);
    mem::VirtualAddress address(virtual_address);
    unsigned long frame = 0;
    // A page that was not mapped yields no frame to release; tear-down of a partly loaded space
    // relies on this.
    if (vmm().remove_page_from_pd(address, &frame)) vmm().release_page_frame_4k(frame);
}

void release_process_thread_stacks(UserProcessSpace* space) {
    if (!space) return;
    for (unsigned long slot = 0; slot < USER_THREAD_STACK_COUNT; ++slot) {
        if (!space->thread_stack_used[slot]) continue;
        unmap_thread_stack(space, slot, USER_THREAD_STACK_PAGES);
        space->thread_stack_used[slot] = false;
    }
}

void cleanup_process_space(UserProcessSpace* space, bool switch_to_kernel_directory) {
    if (!space || !space->in_use) return;
    smp::CpuRendezvous rendezvous;
    // Every page unmapped below costs one remote TLB round in all, at the
    // end of the batch (before the other processors are resumed).
    smp::NewMappingBatch batch;

    // Switching once here lets the DirectoryScope in each unmap_user_page find the directory
    // already current and skip its CR3 reloads.
    unsigned long remembered = read_cr3();
    if (remembered != space->page_directory) change_pd(space->page_directory);

    release_process_thread_stacks(space);
    for (unsigned long page = 0; page < USER_HEAP_PAGES; ++page) {
        if (space->heap_page_refs[page] != 0) unmap_user_page(space, USER_HEAP_ADDRESS + page * USER_PAGE_BYTES);
    }
    for (unsigned long page = 0; page < USER_STACK_PAGES; ++page) {
        unmap_user_page(space, USER_STACK_ADDRESS + page * USER_PAGE_BYTES);
    }
    // After a failed load code_pages may exceed the pages really mapped; the extra ones are
    // skipped.
    for (unsigned long page = 0; page < space->code_pages; ++page) {
        unmap_user_page(space, USER_CODE_ADDRESS + page * USER_PAGE_BYTES);
    }

    volatile unsigned long* directory = directory_words(space->page_directory);
    // Tables go after their pages, because unmapping needs them. Entry 256 covers 0x40000000,
    // where user space starts.
    for (unsigned long i = USER_PAGE_DIRECTORY_INDEX; i < DIRECTORY_SELF_ENTRY; ++i) {
        unsigned long entry = directory[i];
        if ((entry & USER_TABLE_TEST) != USER_TABLE_BITS) continue;
        directory[i] = 0;
        vmm().release_page_frame_4k(entry & mem::PAGE_FRAME_MASK);
    }

    // A caller running on this space's directory must pass true; otherwise CR3 would stay on the
    // page zeroed below.
    unsigned long target = switch_to_kernel_directory ? vmm().get_kernel_page_directory() : remembered;
    if (target != space->page_directory) change_pd(target);

    for (unsigned long i = 0; i < 1024; ++i) directory[i] = 0;
    process_unbind_space(space);
    page_directory_slots[space->directory_slot] = nullptr;
    memset(space, 0, sizeof(UserProcessSpace));
    mem::MemAlloc::kfree(space);
}

bool load_flat_image(UserProcessSpace* space, const void* image, unsigned long size) {
    if (!space || !image || size == 0 || size > USER_CODE_MAX_SIZE) return false;
    prepare_user_page_directory(space);

    // Rounds up: 5000 bytes take 2 pages. Set before mapping so that cleanup_process_space covers
    // a load that stops halfway.
    space->code_pages = (size + USER_PAGE_BYTES - 1) / USER_PAGE_BYTES;
    for (unsigned long page = 0; page < space->code_pages; ++page) {
        if (!map_user_page(space, USER_CODE_ADDRESS + page * USER_PAGE_BYTES, USER_PAGE_FLAGS, nullptr)) return false;
    }
    for (unsigned long page = 0; page < USER_STACK_PAGES; ++page) {
        if (!map_user_page(space, USER_STACK_ADDRESS + page * USER_PAGE_BYTES, USER_PAGE_FLAGS, nullptr)) return false;
    }

    // Each map_user_page restored CR3, so the space is loaded again for the copy. The image must
    // therefore lie in memory the copied kernel entries map.
    DirectoryScope scope(space->page_directory);
    memcpy(reinterpret_cast<void*>(USER_CODE_ADDRESS), image, size);
    bool result = vmm().is_user_range(USER_CODE_ADDRESS, size, true) &&
                  vmm().is_user_range(USER_STACK_ADDRESS, STACK_BYTES, true);
    // Write permission is removed only after the copy and the writable-range check, which needs
    // the code pages still writable.
    for (unsigned long page = 0; result && page < space->code_pages; ++page) {
        mem::VirtualAddress address(USER_CODE_ADDRESS + page * USER_PAGE_BYTES);
        result = vmm().set_page_permissions(address, true, false);
    }
    return result;
}

}  // namespace kernel
