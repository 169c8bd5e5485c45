// The boot loading screen, the system console and the panic screen, drawn
// with the frame buffer's primitives. Text uses the 8x16 font, 8 pixels per
// character.
#include "core/screen.h"

#include "lib/convert.h"
#include "lib/kernel_log.h"
#include "lib/mem.h"
#include "graphics/frame_buffer.h"

namespace kernel::boot {

namespace {

constexpr uint32_t LOADER_BACKGROUND = 0xFF06110B;
constexpr uint32_t LOADER_PANEL = 0xFF0D1D13;
constexpr uint32_t LOADER_BORDER = 0xFF31583A;
constexpr uint32_t LOADER_TRACK = 0xFF192D1F;
constexpr uint32_t LOADER_ACCENT = 0xFF9DE85B;
constexpr uint32_t LOADER_TEXT = 0xFFE8F2E3;
constexpr uint32_t LOADER_MUTED = 0xFF9CAE9A;

constexpr uint32_t CONSOLE_BACKGROUND = 0xFF101820;
constexpr uint32_t CONSOLE_TEXT = 0xFFC0FFC0;

// Together with the height limit this guards the layout arithmetic: at 240 pixels the panel is 208
// wide and its bar 144, so the unsigned subtractions from the width cannot wrap.
constexpr uint32_t LOADER_MIN_WIDTH = 240;   // narrower screens get no loading screen
constexpr uint32_t LOADER_MIN_HEIGHT = 160;  // lower screens neither
constexpr uint32_t LOADER_PANEL_HEIGHT = 224;
constexpr uint32_t LOADER_WIDE_SCREEN = 700;
constexpr uint32_t LOADER_WIDE_PANEL = 620;

constexpr uint32_t CHAR_WIDTH = 8;
constexpr uint32_t CHAR_HEIGHT = 16;
constexpr uint32_t CONSOLE_MARGIN = 8;
constexpr uint32_t CONSOLE_LINE = 18;
// Includes the terminating NUL, so the console shows at most the newest 4095 log bytes.
constexpr unsigned long CONSOLE_SNAPSHOT = 4096;

const char SMP_MESSAGE[] = "SMP islemcileri baslatiliyor...";
const char SYSTEM_NAME[] = "DIDED";

// Loading-screen state, fixed when the static part is first drawn.
bool loader_drawn = false;
uint32_t loader_x = 0;
uint32_t loader_y = 0;
uint32_t loader_width = 0;

// Fills single pixels; the right and bottom edges are limited to the screen.
void fill_rectangle(graphics::FrameBuffer& framebuffer, uint32_t x, uint32_t y, uint32_t width,
                    uint32_t height, uint32_t colour) {
    const uint32_t screen_width = framebuffer.get_width();
    const uint32_t screen_height = framebuffer.get_height();
    // Must come before the subtractions below, which would wrap for a corner beyond the screen.
    if (x >= screen_width || y >= screen_height) return;
    // Compares against the room left instead of testing x + width, which could overflow. On a
    // 1024-pixel screen, x = 1000 with width 100 leaves 24, so the edge becomes 1024.
    const uint32_t right = width > screen_width - x ? screen_width : x + width;
    const uint32_t bottom = height > screen_height - y ? screen_height : y + height;
    for (uint32_t row = y; row < bottom; ++row)
        for (uint32_t column = x; column < right; ++column) framebuffer.draw_pixel(column, row, colour);
}

// Text centred on the whole screen width, or from x = 0 when it is too wide.
void draw_centered(graphics::FrameBuffer& framebuffer, uint32_t y, const char* text, uint32_t colour) {
    const uint64_t text_width = static_cast<uint64_t>(strlen(text)) * CHAR_WIDTH;
    const uint32_t screen_width = framebuffer.get_width();
    // The 16 characters of "DIDED loading..." take 128 pixels, so on a 1024-pixel screen they
    // start at x = 448.
    const uint32_t x =
        text_width >= screen_width ? 0 : static_cast<uint32_t>((screen_width - text_width) / 2);
    framebuffer.draw_string(x, y, text, colour);
}

// An unsigned value in decimal, one character every 8 pixels from x.
void draw_number(graphics::FrameBuffer& framebuffer, uint32_t x, uint32_t y, unsigned long value,
                 uint32_t colour) {
    // Room for the ten digits of the largest 32-bit value and the NUL.
    char digits[12];
    lib::unsigned_itoa(static_cast<unsigned int>(value), digits, 10);
    for (uint32_t i = 0; digits[i] != '\0'; ++i)
        framebuffer.draw_char(x + i * CHAR_WIDTH, y, digits[i], colour);
}

// A rectangle relative to the panel's top-left corner.
void fill_panel(graphics::FrameBuffer& framebuffer, uint32_t x, uint32_t y, uint32_t width,
                uint32_t height, uint32_t colour) {
    // Relies on the origin set by draw_loader_frame; before that, the offsets would count from the
    // screen's corner.
    fill_rectangle(framebuffer, loader_x + x, loader_y + y, width, height, colour);
}

void draw_panel_text(graphics::FrameBuffer& framebuffer, uint32_t x, uint32_t y, const char* text,
                     uint32_t colour) {
    framebuffer.draw_string(loader_x + x, loader_y + y, text, colour);
}

// The parts that never change: background, panel, border, logo, titles,
// separator, the centred caption and the empty track.
void draw_loader_frame(graphics::FrameBuffer& framebuffer) {
    const uint32_t screen_width = framebuffer.get_width();
    const uint32_t screen_height = framebuffer.get_height();
    // A 1024-pixel screen gets a 620-pixel panel at x = 202; a 640-pixel one gets 608 at x = 16.
    // The origin and width must be stored before the first fill_panel call, which reads them.
    loader_width = screen_width > LOADER_WIDE_SCREEN ? LOADER_WIDE_PANEL : screen_width - 32;
    loader_x = (screen_width - loader_width) / 2;
    // A screen lower than the panel shows its upper part from the top row.
    loader_y = screen_height >= LOADER_PANEL_HEIGHT ? (screen_height - LOADER_PANEL_HEIGHT) / 2 : 0;
    const uint32_t w = loader_width;
    const uint32_t h = LOADER_PANEL_HEIGHT;

    framebuffer.clear(LOADER_BACKGROUND);
    fill_panel(framebuffer, 0, 0, w, h, LOADER_PANEL);

    // The border lies inside the panel's area, so it has to follow the panel fill.
    fill_panel(framebuffer, 0, 0, w, 2, LOADER_BORDER);
    fill_panel(framebuffer, 0, h - 2, w, 2, LOADER_BORDER);
    fill_panel(framebuffer, 0, 0, 2, h, LOADER_BORDER);
    fill_panel(framebuffer, w - 2, 0, 2, h, LOADER_BORDER);

    // The 40-pixel square drawn over this 48-pixel one leaves a frame 4 pixels thick.
    fill_panel(framebuffer, 28, 28, 48, 48, LOADER_BORDER);
    fill_panel(framebuffer, 32, 32, 40, 40, LOADER_BACKGROUND);
    framebuffer.draw_char_scaled(loader_x + 42, loader_y + 36, SYSTEM_NAME[0], LOADER_TEXT, 2);
    fill_panel(framebuffer, 64, 62, 7, 7, LOADER_ACCENT);

    draw_panel_text(framebuffer, 92, 32, SYSTEM_NAME, LOADER_TEXT);
    draw_panel_text(framebuffer, 92, 52, "SISTEM BASLATILIYOR", LOADER_MUTED);

    fill_panel(framebuffer, 28, 94, w - 56, 1, LOADER_BORDER);
    // draw_centered takes screen coordinates, so the panel's top is added here; horizontally the
    // panel shares the screen's centre.
    draw_centered(framebuffer, loader_y + 112, "DIDED loading...", LOADER_ACCENT);
    fill_panel(framebuffer, 32, 158, w - 64, 14, LOADER_TRACK);
    // Later calls repaint just the message, bar and status strips with the stored geometry.
    // Nothing here clears the flag, so a screen wiped in between would not get its frame back.
    loader_drawn = true;
}

}  // namespace

void show_loading_screen(graphics::FrameBuffer& framebuffer, const char* message,
                         unsigned long percent, unsigned long started, unsigned long total) {
    if (framebuffer.get_width() < LOADER_MIN_WIDTH || framebuffer.get_height() < LOADER_MIN_HEIGHT)
        return;

    framebuffer.select_process(1);
    // The result decides whether end_frame is called below, so a frame this call did not open is
    // not closed by it.
    const bool opened = framebuffer.begin_frame();
    framebuffer.reset_clip();

    if (!loader_drawn) draw_loader_frame(framebuffer);
    const uint32_t w = loader_width;

    // Wipes the previous message first; otherwise a shorter text would leave the tail of a longer
    // one visible. The 18 rows cover the 16-pixel font.
    fill_panel(framebuffer, 28, 132, w - 56, 18, LOADER_PANEL);
    draw_panel_text(framebuffer, 32, 132, message, LOADER_TEXT);

    // Keeps the filled part within the track.
    const unsigned long limited = percent > 100 ? 100 : percent;
    // Repainting the whole track lets the bar shrink as well as grow.
    fill_panel(framebuffer, 32, 158, w - 64, 14, LOADER_TRACK);
    // Multiplies before dividing to keep the fraction: a 620-pixel panel has a 556-pixel track,
    // and 24 percent fills 133 pixels of it.
    fill_panel(framebuffer, 32, 158, static_cast<uint32_t>((w - 64) * limited / 100), 14, LOADER_ACCENT);

    fill_panel(framebuffer, 28, 184, w - 56, 18, LOADER_PANEL);
    // A zero total means there are no processor counts to show, as in the early steps of
    // kernel_main.
    if (total != 0) {
        draw_panel_text(framebuffer, 32, 184, "Islemciler:", LOADER_MUTED);
        draw_number(framebuffer, loader_x + 112, loader_y + 184, started, LOADER_TEXT);
        framebuffer.draw_char(loader_x + 128, loader_y + 184, '/', LOADER_MUTED);
        draw_number(framebuffer, loader_x + 144, loader_y + 184, total, LOADER_MUTED);
    } else {
        draw_panel_text(framebuffer, 32, 184, "Lutfen bekleyin", LOADER_MUTED);
    }

    if (opened) framebuffer.end_frame();
}

// The untyped last parameter carries the frame buffer that kernel_main passes to smp::initialize
// along with this callback.
void show_smp_progress(unsigned long started, unsigned long total, void* framebuffer) {
    if (framebuffer == nullptr) return;
    // Avoids a division by zero when the total is 0.
    const unsigned long divisor = total > 1 ? total : 1;
    // Maps processor start-up onto 24 to 90 percent: 2 of 4 gives 132 / 4 + 24 = 57, and 4 of 4
    // gives 90, below the 96 that kernel_main shows next.
    show_loading_screen(*static_cast<graphics::FrameBuffer*>(framebuffer), SMP_MESSAGE,
                        started * 66 / divisor + 24, started, total);
}

void show_console(graphics::FrameBuffer& framebuffer) {
    char snapshot[CONSOLE_SNAPSHOT];
    // Drawing works from this copy, so interrupts are off just while the log is copied, not for
    // the whole redraw.
    const unsigned long length = lib::kernel_log_snapshot(snapshot, sizeof snapshot);

    framebuffer.select_process(1);
    framebuffer.begin_frame();
    framebuffer.clear(CONSOLE_BACKGROUND);

    const uint32_t screen_width = framebuffer.get_width();
    const uint32_t screen_height = framebuffer.get_height();
    uint32_t x = CONSOLE_MARGIN;
    uint32_t y = CONSOLE_MARGIN;
    for (unsigned long i = 0; i < length; ++i) {
        const char c = snapshot[i];
        if (c == '\r') continue;
        // A newline arriving exactly at the right edge advances one line, not two. At 1024 pixels
        // a line holds 127 characters, the last at x = 1016.
        if (c == '\n' || x + CHAR_WIDTH > screen_width) {
            x = CONSOLE_MARGIN;
            y += CONSOLE_LINE;
            // When the next line would not fit, the page is wiped and filling restarts at the top,
            // so the final screen holds the end of the log. A height of 768 gives 42 lines.
            if (y + CHAR_HEIGHT > screen_height) {
                framebuffer.clear(CONSOLE_BACKGROUND);
                y = CONSOLE_MARGIN;
            }
        }
        // A character that caused a wrap falls through and is drawn at the start of the new line.
        if (c == '\n') continue;
        framebuffer.draw_char(x, y, c, CONSOLE_TEXT);
        x += CHAR_WIDTH;
    }

    framebuffer.end_frame();
}

namespace {

constexpr uint32_t STOP_BACKGROUND = 0xFF101820;
constexpr uint32_t STOP_TITLE = 0xFFFFFFFF;
constexpr uint32_t STOP_TEXT = 0xFFFFD27F;
const char STOP_TITLE_TEXT[] = "DIDED baslatilamadi";

constexpr unsigned TEXT_COLUMNS = 80;
constexpr unsigned TEXT_ROWS = 25;
constexpr unsigned short TEXT_GREY = 0x0700;   // light grey on black
constexpr unsigned short TEXT_WHITE = 0x0F00;  // white on black

}  // namespace

void show_stop_screen(graphics::FrameBuffer& framebuffer, const char* message) {
    framebuffer.select_process(0);
    framebuffer.reset_clip();
    framebuffer.clear(STOP_BACKGROUND);
    framebuffer.draw_string(16, 24, STOP_TITLE_TEXT, STOP_TITLE);
    framebuffer.draw_string(16, 60, message != nullptr ? message : "", STOP_TEXT);
}

// The cells are volatile so that the writes are really made, although nothing here reads them
// back. The caller supplies room for 80 x 25 cells.
void show_text_screen(volatile unsigned short* cells, const char* message) {
    for (unsigned i = 0; i < TEXT_COLUMNS * TEXT_ROWS; ++i) cells[i] = TEXT_GREY | ' ';
    // The cast to unsigned char matters for bytes from 0x80 up: sign extension would set the high
    // bits and overwrite the colour half of the cell.
    for (unsigned i = 0; STOP_TITLE_TEXT[i] != '\0'; ++i)
        cells[i] = TEXT_WHITE | static_cast<unsigned char>(STOP_TITLE_TEXT[i]);
    // Row 0 holds the title and row 1 stays blank.
    unsigned row = 2;
    unsigned column = 0;
    // A null message leaves just the title, and text beyond the last row is dropped.
    for (const char* p = message; p != nullptr && *p != '\0' && row < TEXT_ROWS; ++p) {
        if (*p == '\n' || column == TEXT_COLUMNS) {
            ++row;
            column = 0;
            // The row check repeats here because the row has just advanced; without it the
            // character would be stored past the last cell.
            if (*p == '\n' || row >= TEXT_ROWS) continue;
        }
        cells[row * TEXT_COLUMNS + column++] = TEXT_GREY | static_cast<unsigned char>(*p);
    }
}

}  // namespace kernel::boot

namespace kernel {

namespace {
// The frame buffer of the panic screen; null until bring-up registers it.
graphics::FrameBuffer* panic_framebuffer = nullptr;

constexpr uint32_t PANIC_BACKGROUND = 0xFF300000;
constexpr uint32_t PANIC_TEXT = 0xFFFFFFFF;
constexpr uint32_t PANIC_SUBTITLE = 0xFFFFCCCC;
}  // namespace

// Keeps the pointer, so the object must outlive every possible panic; kernel_main passes a heap
// object that it does not delete. Null turns the panic screen off.
void set_panic_framebuffer(graphics::FrameBuffer* framebuffer) { panic_framebuffer = framebuffer; }

}  // namespace kernel

// Runs from lib::panic with interrupts already disabled. Without a registered frame buffer it
// returns, and the message still reaches the log.
extern "C" void kernel_panic_screen(const char* message) {
    graphics::FrameBuffer* framebuffer = kernel::panic_framebuffer;
    if (framebuffer == nullptr) return;
    // A panic can strike while a frame is open, so that frame is dropped before drawing starts.
    framebuffer->abort_frame();
    framebuffer->select_process(0);
    framebuffer->reset_clip();
    framebuffer->clear(kernel::PANIC_BACKGROUND);
    framebuffer->draw_string(16, 24, "DIDED KERNEL PANIC", kernel::PANIC_TEXT);
    framebuffer->draw_string(16, 54, "System halted:", kernel::PANIC_SUBTITLE);
    framebuffer->draw_string(16, 80, message != nullptr ? message : "Unknown error", kernel::PANIC_TEXT);
}
