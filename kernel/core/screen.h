// The kernel's own screens: the boot loading screen with its progress bar,
// the system console that shows the tail of the kernel log once the desktop
// has ended, the red panic screen, and the stop screen of a machine the
// system cannot run on (drawn on the frame buffer, or on the VGA text screen
// when there is no frame buffer).
//
// None of these takes a lock: they run on the bootstrap processor during
// bring-up and after the desktop, and the panic screen with interrupts off.
#pragma once

namespace graphics {
class FrameBuffer;
}

namespace kernel::boot {

// Draws the loading screen into the window background layer (inside a frame
// when one can be opened): the panel and logo the first time, then on every
// call the message, the progress bar (percent limited to 100) and either
// "Islemciler: started/total" or, with total 0, "Lutfen bekleyin". Screens
// 239 pixels wide or less, or 159 high or less, get nothing.
void show_loading_screen(graphics::FrameBuffer& framebuffer, const char* message,
                         unsigned long percent, unsigned long started, unsigned long total);

// Processor start-up progress callback: the loading screen with
// "SMP islemcileri baslatiliyor..." at started * 66 / max(total, 1) + 24 percent.
// `framebuffer` is the graphics::FrameBuffer; null draws nothing.
void show_smp_progress(unsigned long started, unsigned long total, void* framebuffer);

// Draws the newest part of the kernel log once, as plain text wrapped at the
// right edge; when the screen is full it is cleared and drawing restarts at
// the top. No scrolling, no input.
void show_console(graphics::FrameBuffer& framebuffer);

// The stop screen: the whole screen cleared, "DIDED baslatilamadi" and below
// it `message` (lines split at "\n"). Draws straight onto the screen (target
// 0), so it works on a frame buffer without RAM buffers.
void show_stop_screen(graphics::FrameBuffer& framebuffer, const char* message);

// Writes `message` onto an 80 x 25 VGA text screen whose cells start at
// `cells` (0xB8000 on a PC): every cell cleared, the title on row 0 and the
// message from row 2, split at "\n" and wrapped at 80 columns; the rows past
// 25 are dropped. Light grey on black, the title white.
void show_text_screen(volatile unsigned short* cells, const char* message);

}  // namespace kernel::boot

namespace kernel {

// Registers the frame buffer the panic screen draws on (null: none).
void set_panic_framebuffer(graphics::FrameBuffer* framebuffer);

}  // namespace kernel

// Draws the panic screen straight onto the screen (any open frame is
// discarded): the title, "System halted:" and the message ("Unknown error"
// when null). Does nothing while no frame buffer is registered.
extern "C" void kernel_panic_screen(const char* message);
