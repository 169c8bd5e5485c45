"""Machines the system was not tuned for: 24- and 16-bit frame buffers
(QEMU's Cirrus card, standard VGA with 2 MiB) show the desktop, and a machine without a frame buffer or
with too little memory stops with its reason on the serial line and the
screen instead of a black screen; with memory for the desktop but not for
its wallpaper the desktop says so."""

import re

from harness import CaseFailure, case, main

LAST_LINE = "Masaustu baslatiliyor. Sistem konsolu: ESC | gunluk: dmesg"
WIDTH, HEIGHT = 1024, 768
TASKBAR_Y = 730
BACKGROUND = 0x012A11
FACE = 0xC0C0C0
MID = 0x808080
TEXT = 0x101010
WHITE = 0xFFFFFF
ACCENT = 0x35543A
STOP_BACKGROUND = 0x101820
STOP_TEXT = 0xFFD27F


def expect(condition, message):
    if not condition:
        raise CaseFailure(message)


def desktop_picture(vm):
    """The first complete desktop picture: the clock panel is drawn last."""
    vm.wait_line(LAST_LINE)
    return vm.wait_screen(lambda s: s if s.pixel(WIDTH - 126, HEIGHT - 35) == MID
                          and s.has_text(40, TASKBAR_Y + 11, "Baslat", TEXT) else None,
                          "the desktop's first picture")


@case(smp=1, timeout=90, qemu_args=["-vga", "cirrus"])
def desktop_on_24_bit_screen(vm):
    # The Cirrus card has no 32-bit 1024 x 768 mode: GRUB gives 24 bits.
    vm.wait_line("[FrameBuffer] 24 bpp: red 16:8, green 8:8, blue 0:8; pixels converted on output.")
    vm.wait_line("Framebuffer: 1024 x 768, pitch=3072 bayt | RAM birlestirme")
    screen = desktop_picture(vm)
    # 24 bits keep every channel, so the probes are exact.
    for x, y in ((500, 300), (900, 100), (200, 600)):
        expect(screen.pixel(x, y) == BACKGROUND, f"background at ({x}, {y}) is {screen.pixel(x, y):06X}")
    expect(screen.pixel(500, TASKBAR_Y + 20) == FACE, "taskbar face")
    expect(screen.pixel(500, TASKBAR_Y) == WHITE, "taskbar light edge")
    expect(screen.has_text(16, 64, "DIDED", WHITE), "the monogram's label")
    # The start menu opens on a click: composition keeps presenting.
    vm.click_at(50, TASKBAR_Y + 19)
    vm.wait_screen(lambda s: s if s.pixel(30, 254 + 440) == ACCENT else None, "the start menu's accent strip")


def through_565(color):
    """COLOR as a 5:6:5 screen shows it: each channel cut to its field and
    its bits repeated downwards (as the kernel and QEMU's screendump read it)."""
    def channel(value, size):
        kept = value >> (8 - size) << (8 - size)
        return (kept | kept >> size | kept >> (2 * size)) & 0xFF
    r, g, b = (color >> 16) & 255, (color >> 8) & 255, color & 255
    return channel(r, 5) << 16 | channel(g, 6) << 8 | channel(b, 5)


# Standard VGA with 2 MiB has no 1024 x 768 x 32 mode: GRUB gives 16 bits.
@case(smp=1, timeout=90, qemu_args=["-vga", "none", "-device", "VGA,vgamem_mb=2"])
def desktop_on_16_bit_screen(vm):
    vm.wait_line("[FrameBuffer] 16 bpp: red 11:5, green 5:6, blue 0:5; pixels converted on output.")
    vm.wait_line("Framebuffer: 1024 x 768, pitch=2048 bayt | RAM birlestirme")
    vm.wait_line(LAST_LINE)
    screen = vm.wait_screen(lambda s: s if s.pixel(WIDTH - 126, HEIGHT - 35) == through_565(MID)
                            and s.has_text(40, TASKBAR_Y + 11, "Baslat", through_565(TEXT)) else None,
                            "the desktop's first picture in 16 bits")
    for x, y in ((500, 300), (900, 100), (200, 600)):
        expect(screen.pixel(x, y) == through_565(BACKGROUND), f"background at ({x}, {y}) is {screen.pixel(x, y):06X}")
    expect(screen.pixel(500, TASKBAR_Y + 20) == through_565(FACE), "taskbar face")
    expect(screen.has_text(16, 64, "DIDED", WHITE), "the monogram's label")


@case(smp=1, timeout=60, qemu_args=["-vga", "none"])
def no_frame_buffer_stops_with_reason(vm):
    found = vm.wait_serial(re.compile(r"DIDED baslatilamadi: Grafik ekran yok: (?P<rest>.*)"))
    expect("framebuffer" in found["rest"], f"serial line: {found['rest']}")
    vm.wait_serial("DIDED 15, 16, 24 veya 32 bit RGB grafik kipi ister (1024 x 768 x 32).")
    vm.wait_line(re.compile(r"\[DIDED boot\] Grafik ekran yok: .*"))
    # Stopped before paging: nothing after it, and the machine stays on (halted).
    log = vm.log.lines()
    expect(not any(l.startswith("Sayfalama:") for l in log), "paging came up after the stop")
    expect(vm.alive(), "QEMU ended instead of halting")


@case(smp=1, mem=16, timeout=60)
def too_little_memory_stops_with_reason(vm):
    line = re.compile(r"DIDED baslatilamadi: Bellek yetersiz: bu makinede (?P<have>\d+) MiB var, "
                      r"1024 x 768 ekran icin en az (?P<need>\d+) MiB gerekli\.")
    found = vm.wait_serial(line)
    expect(int(found["have"]) < int(found["need"]), f"{found['have']} MiB reported as too little of {found['need']}")
    expect(int(found["need"]) == 27, f"the minimum at 1024 x 768 is {found['need']} MiB")
    screen = vm.wait_screen(lambda s: s if s.has_text(16, 24, "DIDED baslatilamadi", WHITE) else None,
                            "the stop screen")
    expect(screen.pixel(1000, 700) == STOP_BACKGROUND, "stop screen background")
    message = f"Bellek yetersiz: bu makinede {found['have']} MiB var,"
    expect(screen.has_text(16, 60, message, STOP_TEXT), "the reason on the screen")
    expect(not any(l.startswith("Sayfalama:") for l in vm.log.lines()), "paging came up after the stop")
    expect(vm.alive(), "QEMU ended instead of halting")


# Without ACPI tables there is no processor list and no power-off: the log
# says so, and the machine runs on its bootstrap processor.
@case(smp=2, timeout=60, qemu_args=["-machine", "acpi=off"])
def without_acpi_the_log_says_why_one_processor(vm):
    vm.wait_line("[SMP] ACPI MADT bulunamadi: yalniz acilis islemcisi kullanilir.")
    vm.wait_line("Islemci topolojisi: 1 etkin islemci | ACPI MADT: yok | LAPIC: yok")
    vm.wait_line("[ACPI] Kapatma yok: RSDP veya RSDT bulunamadi.")
    vm.wait_line("ACPI sistem kapatma: desteklenmiyor")
    vm.wait_line("SMP: 1 islemci etkin | Round Robin, 100 Hz")
    vm.wait_line(LAST_LINE)


# -m 28 is the least that brings the desktop and its terminal up at
# 1024 x 768; the start wallpaper needs a few MiB more.
@case(smp=1, mem=28, disk="default", timeout=90)
def desktop_says_memory_keeps_out_the_wallpaper(vm):
    vm.wait_line("[Masaustu] Duvar kagidi gosterilmiyor: /home/landscape.png (bellek yetersiz)")
    screen = desktop_picture(vm)
    notice = "Bellek yetersiz: duvar kagidi yuklenemedi"
    screen = vm.wait_screen(lambda s: s if s.has_text(16, TASKBAR_Y - 24, notice, WHITE) else None,
                            "the notice above the taskbar")
    expect(screen.pixel(900, 100) == BACKGROUND, "no wallpaper behind the notice")


if __name__ == "__main__":
    main()
