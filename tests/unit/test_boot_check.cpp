// The entry checks (kernel/core/boot_check.cpp): the required processor
// features read through CPUID, sizing memory from the boot loader's map and
// withholding its holes, the stop messages on a text screen and a frame
// buffer; and the kernel log's mirror on COM2 (kernel/lib/kernel_log.cpp).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/boot_check.h"
#include "lib/kernel_log.h"
#include "fake_cpu.h"
#include "fake_ports.h"
#include "fake_uart.h"
#include "graphics/font.h"
#include "memory/alloc.h"
#include "memory/vmm.h"
#include "smp/smp.h"

// EFLAGS.ID as this test's processor has it (boot.S in the kernel).
static bool has_cpuid = true;
// Replaces the kernel's routine at link time, so a case picks the answer by setting has_cpuid. The
// flag outlives a test, so whoever clears it has to set it back.
extern "C" bool cpu_has_cpuid() { return has_cpuid; }

// Symbols vmm.cpp refers to from paths these tests never take.
[[noreturn]] static void not_reached(const char* what) {
    std::fprintf(stderr, "test_boot_check: %s reached\n", what);
    std::abort();
}
// These definitions satisfy the linker. Should a test ever take such a path, the process aborts
// and names the symbol instead of going on with a call that did nothing.
void kernel::interrupt_register(unsigned char, InterruptHandler) { not_reached("interrupt_register"); }
void kernel::smp::invalidate_remote_tlb() { not_reached("invalidate_remote_tlb"); }
void mem::MemAlloc::initialize() { not_reached("MemAlloc::initialize"); }

namespace {

TEST(ProcessorFeatures, CpuidAndFourMiBPagesAreRequired) {
    constexpr uint32_t PSE = 1u << 3, TSC = 1u << 4, CMOV = 1u << 15;
    // Each failing case lacks one thing only, so its message can come from no other check: the
    // first still offers leaf 1 and PSE, the second sets PSE in a leaf 1 that max_leaf = 0 rules
    // out.
    struct {
        const char* what;
        bool cpuid;
        uint32_t max_leaf, edx;
        const char* missing;  // a word of the message, or null when none is missing
    } cases[] = {
        {"486 without CPUID", false, 1, PSE, "CPUID komutu yok"},
        {"CPUID without leaf 1", true, 0, PSE, "yaprak 1"},
        {"no 4 MiB pages", true, 1, TSC | CMOV, "(PSE) yok"},
        {"Pentium: PSE and TSC, no CMOV", true, 1, PSE | TSC, nullptr},
        {"anything later", true, 0xD, PSE | TSC | CMOV, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fake::reset_cpu();
        has_cpuid = c.cpuid;
        fake::set_cpuid(0, {c.max_leaf, 0, 0, 0});
        fake::set_cpuid(1, {0x543, 0, 0, c.edx});
        const char* message = kernel::boot::missing_processor_feature();
        if (c.missing == nullptr) {
            EXPECT_EQ(message, nullptr) << message;
        } else {
            // Has to be an ASSERT, because the next lines build a std::string from the pointer and
            // that needs a non-null one.
            ASSERT_NE(message, nullptr);
            EXPECT_NE(std::string(message).find(c.missing), std::string::npos) << message;
            // rfind with position 0 can match only at the very start, so this is a prefix test.
            EXPECT_EQ(std::string(message).rfind("Bu islemci DIDED icin uygun degil: ", 0), 0u) << message;
        }
    }
    has_cpuid = true;
}

// ---- Memory from the boot loader's map ----

struct [[gnu::packed]] MapEntry {
    // The size field does not count itself: 8 + 8 + 4 = 20, while the whole entry takes 24 bytes.
    // Packing keeps base at offset 4; with 8-byte alignment it would move to offset 8 and a reader
    // of the map would see shifted fields.
    uint32_t size = 20;
    uint64_t base, length;
    uint32_t type;
};

// info holds the address of the entries inside map, so the object must outlive every use of info.
// A copy would get its own vector but still point at the entries of the source.
struct Boot {
    explicit Boot(uint32_t mem_upper, std::vector<MapEntry> entries) : map(std::move(entries)) {
        std::memset(&info, 0, sizeof info);
        info.flags = mem::MULTIBOOT_INFO_MEMORY;
        info.mem_upper = mem_upper;
        if (!map.empty()) {
            info.flags |= mem::MULTIBOOT_INFO_MEM_MAP;
            info.mmap_addr = static_cast<unsigned long>(reinterpret_cast<uintptr_t>(map.data()));
            info.mmap_length = static_cast<unsigned long>(map.size() * sizeof(MapEntry));
        }
    }
    mem::multiboot_info info;
    std::vector<MapEntry> map;
};

constexpr uint64_t MiB = 1024 * 1024;
// One bit per 4 KiB frame, set when the frame is taken. 0xEEBB000 is frame 61115, so byte 7639,
// bit 3.
bool frame_used(uint64_t address) { return (mem::p_frame[address / 4096 / 8] >> (address / 4096 % 8)) & 1; }

TEST(MemoryMap, SizesMemoryAndWithholdsTheHoles) {
    // What OVMF hands GRUB for 256 MiB: holes at 8 MiB and high up.
    const std::vector<MapEntry> uefi = {
        {20, 0, 0xA0000, 1},          {20, MiB, 7 * MiB, 1},
        {20, 8 * MiB, 0x8000, 4},     {20, 0x808000, 0x3000, 1},
        {20, 0x900000, 0xE5BB000, 1}, {20, 0xEEBB000, 0xC1000, 2},
        {20, 0xEF7C000, 0x971000, 1}, {20, 0xF8ED000, 0x280000, 2},
        {20, 0xFB6D000, 0x12000, 3},  {20, 0xFBFF000, 0x359000, 1},
        {20, 0xFF58000, 0xA8000, 2},
    };
    // In the UEFI case the last available range ends at 0xFF58000, which gives 260448 KiB above 1
    // MiB although mem_upper says 7168. The withheld frames are 193 + 640 + 18 + 128 = 979; the
    // reserved range from 0xFF58000 on lies past the sized memory and adds none.
    struct {
        const char* what;
        Boot boot;
        unsigned long kib;       // memory_above_1mib
        unsigned long withheld;  // frames withheld above 16 MiB
    } cases[] = {
        {"no map: mem_upper", Boot(130048, {}), 130048, 0},
        {"a BIOS map agrees with mem_upper", Boot(130048, {{20, 0, 0x9FC00, 1}, {20, MiB, 127 * MiB, 1},
                                                           {20, 0xFFFC0000, 0x40000, 2}}), 130048, 0},
        {"UEFI: up to the end of the last available range", Boot(7168, uefi),
         static_cast<unsigned long>((0xFBFF000 + 0x359000 - MiB) / 1024),
         (0xC1000 + 0x280000 + 0x12000 + 0x80000) / 4096},  // the last one is a gap in the map
        {"available memory above 4 GiB is not counted", Boot(7168, {{20, MiB, 31 * MiB, 1}, {20, 1ull << 32, MiB, 1}}),
         31 * 1024, 0},
    };
    mem::Vmm vmm;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const unsigned long kib = kernel::boot::memory_above_1mib(&c.boot.info);
        EXPECT_EQ(kib, c.kib);
        // Sets the frame map up anew for each case, as all cases share one vmm. The free count has
        // to be read after this and before withholding.
        mem::initialize_frames(kib);
        const unsigned long free_before = vmm.get_free_page_count();
        EXPECT_EQ(kernel::boot::withhold_unlisted_frames(&c.boot.info, vmm), c.withheld);
        EXPECT_EQ(vmm.get_free_page_count(), free_before - c.withheld);
        if (c.withheld != 0) {
            // First and last frames of holes, then the listed frames right beside them, to catch a
            // range rounded one frame too far either way.
            for (uint64_t hole : {0xEEBB000ull, 0xEF7B000ull, 0xF8ED000ull, 0xFB7E000ull, 0xFBFE000ull})
                EXPECT_TRUE(frame_used(hole)) << std::hex << hole;
            for (uint64_t listed : {16 * MiB, 0xEEBA000ull, 0xEF7C000ull, 0xFBFF000ull})
                EXPECT_FALSE(frame_used(listed)) << std::hex << listed;
            // Frames are handed out lowest first, and the first hole is skipped.
            unsigned long address = 0;
            // Ends at the first frame past the hole or when frames run out; the check after the
            // loop tells the two apart.
            while (address < 0xEF7C000 && (address = vmm.acquire_page_frame_4k()) != mem::NO_FRAME)
                ASSERT_FALSE(address >= 0xEEBB000 && address < 0xEF7C000) << std::hex << address;
            EXPECT_EQ(address, 0xEF7C000u);
        }
    }
}

// ---- The log's mirror on COM2 ----

TEST(LogMirror, WithoutAUartNothingIsSentThenEveryByteGoesToCom2) {
    fake::reset_ports();
    lib::kernel_log_write_char('a');
    EXPECT_FALSE(lib::kernel_log_mirror_start()) << "an empty bus answered like a UART";
    lib::kernel_log_write_char('b');
    // Only the base port, where the transmit register sits, is checked, so probing may write the
    // other registers.
    for (const fake::PortWrite& write : fake::port_writes())
        EXPECT_NE(write.port, 0x2F8) << "a byte went to a port without a UART";

    fake::FakeUart com2(0x2F8);
    com2.attach();
    char held[lib::KERNEL_LOG_CAPACITY];
    // Taken before the mirror starts, as starting it sends what the log already holds, including
    // the bytes written while no UART answered.
    const unsigned long count = lib::kernel_log_snapshot(held, sizeof held);
    ASSERT_TRUE(lib::kernel_log_mirror_start());
    EXPECT_EQ(com2.baud(), 115200u);
    // Bit 7 must be clear again after the baud rate is set, or bytes written to the base port
    // would land in the divisor instead of being sent.
    EXPECT_EQ(com2.line_control(), 0x03);  // 8N1, latch closed
    EXPECT_EQ(com2.interrupt_enable(), 0x00);
    EXPECT_EQ(com2.transmitted(), std::string(held, count)) << "the bytes held so far";
    for (char c : std::string("[SMP] x\n")) lib::kernel_log_write_char(c);
    EXPECT_EQ(com2.transmitted(), std::string(held, count) + "[SMP] x\n");
    EXPECT_EQ(com2.overruns(), 0u) << "a byte was sent while the holding register was busy";
    fake::reset_ports();
}

}  // namespace
