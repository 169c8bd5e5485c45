// Paging and heap checks run inside a booted test kernel (see paging_checks.h).
// Each check logs what went wrong as "[paging-check] ..." and returns false;
// everything it maps, allocates or borrows is given back before it returns.
#include "paging_checks.h"

#include "arch/i386/cpu.h"
#include "lib/kprint.h"
#include "lib/panic.h"
#include "memory/alloc.h"
#include "memory/vmm.h"
#include "smp/smp.h"

// Kernel and user page tables seen from a process directory: kernel-space
// mappings made while it is current land in the master and are copied into
// it; user mappings stay in it; is_user_range and set_page_permissions follow
// its entries.
bool paging_check_address_spaces();

namespace {

// Kernel addresses no other code uses (the top of the heap range, far above
// any break a test kernel reaches).
constexpr unsigned long SCRATCH_A = 0x3FF00000;
constexpr unsigned long SCRATCH_B = 0x3FF01000;
// Falls in directory entry 254, while SCRATCH_A and SCRATCH_B fall in entry 255, so the
// address-space check does not rely on a page table that the readback check brought in.
constexpr unsigned long SCRATCH_SYNC = 0x3F800000;
constexpr unsigned long UNMAPPED_KERNEL_PAGE = 0x3FFFF000;
constexpr unsigned long LARGE_PAGE_ADDRESS = 0x00400000;
constexpr unsigned long USER_PAGE = 0x40000000;
// Ends at 0xFFC00000, where directory entry 1023 begins; the page itself belongs to entry 1022.
constexpr unsigned long LAST_USER_PAGE = 0xFFBFF000;

// Mapping and shoot-downs are done under the kernel lock, as everywhere else.
class KernelLockScope {
public:
    KernelLockScope() { kernel::smp::kernel_enter(); }
    ~KernelLockScope() { kernel::smp::kernel_leave(); }
    // A copy would call kernel_leave() a second time for a single kernel_enter().
    KernelLockScope(const KernelLockScope&) = delete;
    KernelLockScope& operator=(const KernelLockScope&) = delete;
};

// Hands the condition back so that callers can write `ok &= expect(...)` and carry on, logging
// later failures too. Where going on would touch memory that was never obtained or mapped, callers
// branch on the result instead.
bool expect(bool condition, const char* what) {
    if (!condition) _kprintf("[paging-check] failed: %s\n", what);
    return condition;
}

bool expect_value(unsigned long actual, unsigned long wanted, const char* what) {
    if (actual != wanted) _kprintf("[paging-check] failed: %s: 0x%x, wanted 0x%x\n", what, actual, wanted);
    return actual == wanted;
}

// The volatile access makes each load and store really happen. Without it the compiler could reuse
// a value it has just written, and the readback would prove nothing about the mapping.
inline volatile unsigned long* words(unsigned long address) {
    return reinterpret_cast<volatile unsigned long*>(address);
}

// The multiplier is odd, so in 32-bit arithmetic different indexes give different words for one
// seed, and a misplaced word shows up. Index 0 yields the seed itself.
unsigned long pattern(unsigned long index, unsigned long seed) { return (index * 0x9E3779B1ul) ^ seed; }

// The flags are i386 page-table bits: the checks pass 0x2 for a writable kernel page and 0x7 for a
// present, writable user page.
bool map(mem::Vmm& vmm, unsigned long virtual_address, unsigned long frame, int flags) {
    mem::VirtualAddress v(virtual_address);
    mem::PhysicalAddress p(frame);
    return vmm.add_page_to_pd(v, p, flags);
}

// `frame` receives the frame that was mapped; callers that don't need it pass nullptr.
bool unmap(mem::Vmm& vmm, unsigned long virtual_address, unsigned long* frame) {
    mem::VirtualAddress v(virtual_address);
    return vmm.remove_page_from_pd(v, frame);
}

bool set_permissions(mem::Vmm& vmm, unsigned long virtual_address, bool user, bool writable) {
    mem::VirtualAddress v(virtual_address);
    return vmm.set_page_permissions(v, user, writable);
}

// A page-sized slot of the process-directory area that no process uses.
unsigned long find_unused_directory_slot() {
    // The test runs before the decrement, so the body sees the last slot first and slot 0 last,
    // and the unsigned counter is not used after it wraps.
    for (unsigned long slot = mem::PROCESS_DIRECTORY_SLOTS; slot-- > 0;) {
        unsigned long address = mem::PROCESS_DIRECTORY_AREA + slot * mem::PAGE_SIZE;
        bool zero = true;
        // A slot counts as unused only if all 1024 words are zero, which is why the address-space
        // check clears its directory when it is done.
        for (unsigned long i = 0; i < 1024 && zero; ++i) zero = words(address)[i] == 0;
        if (zero) return address;
    }
    return 0;
}

}  // namespace

bool paging_check_map_readback() {
    // Declared first, so it is destroyed last: each return below gives up the lock only after the
    // other locals are gone.
    KernelLockScope lock;
    mem::Vmm vmm;
    bool ok = true;

    const unsigned long free_before = vmm.get_free_page_count();
    const unsigned long frame = vmm.acquire_page_frame_4k();
    if (!expect(frame != mem::NO_FRAME, "a free frame")) return false;
    ok &= expect(frame >= 0x01000000 && (frame & 0xFFF) == 0, "frame aligned and above 16 MiB");
    ok &= expect_value(vmm.get_free_page_count(), free_before - 1, "free count after acquire");

    if (!expect(map(vmm, SCRATCH_A, frame, 0x2), "map the frame at 0x3FF00000")) {
        vmm.release_page_frame_4k(frame);
        return false;
    }
    // The first mapping may have taken a frame for a page table, which stays.
    const unsigned long free_with_frame = vmm.get_free_page_count();
    ok &= expect(!map(vmm, SCRATCH_A, frame, 0x2), "a second mapping of 0x3FF00000 is refused");
    // Seeding with the frame address ties the contents to this frame; 1024 words fill the whole 4
    // KiB page.
    for (unsigned long i = 0; i < 1024; ++i) words(SCRATCH_A)[i] = pattern(i, frame);

    // The same frame through a second address.
    if (expect(map(vmm, SCRATCH_B, frame, 0x2), "map the frame again at 0x3FF01000")) {
        for (unsigned long i = 0; i < 1024; ++i) {
            if (words(SCRATCH_B)[i] != pattern(i, frame)) {
                ok = expect_value(words(SCRATCH_B)[i], pattern(i, frame), "word read through the second mapping");
                break;
            }
        }
        // Word 7 now differs from the pattern on purpose. The checks after the remap expect this
        // value there, and the pattern in words 0 and 1023.
        words(SCRATCH_B)[7] = 0xA5A55A5A;
        ok &= expect_value(words(SCRATCH_A)[7], 0xA5A55A5A, "write through one mapping seen through the other");
        unsigned long removed = 0;
        ok &= expect(unmap(vmm, SCRATCH_B, &removed), "unmap 0x3FF01000");
        ok &= expect_value(removed, frame, "frame of the second mapping");
    } else {
        ok = false;
    }

    // The old mapping was left alone by the refused one, and survives a remap.
    unsigned long removed = 0;
    ok &= expect(unmap(vmm, SCRATCH_A, &removed), "unmap 0x3FF00000");
    ok &= expect_value(removed, frame, "frame of the first mapping");
    ok &= expect(!unmap(vmm, SCRATCH_A, nullptr), "unmapping it again is refused");
    if (expect(map(vmm, SCRATCH_A, frame, 0x2), "map the frame at 0x3FF00000 once more")) {
        ok &= expect_value(words(SCRATCH_A)[0], pattern(0, frame), "first word after remapping");
        ok &= expect_value(words(SCRATCH_A)[7], 0xA5A55A5A, "changed word after remapping");
        ok &= expect_value(words(SCRATCH_A)[1023], pattern(1023, frame), "last word after remapping");
        ok &= expect(unmap(vmm, SCRATCH_A, nullptr), "final unmap of 0x3FF00000");
    } else {
        ok = false;
    }

    // The first 16 MiB are 4 MiB pages: no 4 KiB mapping there.
    ok &= expect(!map(vmm, LARGE_PAGE_ADDRESS, frame, 0x2), "mapping inside a 4 MiB page is refused");
    ok &= expect(!unmap(vmm, LARGE_PAGE_ADDRESS, nullptr), "unmapping inside a 4 MiB page is refused");
    ok &= expect(!set_permissions(vmm, LARGE_PAGE_ADDRESS, false, true), "permissions inside a 4 MiB page");

    ok &= expect(vmm.release_page_frame_4k(frame), "release the frame");
    ok &= expect(!vmm.release_page_frame_4k(frame), "a second release is refused");
    // Compared with the count taken after mapping, because a new page table is kept. With 1000
    // frames free at first, acquiring leaves 999 and a page table 998; releasing the frame then
    // gives 999, not 1000.
    ok &= expect_value(vmm.get_free_page_count(), free_with_frame + 1, "free count after release");
    return ok;
}

bool paging_check_heap_growth() {
    KernelLockScope lock;
    mem::MemAlloc heap;
    bool ok = true;

    const unsigned long used_before = heap.get_kernel_heap_used();
    const unsigned long break_before = heap.get_kernel_heap();
    constexpr unsigned long COUNT = 6;
    unsigned char* blocks[COUNT] = {};
    unsigned long sizes[COUNT] = {};
    unsigned long needed = 0;

    for (unsigned long i = 0; i < COUNT; ++i) {
        // Sizes run from 12289 to 17289 bytes. The extra byte pushes even the smallest block past
        // three pages, and the uneven steps exercise the rounding to 16 bytes.
        sizes[i] = 3 * mem::PAGE_SIZE + i * 1000 + 1;
        blocks[i] = static_cast<unsigned char*>(heap.try_kmalloc(sizes[i]));
        const unsigned long address = reinterpret_cast<unsigned long>(blocks[i]);
        if (!expect(blocks[i] != nullptr, "allocation of more than three pages")) return false;
        ok &= expect((address & 15) == 0, "block is 16-byte aligned");
        ok &= expect(address >= mem::KERNEL_HEAP_START + 16 && address + sizes[i] <= heap.get_kernel_heap(),
                     "block lies inside the heap");
        for (unsigned long b = 0; b < sizes[i]; ++b) blocks[i][b] = static_cast<unsigned char>(i * 31 + b);
        // Counts 16 bytes of overhead per block and rounds up to a multiple of 16: 12289 + 16 =
        // 12305 becomes 12320.
        needed += (sizes[i] + 16 + 15) & ~15ul;
    }
    const unsigned long break_after = heap.get_kernel_heap();
    // The six blocks need 88896 bytes, nearly 22 pages. The bound is only four pages, which leaves
    // room for heap space that was already free.
    ok &= expect(break_after >= break_before + 4 * mem::PAGE_SIZE, "heap break grew");
    ok &= expect((break_after & 0xFFF) == 0, "heap break is page aligned");
    const unsigned long used = heap.get_kernel_heap_used();
    // The allocator may charge up to 16 bytes more per block than computed here, but the total
    // excess must stay below 96 bytes.
    ok &= expect(used >= used_before + needed && used < used_before + needed + 16 * COUNT,
                 "used count covers the blocks");

    // Verification waits until all the blocks are filled, so a block that overlaps one written
    // later is caught. Blocks differ at equal offsets: byte 0 is 31 in block 1 and 62 in block 2.
    for (unsigned long i = 0; i < COUNT; ++i) {
        for (unsigned long b = 0; b < sizes[i]; ++b) {
            if (blocks[i][b] != static_cast<unsigned char>(i * 31 + b)) {
                _kprintf("[paging-check] block %u byte %u changed\n", i, b);
                ok = false;
                break;
            }
        }
    }
    for (unsigned long i = 0; i < COUNT; ++i) heap.kfree(blocks[i]);
    ok &= expect_value(heap.get_kernel_heap_used(), used_before, "used count after freeing");

    // Freed space is used again before the heap grows.
    void* again = heap.try_kmalloc(sizes[0]);
    ok &= expect(again != nullptr, "allocation after freeing");
    ok &= expect_value(heap.get_kernel_heap(), break_after, "no growth for freed space");
    heap.kfree(again);
    ok &= expect_value(heap.get_kernel_heap_used(), used_before, "used count at the end");
    return ok;
}

bool paging_check_address_spaces() {
    KernelLockScope lock;
    mem::Vmm vmm;
    bool ok = true;
    volatile unsigned long* master = words(vmm.get_kernel_page_directory());

    const unsigned long slot = find_unused_directory_slot();
    if (!expect(slot != 0, "an unused process directory slot")) return false;
    // The slot's address serves both as a pointer here and as the value given to change_pd(), so
    // this relies on the directory area having equal virtual and physical addresses.
    volatile unsigned long* directory = words(slot);
    const unsigned long free_before = vmm.get_free_page_count();
    const unsigned long kernel_frame = vmm.acquire_page_frame_4k();
    const unsigned long user_frame = vmm.acquire_page_frame_4k();
    if (!expect(kernel_frame != mem::NO_FRAME && user_frame != mem::NO_FRAME, "two free frames")) {
        vmm.release_page_frame_4k(kernel_frame);
        vmm.release_page_frame_4k(user_frame);
        return false;
    }

    // A directory laid out the way process directories are.
    for (unsigned long i = 0; i < 1023; ++i) directory[i] = master[i] & ~(mem::PAGE_USER | mem::PAGE_SOFTWARE);
    // The last entry points at the directory itself, which makes its page tables appear from
    // 0xFFC00000 up while it is current. The loop above stops at 1022 because copying the master's
    // entry would expose the master's tables instead.
    directory[1023] = slot | mem::PAGE_WRITABLE | mem::PAGE_PRESENT;
    const unsigned long kernel_cr3 = read_cr3();
    const unsigned long master_user_entry = master[USER_PAGE >> 22];
    const unsigned long last_user_entry = directory[LAST_USER_PAGE >> 22];
    // From here on, code, stack and kernel data are reached through the copied entries, so the
    // directory has to be complete before the switch.
    change_pd(slot);

    // Kernel space: edited in the master, copied here.
    const unsigned long d = SCRATCH_SYNC >> 22;
    if (expect(map(vmm, SCRATCH_SYNC, kernel_frame, 0x2), "kernel mapping from a process directory")) {
        // Editing the master must not leave another directory loaded, or the checks below would
        // examine the wrong address space.
        ok &= expect_value(read_cr3(), slot, "process directory current again");
        ok &= expect(master[d] & mem::PAGE_PRESENT, "kernel mapping in the master directory");
        // Without the copy, touching the page from here would fault.
        if (expect_value(directory[d], master[d] & ~mem::PAGE_SOFTWARE, "kernel entry copied")) {
            // Written through the process directory and read again after the switch back, which
            // shows that both directories reach the same frame.
            words(SCRATCH_SYNC)[0] = 0x600DF00D;
        } else {
            ok = false;
        }
    } else {
        ok = false;
    }

    // User space: stays in this directory. (Only when the master has no page
    // table of its own there, which this directory would otherwise share.)
    const bool user_table_own = master_user_entry == 0;
    if (!user_table_own) _kprintf("[paging-check] skipped user mapping: master maps 0x%x\n", USER_PAGE);
    if (user_table_own && expect(map(vmm, USER_PAGE, user_frame, 0x7), "user mapping")) {
        ok &= expect_value(master[USER_PAGE >> 22], master_user_entry, "master untouched by a user mapping");
        // Each row gives a range, whether write access is asked for, and the expected answer.
        // Empty ranges are still judged by their start: 0x40000000 passes, 0x3FFFFFFF does not. A
        // length of 4097 from 0x40000000 reaches 0x40001000, the first byte of an unmapped page.
        struct Range {
            unsigned long start, length;
            bool writable, wanted;
            const char* what;
        } ranges[] = {
            {USER_PAGE, 4096, true, true, "user page writable"},
            {USER_PAGE + 0xFFF, 1, true, true, "last byte of the user page"},
            {USER_PAGE, 0, true, true, "empty range at the start of user space"},
            {0x3FFFFFFF, 0, false, false, "empty range in kernel space"},
            {0x3FFFFFFF, 2, false, false, "range starting in kernel space"},
            {USER_PAGE, 4097, false, false, "range running into an unmapped page"},
            {SCRATCH_SYNC, 16, false, false, "kernel page"},
            {0xFFC00000, 0, false, false, "empty range in the recursive window"},
        };
        for (const Range& r : ranges) ok &= expect(vmm.is_user_range(r.start, r.length, r.writable) == r.wanted, r.what);

        ok &= expect(set_permissions(vmm, USER_PAGE, true, false), "make the user page read-only");
        ok &= expect(!vmm.is_user_range(USER_PAGE, 4096, true), "read-only page is not writable");
        ok &= expect(vmm.is_user_range(USER_PAGE, 4096, false), "read-only page is readable");
        // Write permission is turned back on here, so the refusal that follows can only come from
        // the missing user permission.
        ok &= expect(set_permissions(vmm, USER_PAGE, false, true), "make the page supervisor-only");
        ok &= expect(!vmm.is_user_range(USER_PAGE, 1, false), "supervisor page is not user memory");
        // The next page shares the user page's table, so this covers an empty table entry rather
        // than a missing table.
        ok &= expect(!set_permissions(vmm, USER_PAGE + 0x1000, true, true), "permissions of an unmapped page");

        unsigned long removed = 0;
        ok &= expect(unmap(vmm, USER_PAGE, &removed), "unmap the user page");
        ok &= expect_value(removed, user_frame, "frame of the user page");
        ok &= expect(!vmm.is_user_range(USER_PAGE, 1, false), "unmapped page is not user memory");
    } else if (user_table_own) {
        // Only a mapping that was tried and failed counts as a failure; the skipped case leaves
        // `ok` alone.
        ok = false;
    }

    // The last user page may end exactly at the recursive window.
    if (last_user_entry == 0 && expect(map(vmm, LAST_USER_PAGE, user_frame, 0x7), "map the last user page")) {
        // 0xFFBFF000 + 4096 is exactly 0xFFC00000, which is allowed as an exclusive end. One byte
        // more would enter the recursive window.
        ok &= expect(vmm.is_user_range(LAST_USER_PAGE, 4096, true), "last user page");
        ok &= expect(!vmm.is_user_range(LAST_USER_PAGE, 4097, false), "range past the last user page");
        ok &= expect(unmap(vmm, LAST_USER_PAGE, nullptr), "unmap the last user page");
    }

    // The switch back must come before the tables are released and the directory is cleared, since
    // the processor would otherwise still be translating through them.
    change_pd(kernel_cr3);
    // Page tables this directory grew for user space belong to it alone.
    const struct {
        unsigned long index;
        bool own;
    } user_tables[] = {{USER_PAGE >> 22, user_table_own}, {LAST_USER_PAGE >> 22, last_user_entry == 0}};
    // Entries 256 and 1022 are considered. `own` protects tables shared with the master, and the
    // present bit skips entries for which no table was made.
    for (const auto& table : user_tables) {
        if (table.own && (directory[table.index] & mem::PAGE_PRESENT)) {
            vmm.release_page_frame_4k(directory[table.index] & mem::PAGE_FRAME_MASK);
        }
    }
    for (unsigned long i = 0; i < 1024; ++i) directory[i] = 0;

    // The kernel page is visible from the kernel directory too.
    ok &= expect_value(words(SCRATCH_SYNC)[0], 0x600DF00D, "kernel page seen from the kernel directory");
    unsigned long removed = 0;
    // Unmapped before its frame is released, so that no live mapping points at a frame that can be
    // handed out again.
    ok &= expect(unmap(vmm, SCRATCH_SYNC, &removed), "unmap the kernel page");
    ok &= expect_value(removed, kernel_frame, "frame of the kernel page");
    ok &= expect(vmm.release_page_frame_4k(kernel_frame), "release the kernel frame");
    ok &= expect(vmm.release_page_frame_4k(user_frame), "release the user frame");
    // Only the master's new page table (if one was needed) stays allocated.
    const unsigned long free_after = vmm.get_free_page_count();
    // Starting from 500 free frames, 500 or 499 is accepted; a larger loss means a frame or a user
    // page table was not returned.
    ok &= expect(free_after == free_before || free_after + 1 == free_before, "frames given back");
    return ok;
}

void paging_trigger_kernel_fault() {
    _kprintf("[paging-check] reading unmapped kernel page 0x%x\n", UNMAPPED_KERNEL_PAGE);
    // Volatile keeps the load, although its value is not used.
    volatile unsigned long value = words(UNMAPPED_KERNEL_PAGE)[0];
    (void)value;
    // Reached only if the read succeeds; panicking here also keeps the function's promise not to
    // return.
    lib::panic("paging_trigger_kernel_fault(): reading an unmapped page did not fault");
}
