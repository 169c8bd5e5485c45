// The entry checks of a processor's required features and the stop that
// tells why the kernel cannot go on, before any subsystem is set up.
#include "core/boot_check.h"

#include "arch/i386/cpu.h"
#include "core/kprint.h"
#include "devices/serial_device.h"
#include "graphics/font.h"

namespace kernel::boot {

namespace {

constexpr unsigned long TEXT_COLUMNS = 80;
constexpr unsigned long TEXT_ROWS = 25;
constexpr unsigned short TEXT_WHITE_ON_RED = 0x4F00;
constexpr unsigned long TEXT_SCREEN = 0xB8000;

constexpr unsigned long BAND_HEIGHT = 48;
constexpr unsigned long TEXT_X = 16;
constexpr unsigned long TEXT_Y = 16;
constexpr unsigned long BAND_COLOUR = 0xFF300000;
constexpr unsigned long TEXT_COLOUR = 0xFFFFFFFF;

// Stores one 32-bit pixel at (x, y).
void put_pixel(volatile unsigned char* base, unsigned long pitch, unsigned long x, unsigned long y,
               unsigned long colour) {
    *reinterpret_cast<volatile unsigned long*>(base + y * pitch + x * 4) = colour;
}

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

void write_text_screen(volatile unsigned short* cells, const char* message) {
    unsigned long cell = 0;
    for (const char* c = message; *c != '\0' && cell < TEXT_COLUMNS * TEXT_ROWS; ++c, ++cell)
        cells[cell] = static_cast<unsigned short>(TEXT_WHITE_ON_RED | static_cast<unsigned char>(*c));
    for (; cell < TEXT_COLUMNS * TEXT_ROWS; ++cell) cells[cell] = TEXT_WHITE_ON_RED | ' ';
}

void write_frame_buffer(volatile unsigned char* base, unsigned long pitch, unsigned long width,
                        unsigned long height, const char* message) {
    const unsigned long band = height < BAND_HEIGHT ? height : BAND_HEIGHT;
    for (unsigned long y = 0; y < band; ++y)
        for (unsigned long x = 0; x < width; ++x) put_pixel(base, pitch, x, y, BAND_COLOUR);
    unsigned long x = TEXT_X;
    for (const char* c = message; *c != '\0' && x + device::FONT8X16_GLYPH_WIDTH <= width; ++c) {
        const unsigned char* glyph = device::font8x16_glyph(*c);
        for (unsigned long row = 0; row < device::FONT8X16_GLYPH_HEIGHT && TEXT_Y + row < height; ++row)
            for (unsigned long column = 0; column < device::FONT8X16_GLYPH_WIDTH; ++column)
                if (glyph[row] & (0x80 >> column)) put_pixel(base, pitch, x + column, TEXT_Y + row, TEXT_COLOUR);
        x += device::FONT8X16_GLYPH_WIDTH;
    }
}

void stop_before_bring_up(const mem::multiboot_info* info, const char* message) {
    _kprintf("\n[DIDED boot] %s\n", message);
    device::serial_initialize();
    device::serial_write_text(message);
    device::serial_write_text("\r\n");
    const bool linear = info != nullptr && (info->flags & mem::MULTIBOOT_INFO_FRAMEBUFFER_INFO) != 0 &&
                        info->framebuffer_type == mem::MULTIBOOT_FRAMEBUFFER_TYPE_RGB &&
                        info->framebuffer_bpp == 32 && (info->framebuffer_addr >> 32) == 0;
    if (linear)
        write_frame_buffer(reinterpret_cast<volatile unsigned char*>(static_cast<unsigned long>(info->framebuffer_addr)),
                           info->framebuffer_pitch, info->framebuffer_width, info->framebuffer_height, message);
    else
        write_text_screen(reinterpret_cast<volatile unsigned short*>(TEXT_SCREEN), message);
    disable_interrupt();
    for (;;) cpu_halt();
}

}  // namespace kernel::boot
