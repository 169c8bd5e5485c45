// Physical frames and paging: the frame bitmap, the master page directory,
// mapping and unmapping through the recursive window, the user-range check
// and the kernel page-fault handler.
#include "memory/vmm.h"

#include "arch/i386/cpu.h"
#include "lib/kprint.h"
#include "lib/panic.h"
#include "memory/alloc.h"
#include "smp/smp.h"

// The kernel lock's owner check (kernel/smp). Weak: host tests build the
// paging code without a kernel lock.
extern "C" void smp_require_kernel_lock(const char* where) __attribute__((weak));

namespace mem {

// Page-table changes run under the kernel lock once the other processors run.
static void require_kernel_lock() {
    // With no definition linked in, the weak symbol's address is null, so it is tested before the
    // call. The smp version panics only once processors_released is set, so mapping during boot
    // passes without the lock.
    if (smp_require_kernel_lock) smp_require_kernel_lock("Vmm: kernel lock not held");
}

PageFrame p_frame;
unsigned long g_total_page_count = 0;
unsigned long g_free_page_count = 0;

namespace {

constexpr unsigned char PAGE_FAULT_VECTOR = 14;

// The directory of the current address space, through its recursive entry.
inline volatile unsigned long* current_directory() {
    // Address 0xFFFFF000 selects entry 1023 at both levels, and that entry points back at the
    // directory, so the directory appears as an ordinary page.
    return reinterpret_cast<volatile unsigned long*>(RECURSIVE_DIRECTORY);
}

// The page table of directory entry `index` in the current address space.
inline volatile unsigned long* current_table(unsigned long index) {
    // Index 256, the first user entry, gives 0xFFC00000 + 0x100000 = 0xFFD00000. The result may be
    // dereferenced only while that directory entry is present; otherwise the access itself faults.
    return reinterpret_cast<volatile unsigned long*>(RECURSIVE_WINDOW + index * PAGE_SIZE);
}

inline bool is_kernel_space(unsigned long address) { return address <= KERNEL_SPACE_LAST; }

// Edits of kernel space always go to the master directory: for the lifetime of
// this object the kernel directory is current when it was not already, and the
// previous one is loaded again at the end.
class KernelDirectoryScope {
public:
    explicit KernelDirectoryScope(unsigned long address) {
        if (!is_kernel_space(address)) return;
        unsigned long current = read_cr3();
        // The low 12 bits of CR3 are not part of the directory address, so they are masked off
        // before comparing.
        if ((current & PAGE_FRAME_MASK) == KERNEL_PAGE_DIRECTORY) return;
        previous = current;
        change_pd(KERNEL_PAGE_DIRECTORY);
    }
    ~KernelDirectoryScope() {
        // Zero means the constructor switched nothing, either because the address was in user
        // space or because the master was already loaded.
        if (previous != 0) change_pd(previous);
    }
    KernelDirectoryScope(const KernelDirectoryScope&) = delete;
    KernelDirectoryScope& operator=(const KernelDirectoryScope&) = delete;

private:
    unsigned long previous = 0;
};

}  // namespace

// ---- Frame bitmap ---------------------------------------------------------

void PageFrame::set_frame(unsigned long byte_index, unsigned char value) { bits[byte_index] = value; }

void PageFrame::set_frame_used(unsigned long frame) {
    bits[frame / 8] = static_cast<unsigned char>(bits[frame / 8] | (1u << (frame % 8)));
}

// The previous state is returned so that release_page_frame_4k can refuse a double free without
// counting the frame twice.
bool PageFrame::clear_frame(unsigned long frame) {
    unsigned char mask = static_cast<unsigned char>(1u << (frame % 8));
    bool was_set = (bits[frame / 8] & mask) != 0;
    bits[frame / 8] = static_cast<unsigned char>(bits[frame / 8] & ~mask);
    return was_set;
}

unsigned char& PageFrame::operator[](unsigned long byte_index) { return bits[byte_index]; }

void initialize_frames(unsigned long mem_upper) {
    // 4 KiB frames above 1 MiB plus the 256 frames of the first MiB: mem_upper = 130048 gives
    // 32512 + 256 = 32768 frames, or 128 MiB.
    unsigned long total = mem_upper / 4 + 256;  // cannot overflow: mem_upper / 4 < 2^30
    if (total > MAX_FRAMES) total = MAX_FRAMES;
    g_total_page_count = total;

    // The order matters: everything starts as used so that absent frames stay unavailable,
    // existing frames are then freed, and the reserved ones are marked again last.
    for (unsigned long i = 0; i < FRAME_BITMAP_BYTES; ++i) p_frame.set_frame(i, 0xFF);
    for (unsigned long i = 0; i < total / 8; ++i) p_frame.set_frame(i, 0x00);
    // Frees the remainder that does not fill a byte: with total = 32773, bits 32768 to 32772 are
    // cleared and the other three bits of that byte stay used.
    for (unsigned long frame = total / 8 * 8; frame < total; ++frame) p_frame.clear_frame(frame);
    for (unsigned long i = 0; i < RESERVED_FRAMES / 8; ++i) p_frame.set_frame(i, 0xFF);

    // Subtracting at most total keeps the unsigned count from wrapping on a machine with less than
    // 16 MiB.
    g_free_page_count = total - (total < RESERVED_FRAMES ? total : RESERVED_FRAMES);
}

unsigned long Vmm::acquire_page_frame_4k() {
    for (unsigned long i = 0; i < FRAME_BITMAP_BYTES; ++i) {
        unsigned char byte = p_frame[i];
        // A full byte is skipped whole; any other value has a clear bit, which guarantees that the
        // search below ends.
        if (byte == 0xFF) continue;
        unsigned long bit = 0;
        while (byte & (1u << bit)) ++bit;
        // Byte 512 holding 0x07 gives bit 3, frame 4099 and physical address 0x1003000.
        unsigned long frame = i * 8 + bit;
        p_frame.set_frame_used(frame);
        if (g_free_page_count > 0) --g_free_page_count;
        return frame * PAGE_SIZE;
    }
    return NO_FRAME;
}

bool Vmm::release_page_frame_4k(unsigned long address) {
    if ((address & (PAGE_SIZE - 1)) != 0) return false;
    if (address <= RESERVED_LAST) return false;
    unsigned long frame = address / PAGE_SIZE;
    if (frame >= g_total_page_count) return false;
    // The count may rise only when the bit really was set, so this test comes before the
    // increment.
    if (!p_frame.clear_frame(frame)) return false;
    ++g_free_page_count;
    return true;
}

// The offset within the page is dropped by the division, so an unaligned address withholds the
// frame that contains it. Reserved frames are already marked used and return false.
bool Vmm::withhold_page_frame_4k(unsigned long address) {
    const unsigned long frame = address / PAGE_SIZE;
    if (frame >= g_total_page_count) return false;
    if ((p_frame[frame / 8] >> (frame % 8)) & 1) return false;
    p_frame.set_frame_used(frame);
    if (g_free_page_count > 0) --g_free_page_count;
    return true;
}

unsigned long Vmm::get_total_page_count() { return g_total_page_count; }
unsigned long Vmm::get_free_page_count() { return g_free_page_count; }

// ---- Directories and tables ----------------------------------------------

void Vmm::initialize_paging(unsigned long& mem_upper) {
    kernel::interrupt_register(PAGE_FAULT_VECTOR, hander_no_page);

    initialize_frames(mem_upper);

    // Paging is still off: the directory is written at its physical address.
    volatile unsigned long* directory = reinterpret_cast<volatile unsigned long*>(KERNEL_PAGE_DIRECTORY);
    for (unsigned long i = 0; i < 1024; ++i) directory[i] = 0;
    for (unsigned long i = 0; i < 4; ++i) {
        // These entries keep the directory at 0x1000 and the process directory area reachable at
        // their physical addresses after paging is on. For i = 3 the entry is 0xC00083.
        directory[i] = (i * LARGE_PAGE_SIZE) | PAGE_LARGE | PAGE_WRITABLE | PAGE_PRESENT;
    }
    directory[RECURSIVE_ENTRY] = KERNEL_PAGE_DIRECTORY | PAGE_WRITABLE | PAGE_PRESENT;

    volatile unsigned long* area = reinterpret_cast<volatile unsigned long*>(PROCESS_DIRECTORY_AREA);
    // sync_all_from_kernel takes a zero entry 0 as an unused slot, so the slots must start out
    // cleared.
    for (unsigned long i = 0; i < PROCESS_DIRECTORY_SLOTS * PAGE_SIZE / 4; ++i) area[i] = 0;

    _enable_paging(KERNEL_PAGE_DIRECTORY);

    MemAlloc::initialize();
}

unsigned long Vmm::get_kernel_page_directory() { return KERNEL_PAGE_DIRECTORY; }

bool Vmm::add_page_to_pd(VirtualAddress& virtual_address, PhysicalAddress& physical, int flags) {
    require_kernel_lock();
    const unsigned long address = virtual_address.get();
    const unsigned long d = virtual_address.directory_index();
    const unsigned long t = virtual_address.table_index();
    const unsigned long bits = static_cast<unsigned long>(flags) & PAGE_FLAGS_MASK;
    {
        KernelDirectoryScope scope(address);
        volatile unsigned long* directory = current_directory();
        volatile unsigned long* table = current_table(d);

        if ((directory[d] & PAGE_PRESENT) == 0) {
            unsigned long frame = acquire_page_frame_4k();
            if (frame == NO_FRAME) return false;
            // The entry must be present before the new table can be reached through the window. It
            // is always writable because the processor combines the rights of both levels, leaving
            // the page entry to restrict writing.
            directory[d] = frame | bits | PAGE_WRITABLE | PAGE_PRESENT;
            invalidate(address);
            // The frame may hold old data, and any word with bit 0 set would pass for a mapping.
            for (unsigned long i = 0; i < 1024; ++i) table[i] = 0;
        }
        if (directory[d] & PAGE_LARGE) return false;
        // Directory entries only ever gain rights.
        directory[d] = directory[d] | (bits & (PAGE_USER | PAGE_WRITABLE));

        if (table[t] & PAGE_PRESENT) return false;
        table[t] = physical.get() | bits | PAGE_PRESENT;
        invalidate(address);
    }
    // The scope has ended, so the caller's directory is loaded again; the sync still works because
    // master and process directories lie in the identity-mapped 16 MiB.
    if (is_kernel_space(address)) sync_all_from_kernel();
    return true;
}

bool Vmm::remove_page_from_pd(VirtualAddress& virtual_address, unsigned long* physical) {
    require_kernel_lock();
    const unsigned long d = virtual_address.directory_index();
    const unsigned long t = virtual_address.table_index();
    KernelDirectoryScope scope(virtual_address.get());
    volatile unsigned long* directory = current_directory();
    // This check must precede any read of the table: without a present 4 KiB table the window
    // shows no valid entries.
    if ((directory[d] & PAGE_PRESENT) == 0 || (directory[d] & PAGE_LARGE) != 0) return false;
    volatile unsigned long* table = current_table(d);
    unsigned long entry = table[t];
    if ((entry & PAGE_PRESENT) == 0) return false;
    if (physical != nullptr) *physical = entry & PAGE_FRAME_MASK;
    // Process directories hold copies of the kernel directory entries that point to the same
    // table, so no directory needs to be copied again here.
    table[t] = 0;
    invalidate(virtual_address.get());
    return true;
}

bool Vmm::set_page_permissions(VirtualAddress& virtual_address, bool user, bool writable) {
    require_kernel_lock();
    const unsigned long d = virtual_address.directory_index();
    const unsigned long t = virtual_address.table_index();
    volatile unsigned long* directory = current_directory();
    if ((directory[d] & PAGE_PRESENT) == 0 || (directory[d] & PAGE_LARGE) != 0) return false;
    volatile unsigned long* table = current_table(d);
    if ((table[t] & PAGE_PRESENT) == 0) return false;

    // Rights are taken away only in the page entry, since other pages under the same directory
    // entry may need them. An entry ending in 0x7 with user true and writable false ends in 0x5.
    unsigned long entry = table[t] & ~(PAGE_USER | PAGE_WRITABLE);
    if (user) {
        entry |= PAGE_USER;
        directory[d] = directory[d] | PAGE_USER;
    }
    if (writable) {
        entry |= PAGE_WRITABLE;
        directory[d] = directory[d] | PAGE_WRITABLE;
    }
    table[t] = entry;
    invalidate(virtual_address.get());
    return true;
}

bool Vmm::is_user_range(unsigned long start, unsigned long length, bool writable) const {
    if (length == 0) return start >= USER_SPACE_START && start <= USER_SPACE_LAST;

    // The sum needs 64 bits: 0xFFFFF000 + 0x2000 would wrap to 0x1000 in 32 bits and look like a
    // small end address.
    const unsigned long long end = static_cast<unsigned long long>(start) + length;
    // The end is exclusive, so a range may stop exactly at RECURSIVE_WINDOW but not reach into the
    // page tables.
    if (start <= KERNEL_SPACE_LAST || end > RECURSIVE_WINDOW) return false;

    const unsigned long needed = PAGE_PRESENT | PAGE_USER | (writable ? PAGE_WRITABLE : 0);
    volatile unsigned long* directory = current_directory();
    // Rounding down covers the first page even when start lies inside it: start 0x40000FFF with
    // length 2 checks pages 0x40000000 and 0x40001000.
    for (unsigned long long page = start & PAGE_FRAME_MASK; page < end; page += PAGE_SIZE) {
        VirtualAddress address(static_cast<unsigned long>(page));
        unsigned long directory_entry = directory[address.directory_index()];
        if ((directory_entry & needed) != needed) return false;
        // A 4 MiB page has no page table, so the directory entry alone decides.
        if (directory_entry & PAGE_LARGE) continue;
        unsigned long table_entry = current_table(address.directory_index())[address.table_index()];
        if ((table_entry & needed) != needed) return false;
    }
    return true;
}

void Vmm::sync_all_from_kernel() {
    volatile unsigned long* master = reinterpret_cast<volatile unsigned long*>(KERNEL_PAGE_DIRECTORY);
    for (unsigned long slot = 0; slot < PROCESS_DIRECTORY_SLOTS; ++slot) {
        volatile unsigned long* directory =
            reinterpret_cast<volatile unsigned long*>(PROCESS_DIRECTORY_AREA + slot * PAGE_SIZE);
        if (directory[0] == 0) continue;  // a directory in use always has entry 0 set
        for (unsigned long i = 0; i < KERNEL_DIRECTORY_ENTRIES; ++i) {
            directory[i] = master[i] & ~PAGE_SOFTWARE;
        }
    }
    // Sent after all copies are written. It returns at once while no other processor runs the
    // scheduler, and inside a NewMappingBatch it is only noted and done when the outermost batch
    // ends.
    kernel::smp::invalidate_remote_tlb();
}

// ---- Faults ----------------------------------------------------------------

void hander_no_page(kernel::Registers* frame) {
    // CR2 is read first because a further page fault would overwrite it.
    unsigned long address = read_cr2();
    unsigned long directory = read_cr3();
    if (frame != nullptr) {
        _kprintf("[PageFault] addr=0x%x eip=0x%x error=0x%x cs=0x%x cr3=0x%x\n", address, frame->eip,
                 frame->err_code, frame->cs, directory);
    }
    disable_interrupt();
    lib::panic("Paged Error");
}

}  // namespace mem
