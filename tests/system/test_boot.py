"""Boot cases: the real kernel's bring-up log with one and with four
processors, its copy on the second serial port, the desktop reached on a
Pentium (no CMOV) and under UEFI firmware, the message of a processor that
lacks a required feature, and the paging test image (in-kernel checks, then
a deliberate kernel page fault that must be logged and end in a panic)."""

import re

from harness import case, expect, main

HEX = "[0-9A-F]+"  # the kernel's %x: upper-case digits, no prefix, no leading zeros
PAGE_KIB = 4
LOW_FRAMES = 4096  # frames below 16 MiB are never handed out
HEAP_FRAMES_MIN = 2  # the heap's first page and the page table that maps it
HEAP_FRAMES_MAX = 16  # ... plus whatever the global constructors allocated


def bring_up_lines(vm) -> list:
    """The bring-up lines every boot logs, in order, with what QEMU's
    processor reports filled in."""
    vendor = vm.cpu_property("vendor")
    lines = [
        re.compile(r"\[DIDED boot\] Multiboot magic=0x2BADB002 flags=0x" + HEX),
        "Sistem konsolu: framebuffer | mimari: i386, 32 bit",
        "GDT / IDT / TSS: kuruldu | cekirdek yetki seviyesi: 0",
        f"CPU uretici: {vendor} | etkin cekirdek: 1",
    ]
    if int(vm.cpu_property("xlevel")) >= 0x80000004:
        lines.append(f"CPU model: {vm.cpu_property('model-id')}")
    lines += [
        "C++ global kurucular: tamamlandi",
        "Sayfalama: 4 KiB | CR3=0x1000",
        re.compile(r"Fiziksel sayfa: toplam=(?P<total>\d+) bos=(?P<free>\d+)"),
        "PIT zamanlayici: 100 Hz",
    ]
    return lines


def check_bring_up(vm) -> None:
    patterns = bring_up_lines(vm)
    found = vm.wait_lines(patterns)
    lines = vm.log.lines()

    # log_cpu writes the model line right after the vendor line, or, on a
    # processor without the extended leaves, none at all.
    vendor = found[3]
    models = [line for line in lines if line.startswith("CPU model: ")]
    if found[4].line.startswith("CPU model: "):
        expect(found[4].index == vendor.index + 1, "the model line does not follow the vendor line")
        expect(len(models) == 1, f"{len(models)} model lines")
    else:
        expect(not models, f"model line logged without extended CPUID leaves: {models}")

    # Frame counts: total = mem_upper / 4 + 256, mem_upper being the KiB above
    # 1 MiB that the firmware reports: the memory given to QEMU minus the
    # first MiB and a little reserved at the top.
    pages = found[-2]
    total, free = int(pages["total"]), int(pages["free"])
    mem_kib = vm.case.mem * 1024
    expect(mem_kib - 1024 <= total * PAGE_KIB <= mem_kib,
           f"total={total} pages ({total * PAGE_KIB} KiB) for -m {vm.case.mem}")
    used = total - LOW_FRAMES - free
    expect(HEAP_FRAMES_MIN <= used <= HEAP_FRAMES_MAX,
           f"free={free}: {used} frames in use above 16 MiB, expected "
           f"{HEAP_FRAMES_MIN}..{HEAP_FRAMES_MAX} (heap page and its page table)")


@case(smp=1, mem=128, timeout=60)
def boot_1cpu(vm):
    check_bring_up(vm)


@case(smp=4, mem=256, timeout=60)
def boot_4cpu(vm):
    check_bring_up(vm)


# Vendor and model come from CPUID, not from a table: a processor with
# another vendor and without the brand-string leaves logs only its vendor.
@case(smp=1, mem=192, timeout=60,
      qemu_args=["-cpu", "max,vendor=GenuineIntel,xlevel=0x80000003"])
def boot_short_cpuid(vm):
    expect(vm.cpu_property("vendor") == "GenuineIntel", "QEMU ignored the processor options")
    check_bring_up(vm)


# The taskbar's start button label: the desktop's first picture is complete.
LAST_LINE = "Masaustu baslatiliyor. Sistem konsolu: ESC | gunluk: dmesg"
TASKBAR_Y = 730
TASKBAR_TEXT = 0x101010


def desktop_shown(vm) -> None:
    vm.wait_line(LAST_LINE)
    vm.wait_screen(lambda s: s if s.has_text(40, TASKBAR_Y + 11, "Baslat", TASKBAR_TEXT) else None,
                   "the taskbar's start button")


# The kernel log goes to COM2 byte for byte from the first one on (SeaBIOS
# writes nothing there, so the port holds the log alone).
@case(smp=1, mem=128, timeout=60)
def log_on_com2(vm):
    check_bring_up(vm)
    vm.read_log()
    log = bytes(vm.log.data)
    expect(vm.log.lost == 0 and len(log) < 4096, "the log outgrew the ring during bring-up")
    # The mirror sends byte by byte at the line's speed: wait until it has
    # caught up with what the ring held, then compare.
    vm.wait_until(lambda: len(vm.com2_path.read_bytes()) >= len(log), "COM2 to catch up with the log")
    com2 = vm.com2_path.read_bytes()
    expect(com2.startswith(log),
           f"COM2 ({len(com2)} bytes) does not begin with the kernel log ({len(log)} bytes): "
           f"{com2[:200]!r}")


# A Pentium has no CMOV: the kernel, the desktop and the applications are
# built for i586 and reach the desktop there.
@case(disk="default", smp=1, mem=256, timeout=150, cpu="pentium")
def boot_pentium(vm):
    expect(vm.cpu_property("cmov") == "false", "QEMU's pentium model has CMOV")
    desktop_shown(vm)


# UEFI (OVMF, x86_64 EFI GRUB): the same ISO reaches the desktop. There are
# no ACPI tables where the kernel looks (one processor, no power-off), and
# the firmware's holes in memory make the boot loader's map size it.
@case(disk="default", smp=1, mem=256, timeout=180, firmware="uefi")
def boot_uefi(vm):
    vm.wait_lines([
        "Islemci topolojisi: 1 etkin islemci | ACPI MADT: yok | LAPIC: yok",
        "ACPI sistem kapatma: desteklenmiyor",
        "ACPI: BIOS alaninda (EBDA, 0xE0000-0xFFFFF) tablo bulunamadi: tek islemci, sistem kapatma yok",
        re.compile(r"Bellek haritasi: (\d+) KiB \(mem_upper (\d+) KiB\), (\d+) sayfa ayrildi"),
        "Framebuffer: 1024 x 768, pitch=4096 bayt | RAM birlestirme",
    ])
    desktop_shown(vm)
    vm.wait_serial(LAST_LINE, port=2)


# Without 4 MiB pages the kernel cannot run: it says so on the screen, on
# COM1 and in its log (and so on COM2), and stops before bring-up.
@case(smp=1, mem=128, timeout=60, cpu="pentium,-pse")
def missing_processor_feature(vm):
    message = "Bu islemci DIDED icin uygun degil: 4 MiB sayfa destegi (PSE) yok."
    vm.wait_serial("DIDED baslatilamadi: " + message)
    vm.wait_serial("[DIDED boot] " + message, port=2)
    vm.wait_line("[DIDED boot] " + message)
    vm.wait_screen(lambda s: s if s.has_text(16, 24, "DIDED baslatilamadi", 0xFFFFFF)
                   and s.has_text(16, 60, message, 0xFFD27F) else None, "the stop screen with the message")
    expect(not any(line.startswith("GDT / IDT") for line in vm.log.lines()),
           "bring-up went on after the check")


@case(image="paging", smp=1, mem=256, timeout=60)
def paging(vm):
    summary = vm.wait_line(re.compile(r"(\d+) passed, (\d+) failed"))
    lines = vm.log.lines()
    failures = [line for line in lines if line.startswith("[selftest] FAIL")]
    passes = [line for line in lines if line.startswith("[selftest] ok")]
    expect(int(summary[2]) == 0 and not failures, f"{summary.line}: {failures}")
    expect(int(summary[1]) == len(passes) > 0, f"{summary.line} but {len(passes)} ok lines")

    announced = vm.wait_line(
        re.compile(rf"\[paging-check\] reading unmapped kernel page 0x({HEX})"), after=summary)
    fault = vm.wait_line(re.compile(
        rf"\[PageFault\] addr=0x(?P<addr>{HEX}) eip=0x(?P<eip>{HEX}) error=0x(?P<error>{HEX})"
        rf" cs=0x(?P<cs>{HEX}) cr3=0x(?P<cr3>{HEX})"), after=announced)
    panic = vm.wait_line("[kernel::panic]=Paged Error", after=fault)

    # The panic message starts on a line of its own: one empty line between.
    lines = vm.log.lines()
    between = lines[fault.index + 1:panic.index]
    expect(between == [""], f"between the fault and the panic: {between}")
    expect(panic.index == len(lines) - 1, f"the log goes on after the panic: {lines[panic.index + 1:]}")

    expect(int(fault["addr"], 16) == int(announced[1], 16),
           f"fault address {fault['addr']}, the check read {announced[1]}")
    # A read (bit 1 clear) of a page that is not present (bit 0 clear) by
    # ring 0 (bit 2 clear), in kernel code, in the kernel directory.
    expect(fault["error"] == "0", f"error code {fault['error']}")
    expect(fault["cs"] == "8", f"cs {fault['cs']}")
    expect(fault["cr3"] == "1000", f"cr3 {fault['cr3']}")
    reader = vm.symbols.find("paging_trigger_kernel_fault")
    eip = int(fault["eip"], 16)
    expect(reader.address <= eip < reader.address + reader.size,
           f"eip {eip:#x} outside paging_trigger_kernel_fault "
           f"[{reader.address:#x}, {reader.address + reader.size:#x})")


if __name__ == "__main__":
    main()
