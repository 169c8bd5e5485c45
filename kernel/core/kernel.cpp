// kernel_main: brings every subsystem up, in one fixed order, on the
// bootstrap processor, reporting each step in the kernel log; then idles.
#include "arch/i386/cpu.h"
#include "core/boot_check.h"
#include "lib/kernel_log.h"
#include "lib/convert.h"
#include "lib/kprint.h"
#include "lib/mem.h"
#include "core/screen.h"
#include "devices/ata_pio.h"
#include "devices/ps2_keyboard.h"
#include "devices/ps2_mouse.h"
#include "devices/rtc.h"
#include "devices/serial_device.h"
#include "fs/zarud.h"
#include "fs/zarud_log.h"
#include "graphics/frame_buffer.h"
#include "interrupts/descriptortables.h"
#include "interrupts/timer.h"
#include "task/thread.h"
#include "task/user_mode.h"
#include "memory/multiboot.h"
#include "memory/vmm.h"
#include "memory/alloc.h"
#include "firmware/acpi.h"
#include "smp/smp.h"
#include "smp/topology.h"

// Control runs straight down kernel_main, called with the Multiboot information and magic.
// Descriptor tables, processor discovery and paging come first, then the global constructors,
// devices, file system and timer, and lastly user mode, threads, the other processors and the
// desktop. A missing mouse, disk, file system, clock or power-off service is only logged and boot
// goes on, but a failure of user mode or threads skips the desktop. The vmm, topology and disk
// objects are locals of a function that never returns, so pointers to them stay valid.
extern "C" void _init();

// In-kernel checks of a test image; absent from the real kernel.
extern "C" void kernel_selftest() __attribute__((weak));

namespace {

// Logs the processor's vendor and, when the extended leaves exist, its model.
void log_cpu() {
    unsigned long regs[4];
    char vendor[13] = {};
    cpu_cpuid(0, &regs[0], &regs[1], &regs[2], &regs[3]);
    // CPUID leaf 0 spells the vendor in EBX, EDX, ECX order while regs holds EAX, EBX, ECX, EDX,
    // hence indexes 1, 3, 2: "Genu", "ineI", "ntel" gives "GenuineIntel". The zeroed 13th byte
    // ends the string.
    memcpy(vendor, &regs[1], 4);
    memcpy(vendor + 4, &regs[3], 4);
    memcpy(vendor + 8, &regs[2], 4);
    _kprintf("CPU uretici: %s | etkin cekirdek: 1\n", vendor);

    cpu_cpuid(0x80000000, &regs[0], &regs[1], &regs[2], &regs[3]);
    // EAX of leaf 0x80000000 is the highest extended leaf; the model text needs all of 0x80000002
    // to 0x80000004.
    if (regs[0] < 0x80000004) return;
    char model[49] = {};
    for (unsigned long leaf = 0; leaf < 3; ++leaf) {
        cpu_cpuid(0x80000002 + leaf, &regs[0], &regs[1], &regs[2], &regs[3]);
        // Each leaf yields 16 characters in register order, so the three land at offsets 0, 16 and
        // 32, and byte 48 stays NUL. The copy relies on unsigned long being 4 bytes.
        memcpy(model + leaf * 16, regs, 16);
    }
    _kprintf("CPU model: %s\n", model);
}

constexpr unsigned long MIB = 1024 * 1024;
// Below 16 MiB everything belongs to the kernel image and its fixed tables.
constexpr unsigned long KERNEL_RESERVED_MIB = 16;
// Kernel tables, stacks and page tables, the desktop program with its
// console, and the terminal it starts: measured at 1024 x 768 as what the
// desktop and its terminal need beside the screen's three RAM copies. The
// wallpaper and further applications need more; the desktop says so on
// screen when they do not fit.
constexpr unsigned long RUNNING_SYSTEM_MIB = 2;

// Memory (MiB) the system needs to bring up the desktop on `screen`: the
// kernel's own 16 MiB, the back, presented and background copies of the
// screen (32 bits a pixel) and RUNNING_SYSTEM_MIB.
unsigned long memory_minimum_mib(const graphics::FrameBuffer& screen) {
    const unsigned long long screen_bytes = 3ull * screen.get_width() * screen.get_height() * 4;
    return KERNEL_RESERVED_MIB + static_cast<unsigned long>((screen_bytes + MIB - 1) / MIB) + RUNNING_SYSTEM_MIB;
}

// A stop message put together from pieces, cut to its buffer.
struct StopText {
    char text[192] = {};
    unsigned long length = 0;

    StopText& add(const char* piece) {
        for (; *piece != '\0' && length + 1 < sizeof text; ++piece) text[length++] = *piece;
        return *this;
    }
    StopText& add(unsigned long value) {
        char digits[12];
        lib::unsigned_itoa(static_cast<unsigned int>(value), digits, 10);
        return add(digits);
    }
};

// A machine without a usable frame buffer, or with less memory than the
// system needs on its screen, stops here with the reason. Runs before
// paging, so the screen is written at its physical address.
void check_machine(mem::multiboot_info* info, unsigned long mem_upper) {
    graphics::FrameBuffer screen(info);
    if (screen.get_width() == 0) {
        StopText message;
        message.add("Grafik ekran yok: onyukleyici dogrusal RGB bir framebuffer vermedi");
        if ((info->flags & mem::MULTIBOOT_INFO_FRAMEBUFFER_INFO) != 0) {
            message.add(" (verilen: ").add(info->framebuffer_width).add(" x ").add(info->framebuffer_height);
            message.add(" x ").add(static_cast<unsigned long>(info->framebuffer_bpp)).add(" bit, tur ");
            message.add(static_cast<unsigned long>(info->framebuffer_type)).add(")");
        }
        message.add(".\nDIDED 15, 16, 24 veya 32 bit RGB grafik kipi ister (1024 x 768 x 32).");
        kernel::boot::stop_before_bring_up(info, message.text);
    }
    const unsigned long memory_mib = (mem_upper >> 10) + 1;
    const unsigned long minimum_mib = memory_minimum_mib(screen);
    if (memory_mib < minimum_mib) {
        StopText message;
        message.add("Bellek yetersiz: bu makinede ").add(memory_mib).add(" MiB var, ");
        message.add(screen.get_width()).add(" x ").add(screen.get_height());
        message.add(" ekran icin en az ").add(minimum_mib).add(" MiB gerekli.");
        kernel::boot::stop_before_bring_up(info, message.text);
    }
}

}  // namespace

extern "C" [[noreturn]] void kernel_main(mem::multiboot_info* info, unsigned long magic) {
    disable_interrupt();
    // Before anything else: the log's copy on COM2 (port I/O only), then
    // whether this processor can run the kernel at all.
    lib::kernel_log_mirror_start();
    if (const char* missing = kernel::boot::missing_processor_feature())
        kernel::boot::stop_before_bring_up(info, missing);
    _kprintf("\n[DIDED boot] Multiboot magic=0x%x flags=0x%x\n", magic, info->flags);
    _kprintf("Sistem konsolu: framebuffer | mimari: i386, 32 bit\n");

    kernel::descriptor_tables_initialize();
    _kprintf("GDT / IDT / TSS: kuruldu | cekirdek yetki seviyesi: 0\n");
    log_cpu();

    kernel::smp::CpuTopology topology = kernel::smp::discover_cpus();
    _kprintf("Islemci topolojisi: %u etkin islemci | ACPI MADT: %s | LAPIC: %s\n", topology.count,
             topology.madt_found ? "var" : "yok", topology.has_local_apic ? "var" : "yok");
    bool power_off_ready = firmware::initialize_power_off();
    _kprintf("ACPI sistem kapatma: %s\n", power_off_ready ? "hazir" : "desteklenmiyor");
    if (!topology.madt_found && !power_off_ready)
        // Typical under UEFI, whose firmware keeps its tables elsewhere.
        _kprintf("ACPI: BIOS alaninda (EBDA, 0xE0000-0xFFFFF) tablo bulunamadi: tek islemci, "
                 "sistem kapatma yok\n");

    mem::Vmm vmm;
    // Memory with holes (UEFI firmware keeps pieces of it) is sized by the
    // boot loader's map, and the frames in its holes are withheld.
    unsigned long mem_upper = kernel::boot::memory_above_1mib(info);
    check_machine(info, mem_upper);
    vmm.initialize_paging(mem_upper);
    if (mem_upper != info->mem_upper) {
        const unsigned long withheld = kernel::boot::withhold_unlisted_frames(info, vmm);
        _kprintf("Bellek haritasi: %u KiB (mem_upper %u KiB), %u sayfa ayrildi\n", mem_upper,
                 info->mem_upper, withheld);
    }

    _init();
    _kprintf("C++ global kurucular: tamamlandi\n");
    _kprintf("Sayfalama: 4 KiB | CR3=0x%x\n", read_cr3());
    _kprintf("Fiziksel sayfa: toplam=%u bos=%u\n", vmm.get_total_page_count(),
             vmm.get_free_page_count());

    device::keyboard_initialize();
    const bool mouse_ready = device::mouse_initialize();

    auto* framebuffer = new graphics::FrameBuffer(info);
    kernel::set_panic_framebuffer(framebuffer);
    framebuffer->initialize(vmm);
    _kprintf("Framebuffer: %u x %u, pitch=%u bayt | RAM birlestirme\n", framebuffer->get_width(),
             framebuffer->get_height(), framebuffer->get_pitch());
    kernel::boot::show_loading_screen(*framebuffer, "Cekirdek hizmetleri hazirlaniyor...", 8, 0, 0);

    const unsigned long memory_mib = (mem_upper >> 10) + 1;
    // The disks live in this frame for ever; the file system keeps a pointer
    // to the one it mounted. The four IDE positions are probed in order and
    // the first disk that mounts as ZARUD is the system disk.
    using DiskPosition = device::AtaPioDisk::Position;
    device::AtaPioDisk disks[device::AtaPioDisk::POSITIONS] = {
        device::AtaPioDisk(DiskPosition::PrimaryMaster), device::AtaPioDisk(DiskPosition::PrimarySlave),
        device::AtaPioDisk(DiskPosition::SecondaryMaster), device::AtaPioDisk(DiskPosition::SecondarySlave)};
    const device::AtaSearch search = device::ata_find_disk(
        disks, device::AtaPioDisk::POSITIONS, [](device::AtaPioDisk* candidate) { return fs::zarud_mount(candidate); });
    device::AtaPioDisk& disk = search.accepted ? *search.accepted : search.first_ready ? *search.first_ready : disks[0];
    const bool disk_ready = disk.is_ready();
    const bool zarud_mounted = search.accepted != nullptr;
    _kprintf("\n[DidED acilis]\n");
    _kprintf("Mimari: i386\n");
    _kprintf("Bellek: %d MiB\n", memory_mib);
    _kprintf("Goruntu alani: %d x %d\n", framebuffer->get_width(), framebuffer->get_height());
    _kprintf("IDE disk: %s (%d sektor)\n", disk_ready ? "hazir" : "bulunamadi",
             disk_ready ? disk.sector_count() : 0u);
    if (!search.controller_seen)
        _kprintf("IDE denetleyici yanit vermedi (AHCI/SATA desteklenmiyor)\n");
    else if (disk_ready)
        _kprintf("IDE konum: %s (coklu okuma: %d sektor)\n", device::AtaPioDisk::position_name(disk.position()),
                 disk.multiple_sectors());
    _kprintf("ZARUD kok: %s (%d oge)\n", zarud_mounted ? "baglandi" : "bulunamadi",
             fs::zarud_inode_count());
    fs::zarud_log_mount();
    _kprintf("Disk erisimi: ATA PIO | ZARUD v1: %s kok\n", fs::zarud_is_read_only() ? "salt okunur" : "yazilabilir");
    kernel::boot::show_loading_screen(*framebuffer, "ZARUD hazirlaniyor...", 18, 0, 0);

    device::RtcDateTime now = {};
    if (device::rtc_read(&now))
        _kprintf("CMOS RTC: %u-%u-%u %u:%u:%u\n", now.year, now.month, now.day, now.hour, now.minute,
                 now.second);
    else
        _kprintf("CMOS RTC: okunamadi\n");

    kernel::boot::show_loading_screen(*framebuffer, "Kullanici alani hazirlaniyor...", 22, 0, 0);
    device::serial_initialize();
    _kprintf("Serial Cihaz\xC4\xB1 Kuruldu\n");  // the one log text in UTF-8

    kernel::timer_initialize(100);
    _kprintf("PIT zamanlayici: 100 Hz\n");
    _kprintf("Klavye: PS/2 IRQ1\n");
    _kprintf("Fare: PS/2 %s\n", mouse_ready ? "IRQ12 hazir" : "kullanilamiyor");

    if (kernel::user_mode_initialize(vmm, framebuffer) &&
        kernel::thread_system_initialize(kernel::user_mode_kernel_stack_top())) {
        kernel::boot::show_loading_screen(*framebuffer, "SMP islemcileri baslatiliyor...", 24, 1,
                                          topology.count);
        unsigned long online =
            kernel::smp::initialize(topology, vmm, kernel::boot::show_smp_progress, framebuffer);
        _kprintf("SMP: %u islemci etkin | Round Robin, 100 Hz\n", online);
        _kprintf("Sistem cagrilari: int 0x80 | kullanici yetki seviyesi: 3\n");
        _kprintf("Uygulama girisi: 0x40000000 | ayri surec adres alanlari\n");
        _kprintf("Kullanici heap: 32 MiB/surec | ana yigin: 128 KiB\n");
        _kprintf("Standart akislar: stdin=0 stdout=1 stderr=2 | terminal baglantisi\n");
        _kprintf("Cekirdek heap kullanimi: %u bayt\n", mem::MemAlloc::get_kernel_heap_used());
        _kprintf("Masaustu baslatiliyor. Sistem konsolu: ESC | gunluk: dmesg\n");
        kernel::boot::show_loading_screen(*framebuffer, "Masaustu baslatiliyor...", 96, online,
                                          topology.count);
        if (kernel_selftest) {
            // A test image runs its in-kernel checks where the desktop would run.
            kernel_selftest();
        } else {
            int status = kernel::user_mode_run_desktop();
            _kprintf("Kullanici alani masaustu sonlandi: %d\n", status);
        }
    } else {
        _kprintf("Kullanici alani baslatilamadi.\n");
    }

    kernel::boot::show_console(*framebuffer);

    enable_interrupt();
    for (;;) cpu_halt();
}
