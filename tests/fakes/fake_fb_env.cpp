// Host stand-ins for mem::Vmm::add_page_to_pd and the kernel heap, for the
// frame buffer and screen tests (see fake_fb_env.h).
#include "fake_fb_env.h"

#include <cstdlib>
#include <cstring>
#include <map>

#include "lib/panic.h"
#include "memory/alloc.h"
#include "memory/vmm.h"

namespace {
// Backs the frame buffer code with a recorded page mapper and a tracked host heap, both able to
// fail on a chosen call. Each call takes the next 0-based index and is compared with the refusals
// a test has set; NO_INDEX stands for no refused mapping. Blocks stay in a map from pointer to
// rounded size, which serves kfree, the live count and the used-byte total.
constexpr unsigned long NO_INDEX = ~0ul;

std::vector<fake::FbMapping> mapping_calls;
unsigned long refused_mapping = NO_INDEX;
std::set<unsigned long> refused_allocations;
unsigned long allocation_count = 0;
std::map<void*, unsigned long> blocks;
unsigned long used_bytes = 0;
}  // namespace

namespace fake {

void reset_fb_env() {
    mapping_calls.clear();
    refused_mapping = NO_INDEX;
    refused_allocations.clear();
    // The block map and used_bytes are kept, so blocks handed out before a reset can still be
    // freed and still count as live.
    allocation_count = 0;
}

std::vector<FbMapping> fb_mapping_calls() { return mapping_calls; }
void refuse_mapping_call(unsigned long index) { refused_mapping = index; }
void refuse_allocations(const std::set<unsigned long>& indexes) { refused_allocations = indexes; }
unsigned long allocation_calls() { return allocation_count; }
unsigned long live_allocations() { return blocks.size(); }

// The parameter pitch hides the member and may be 0, so the array is sized from this->pitch, which
// must stay declared before memory. Width 100 with pitch 0 gives 400 bytes, or 100 words a row;
// pitch 416 gives 104, four of them padding.
HostScreen::HostScreen(uint32_t width, uint32_t height, uint32_t pitch, uint32_t fill)
    : width(width), height(height), pitch(pitch != 0 ? pitch : width * 4),
      memory(static_cast<size_t>(this->pitch / 4) * height, fill), info{} {
    info.flags = mem::MULTIBOOT_INFO_FRAMEBUFFER_INFO;
    info.framebuffer_addr = address();
    info.framebuffer_pitch = this->pitch;
    info.framebuffer_width = width;
    info.framebuffer_height = height;
    info.framebuffer_bpp = 32;
    info.framebuffer_type = mem::MULTIBOOT_FRAMEBUFFER_TYPE_RGB;
    info.framebuffer_red_field_position = 16;
    info.framebuffer_red_mask_size = 8;
    info.framebuffer_green_field_position = 8;
    info.framebuffer_green_mask_size = 8;
    info.framebuffer_blue_field_position = 0;
    info.framebuffer_blue_mask_size = 8;
}

}  // namespace fake

namespace mem {

bool Vmm::add_page_to_pd(VirtualAddress& virtual_address, PhysicalAddress& physical, int flags) {
    const unsigned long index = mapping_calls.size();
    mapping_calls.push_back({virtual_address.get(), physical.get(), flags});
    return index != refused_mapping;
}

void* MemAlloc::try_kmalloc(unsigned long size) {
    // The index is used up before any check, so zero-sized and oversized requests shift later
    // indexes too.
    const unsigned long index = allocation_count++;
    if (size == 0 || size > HEAP_MAX_REQUEST || refused_allocations.count(index) != 0) return nullptr;
    // Rounds up to a multiple of the 16-byte alignment, as aligned_alloc expects: 20 becomes 32,
    // and 32 is what used_bytes is charged.
    const unsigned long rounded = (size + 15) & ~15ul;
    void* block = std::aligned_alloc(16, rounded);
    if (block == nullptr) return nullptr;
    std::memset(block, 0xCD, rounded);  // the kernel heap does not clear either
    blocks[block] = rounded;
    used_bytes += rounded;
    return block;
}

void* MemAlloc::kmalloc(unsigned long size) {
    void* block = try_kmalloc(size);
    // A zero-sized request returns null without a panic; any other failure, a refused index
    // included, panics.
    if (block == nullptr && size != 0) lib::panic("kmalloc(): no memory left for kernel heap");
    return block;
}

void MemAlloc::kfree(void* pointer) {
    if (pointer == nullptr) return;
    auto it = blocks.find(pointer);
    // A second free of the same block ends here too, because the first one erased its entry.
    if (it == blocks.end()) lib::panic("kfree(): pointer is not an allocation");
    used_bytes -= it->second;
    blocks.erase(it);
    std::free(pointer);
}

unsigned long MemAlloc::get_kernel_heap_used() { return used_bytes; }

}  // namespace mem
