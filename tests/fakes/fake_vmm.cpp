// Host stand-in for the mapping side of mem::Vmm (see fake_vmm.h).
#include "fake_vmm.h"

#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "memory/vmm.h"
#include "smp/smp.h"

namespace {

// Keeps the frame pool, page tables and mappings as plain globals in this file, which the mem::Vmm
// methods change and the fake functions set up and report. The pool starts empty, so a test calls
// reset_vmm or set_free_frames before a frame can be had. Mapping a page does not take the page's
// own frame: the caller acquires that first and passes its address in.
constexpr unsigned long FIRST_FRAME = 0x01000000;

unsigned long pool = 0;                      // frames that can still be handed out
unsigned long next_frame = FIRST_FRAME;      // made-up address of the next new frame
std::vector<unsigned long> released_frames;  // handed out again first
std::set<unsigned long> frames_out;
std::set<unsigned long> page_tables;         // directory indices that have a table
std::set<unsigned long> taken_pages;
std::vector<fake::VmmMapping> mappings;
std::vector<fake::VmmMapping> add_calls;

// Reuses the frame released last: after releasing A then B, the next call returns B.
unsigned long take_frame() {
    if (pool == 0) return mem::NO_FRAME;
    --pool;
    unsigned long frame;
    if (!released_frames.empty()) {
        frame = released_frames.back();
        released_frames.pop_back();
    } else {
        frame = next_frame;
        next_frame += mem::PAGE_SIZE;
    }
    frames_out.insert(frame);
    return frame;
}

[[noreturn]] void fail(const char* what, unsigned long address) {
    std::fprintf(stderr, "fake_vmm: %s at 0x%lx: %s\n", what, address, std::strerror(errno));
    std::abort();
}

}  // namespace

namespace fake {

// The host pages are unmapped before the list is cleared, since the list is the only record of
// them and a leftover page would make a later mapping at its address abort.
void reset_vmm(unsigned long frames) {
    for (const VmmMapping& m : mappings) {
        if (munmap(reinterpret_cast<void*>(m.virtual_address), mem::PAGE_SIZE) != 0) fail("munmap", m.virtual_address);
    }
    mappings.clear();
    add_calls.clear();
    page_tables.clear();
    taken_pages.clear();
    frames_out.clear();
    released_frames.clear();
    next_frame = FIRST_FRAME;
    pool = frames;
}

void set_free_frames(unsigned long frames) { pool = frames; }
unsigned long frames_in_use() { return frames_out.size(); }
std::vector<VmmMapping> vmm_mappings() { return mappings; }
std::vector<VmmMapping> vmm_add_calls() { return add_calls; }
void mark_page_taken(unsigned long virtual_address) { taken_pages.insert(virtual_address & mem::PAGE_FRAME_MASK); }

}  // namespace fake

namespace mem {

unsigned long Vmm::acquire_page_frame_4k() { return take_frame(); }

bool Vmm::release_page_frame_4k(unsigned long address) {
    // An address that is not out, or was already released, erases nothing, so the pool cannot grow
    // twice for one frame.
    if (frames_out.erase(address) == 0) return false;
    released_frames.push_back(address);
    ++pool;
    return true;
}

unsigned long Vmm::get_free_page_count() { return pool; }

bool Vmm::add_page_to_pd(VirtualAddress& virtual_address, PhysicalAddress& physical, int flags) {
    const unsigned long address = virtual_address.get() & PAGE_FRAME_MASK;
    add_calls.push_back({address, physical.get(), flags});
    // The table is charged before the page is checked, so a refused call can still cost a frame.
    // With a pool of 1, acquiring the page's frame leaves 0 and the first mapping in a new region
    // returns false.
    if (page_tables.count(virtual_address.directory_index()) == 0) {
        if (take_frame() == NO_FRAME) return false;
        page_tables.insert(virtual_address.directory_index());
    }
    if (taken_pages.count(address) != 0) return false;
    for (const fake::VmmMapping& m : mappings) {
        if (m.virtual_address == address) return false;
    }
    void* at = mmap(reinterpret_cast<void*>(address), PAGE_SIZE, PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    // Kernels that don't know MAP_FIXED_NOREPLACE take the address as a hint, so the result is
    // compared with the address itself, not just MAP_FAILED.
    if (at != reinterpret_cast<void*>(address)) fail("mmap", address);
    mappings.push_back({address, physical.get(), flags});
    kernel::smp::invalidate_remote_tlb();
    return true;
}

// Leaves the frame counted as in use; the caller releases it through the address returned in
// `physical`, which is written only on success.
bool Vmm::remove_page_from_pd(VirtualAddress& virtual_address, unsigned long* physical) {
    const unsigned long address = virtual_address.get() & PAGE_FRAME_MASK;
    auto it = std::find_if(mappings.begin(), mappings.end(),
                           [address](const fake::VmmMapping& m) { return m.virtual_address == address; });
    if (it == mappings.end()) return false;
    if (munmap(reinterpret_cast<void*>(address), PAGE_SIZE) != 0) fail("munmap", address);
    if (physical != nullptr) *physical = it->physical;
    mappings.erase(it);
    kernel::smp::invalidate_remote_tlb();
    return true;
}

}  // namespace mem
