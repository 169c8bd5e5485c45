// The entry checks of a processor's required features and the stop that
// tells why the kernel cannot go on, before any subsystem is set up.
#include "core/boot_check.h"

#include "arch/i386/cpu.h"
#include "lib/kprint.h"
#include "devices/serial_device.h"
#include "core/screen.h"
#include "graphics/frame_buffer.h"

namespace kernel::boot {

namespace {

// The VGA text screen of a PC, seen when the boot loader left a text mode.
constexpr unsigned long TEXT_SCREEN = 0xB8000;

constexpr unsigned long long FOUR_GIB = 0x100000000ull;
constexpr unsigned long long ONE_MIB = 0x100000;
constexpr unsigned long MAP_AVAILABLE = 1;
constexpr unsigned long FIRST_MANAGED_FRAME = 4096;  // frames below 16 MiB are the kernel's

// One entry of the Multiboot memory map; `size` counts the bytes after it.
struct [[gnu::packed]] MapEntry {
    unsigned long size;
    unsigned long long base;
    unsigned long long length;
    unsigned long type;
};

bool has_map(const mem::multiboot_info* info) {
    return (info->flags & mem::MULTIBOOT_INFO_MEM_MAP) != 0 && info->mmap_length != 0;
}

// Calls visit(base, end, available) for each entry of the map (end
// exclusive, both limited to 4 GiB).
template <typename Visit>
void for_each_range(const mem::multiboot_info* info, Visit visit) {
    unsigned long offset = 0;
    while (offset + sizeof(MapEntry) <= info->mmap_length) {
        const auto* entry = reinterpret_cast<const MapEntry*>(info->mmap_addr + offset);
        unsigned long long base = entry->base, end = entry->base + entry->length;
        if (end > FOUR_GIB) end = FOUR_GIB;
        if (base < end) visit(base, end, entry->type == MAP_AVAILABLE);
        offset += entry->size + sizeof(entry->size);
    }
}

}  // namespace

unsigned long memory_above_1mib(const mem::multiboot_info* info) {
    unsigned long kib = info->mem_upper;
    if (!has_map(info)) return kib;
    for_each_range(info, [&](unsigned long long base, unsigned long long end, bool available) {
        if (available && end > ONE_MIB && base < end && (end - ONE_MIB) / 1024 > kib)
            kib = static_cast<unsigned long>((end - ONE_MIB) / 1024);
    });
    return kib;
}

unsigned long withhold_unlisted_frames(const mem::multiboot_info* info, mem::Vmm& vmm) {
    if (!has_map(info)) return 0;
    const unsigned long frames = vmm.get_total_page_count();
    unsigned long withheld = 0;
    for (unsigned long frame = FIRST_MANAGED_FRAME; frame < frames; ++frame) {
        const unsigned long long start = static_cast<unsigned long long>(frame) * 4096;
        bool listed = false;
        for_each_range(info, [&](unsigned long long base, unsigned long long end, bool available) {
            if (available && base <= start && start + 4096 <= end) listed = true;
        });
        if (!listed && vmm.withhold_page_frame_4k(static_cast<unsigned long>(start))) ++withheld;
    }
    return withheld;
}

const char* missing_processor_feature() {
    if (!cpu_has_cpuid())
        return "Bu islemci DIDED icin uygun degil: CPUID komutu yok (en az Pentium gerekli).";
    unsigned long eax, ebx, ecx, edx;
    cpu_cpuid(0, &eax, &ebx, &ecx, &edx);
    if (eax < 1) return "Bu islemci DIDED icin uygun degil: CPUID ozellik bilgisi yok (yaprak 1).";
    cpu_cpuid(1, &eax, &ebx, &ecx, &edx);
    if ((edx & CPUID_FEATURE_PSE) == 0)
        return "Bu islemci DIDED icin uygun degil: 4 MiB sayfa destegi (PSE) yok.";
    return nullptr;
}

void stop_before_bring_up(mem::multiboot_info* info, const char* message) {
    _kprintf("\n[DIDED boot] %s\n", message);
    device::serial_initialize();
    device::serial_write_text("DIDED baslatilamadi: ");
    device::serial_write_text(message);
    device::serial_write_text("\r\n");
    graphics::FrameBuffer screen(info);
    if (screen.get_width() == 0) {
        show_text_screen(reinterpret_cast<volatile unsigned short*>(TEXT_SCREEN), message);
    } else {
        screen.initialize_unmapped();
        show_stop_screen(screen, message);
    }
    disable_interrupt();
    for (;;) cpu_halt();
}

}  // namespace kernel::boot
