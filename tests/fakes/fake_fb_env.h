// Host stand-ins for what the frame buffer needs from memory management:
// mem::Vmm::add_page_to_pd only records the mapping (virtual address =
// physical address on the host, so a test's own pixel array can serve as the
// "hardware" frame buffer), and the kernel heap is malloc with the option to
// refuse chosen allocations.
#pragma once

#include <stdint.h>

#include <set>
#include <vector>

#include "memory/multiboot.h"

namespace fake {

struct FbMapping {
    unsigned long virtual_address;
    unsigned long physical;
    int flags;
};

// Forgets mappings and allocations, accepts every mapping and allocation.
void reset_fb_env();
// Every add_page_to_pd call since the reset, in order (refused ones included).
std::vector<FbMapping> fb_mapping_calls();
// Makes the add_page_to_pd call with this 0-based index (since the reset) fail.
void refuse_mapping_call(unsigned long index);
// Makes the heap allocations with these 0-based indexes (since the reset) fail.
void refuse_allocations(const std::set<unsigned long>& indexes);
// Heap allocation calls since the reset (refused ones included): the index
// the next allocation will have.
unsigned long allocation_calls();
// Blocks handed out by the heap and not freed.
unsigned long live_allocations();

// A host pixel array described by a Multiboot record as the hardware frame
// buffer: 32 bpp direct RGB (red at bit 16), `pitch` bytes per row (a multiple
// of 4; 0 means width * 4). Every word starts as `fill`, padding included.
struct HostScreen {
    HostScreen(uint32_t width, uint32_t height, uint32_t pitch = 0, uint32_t fill = 0x12345678);
    HostScreen(const HostScreen&) = delete;
    HostScreen& operator=(const HostScreen&) = delete;

    // The word at pixel (x, y) of the "hardware"; x may reach into the padding.
    uint32_t& hardware(uint32_t x, uint32_t y) { return memory[y * (pitch / 4) + x]; }
    uint32_t address() const { return reinterpret_cast<uint32_t>(memory.data()); }

    uint32_t width, height, pitch;
    std::vector<uint32_t> memory;
    mem::multiboot_info info;
};

}  // namespace fake
