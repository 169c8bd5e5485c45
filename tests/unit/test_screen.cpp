// The kernel's screens: loading screen geometry and progress, the system
// console's wrapping and clearing, and the panic screen. Each check compares
// the "hardware" pixels with a picture painted here from the expected layout.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/kernel_log.h"
#include "core/panic.h"
#include "core/screen.h"
#include "fake_fb_env.h"
#include "graphics/font.h"
#include "graphics/frame_buffer.h"
#include "memory/vmm.h"

namespace {

using device::FrameBuffer;

constexpr uint32_t STARTUP = 0xFF1E1E1E;

constexpr uint32_t LOADER_BACKGROUND = 0xFF06110B;
constexpr uint32_t LOADER_PANEL = 0xFF0D1D13;
constexpr uint32_t LOADER_BORDER = 0xFF31583A;
constexpr uint32_t LOADER_TRACK = 0xFF192D1F;
constexpr uint32_t LOADER_ACCENT = 0xFF9DE85B;
constexpr uint32_t LOADER_TEXT = 0xFFE8F2E3;
constexpr uint32_t LOADER_MUTED = 0xFF9CAE9A;

constexpr uint32_t CONSOLE_BACKGROUND = 0xFF101820;
constexpr uint32_t CONSOLE_TEXT = 0xFFC0FFC0;

constexpr uint32_t PANIC_BACKGROUND = 0xFF300000;
constexpr uint32_t PANIC_TEXT = 0xFFFFFFFF;
constexpr uint32_t PANIC_SUBTITLE = 0xFFFFCCCC;

// A frame buffer over a host screen, initialised.
struct Rig {
    Rig(uint32_t width, uint32_t height) : screen(width, height) {
        fake::reset_fb_env();
        fb = std::make_unique<FrameBuffer>(&screen.info);
        mem::Vmm vmm;
        fb->initialize(vmm);
    }
    fake::HostScreen screen;
    std::unique_ptr<FrameBuffer> fb;
};

bool glyph_bit(char ch, uint32_t row, uint32_t column) {
    const unsigned char* glyph = device::font8x16 + static_cast<unsigned char>(ch) * 16;
    return (glyph[row] >> (7 - column)) & 1;
}

// The picture a screen should show.
class Canvas {
public:
    Canvas(uint32_t width, uint32_t height, uint32_t colour)
        : width(width), height(height), pixels(width * height, colour) {}

    void fill(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t colour) {
        for (uint32_t row = y; row < y + h && row < height; ++row)
            for (uint32_t column = x; column < x + w && column < width; ++column)
                pixels[row * width + column] = colour;
    }
    void text(uint32_t x, uint32_t y, const std::string& text, uint32_t colour, uint32_t scale = 1) {
        for (size_t i = 0; i < text.size(); ++i)
            for (uint32_t r = 0; r < 16 * scale; ++r)
                for (uint32_t c = 0; c < 8 * scale; ++c) {
                    uint32_t px = x + i * 8 * scale + c, py = y + r;
                    if (px < width && py < height && glyph_bit(text[i], r / scale, c / scale))
                        pixels[py * width + px] = colour;
                }
    }
    // "" when the hardware shows exactly this picture, else the first few
    // differences.
    std::string differences(fake::HostScreen& screen) const {
        std::ostringstream out;
        unsigned shown = 0, total = 0;
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x) {
                uint32_t have = screen.hardware(x, y), want = pixels[y * width + x];
                if (have == want) continue;
                if (shown++ < 8)
                    out << "(" << std::dec << x << ", " << y << ") is 0x" << std::hex << have << ", want 0x"
                        << want << "\n";
                ++total;
            }
        if (total != 0) out << std::dec << total << " pixels differ\n";
        return out.str();
    }

private:
    uint32_t width, height;
    std::vector<uint32_t> pixels;
};

// The loading screen as laid out for a panel at (X, Y) of width W.
struct LoaderPicture {
    LoaderPicture(uint32_t screen_width, uint32_t screen_height, uint32_t X, uint32_t Y, uint32_t W,
                  uint32_t caption_x)
        : canvas(screen_width, screen_height, LOADER_BACKGROUND), X(X), Y(Y), W(W) {
        canvas.fill(X, Y, W, 224, LOADER_PANEL);
        canvas.fill(X, Y, W, 2, LOADER_BORDER);
        canvas.fill(X, Y + 222, W, 2, LOADER_BORDER);
        canvas.fill(X, Y, 2, 224, LOADER_BORDER);
        canvas.fill(X + W - 2, Y, 2, 224, LOADER_BORDER);
        canvas.fill(X + 28, Y + 28, 48, 48, LOADER_BORDER);
        canvas.fill(X + 32, Y + 32, 40, 40, LOADER_BACKGROUND);
        canvas.text(X + 42, Y + 36, "D", LOADER_TEXT, 2);
        canvas.fill(X + 64, Y + 62, 7, 7, LOADER_ACCENT);
        canvas.text(X + 92, Y + 32, "DIDED", LOADER_TEXT);
        canvas.text(X + 92, Y + 52, "SISTEM BASLATILIYOR", LOADER_MUTED);
        canvas.fill(X + 28, Y + 94, W - 56, 1, LOADER_BORDER);
        canvas.text(caption_x, Y + 112, "DIDED loading...", LOADER_ACCENT);
    }
    // The changing lines; `bar` is the number of accent pixels of the track.
    void progress(const std::string& message, uint32_t bar) {
        canvas.fill(X + 28, Y + 132, W - 56, 18, LOADER_PANEL);
        canvas.text(X + 32, Y + 132, message, LOADER_TEXT);
        canvas.fill(X + 32, Y + 158, W - 64, 14, LOADER_TRACK);
        canvas.fill(X + 32, Y + 158, bar, 14, LOADER_ACCENT);
        canvas.fill(X + 28, Y + 184, W - 56, 18, LOADER_PANEL);
    }
    void waiting() { canvas.text(X + 32, Y + 184, "Lutfen bekleyin", LOADER_MUTED); }
    void counts(const std::string& started, const std::string& total) {
        canvas.text(X + 32, Y + 184, "Islemciler:", LOADER_MUTED);
        canvas.text(X + 112, Y + 184, started, LOADER_TEXT);
        canvas.text(X + 128, Y + 184, "/", LOADER_MUTED);
        canvas.text(X + 144, Y + 184, total, LOADER_MUTED);
    }
    Canvas canvas;
    uint32_t X, Y, W;
};

// The loading screen keeps its geometry from its first drawing for the
// process's lifetime, so each geometry is checked in a fresh process: the
// body returns "" on success or a description of what differs.
#define EXPECT_IN_FRESH_PROCESS(body)                                            \
    do {                                                                         \
        GTEST_FLAG_SET(death_test_style, "threadsafe");                          \
        EXPECT_EXIT(                                                             \
            {                                                                    \
                std::string failure = body();                                    \
                std::fputs(failure.c_str(), stderr);                             \
                std::fflush(stderr);                                             \
                _exit(failure.empty() ? 0 : 1);                                  \
            },                                                                   \
            ::testing::ExitedWithCode(0), "");                                   \
    } while (0)

std::string step(const char* name, const std::string& differences) {
    return differences.empty() ? "" : std::string(name) + ":\n" + differences;
}

std::string loading_screen_1024x768() {
    Rig rig(1024, 768);
    LoaderPicture picture(1024, 768, 202, 272, 620, (1024 - 16 * 8) / 2);

    kernel::boot::show_loading_screen(*rig.fb, "Cekirdek hizmetleri hazirlaniyor...", 50, 0, 0);
    picture.progress("Cekirdek hizmetleri hazirlaniyor...", 278);
    picture.waiting();
    std::string failure = step("50 percent, waiting", picture.canvas.differences(rig.screen));
    if (rig.fb->is_frame_active()) failure += "frame left open\n";

    // Later calls redraw only the changing lines: a mark left in the
    // background layer far from them stays.
    rig.fb->select_process(1);
    rig.fb->draw_pixel(0, 0, 0xFFFF0000);
    kernel::boot::show_loading_screen(*rig.fb, "ZARUD", 250, 0, 0);
    if (rig.fb->get_pixel(0, 0) != 0xFFFF0000) failure += "static part drawn again\n";
    picture.progress("ZARUD", 556);
    picture.waiting();
    failure += step("above 100 percent", picture.canvas.differences(rig.screen));

    kernel::boot::show_smp_progress(3, 4, rig.fb.get());  // 3 * 66 / 4 + 24 = 73 percent
    picture.progress("SMP islemcileri baslatiliyor...", 556 * 73 / 100);
    picture.counts("3", "4");
    failure += step("3 of 4 processors", picture.canvas.differences(rig.screen));

    kernel::boot::show_loading_screen(*rig.fb, "Masaustu baslatiliyor...", 96, 12, 32);
    picture.progress("Masaustu baslatiliyor...", 556 * 96 / 100);
    picture.counts("12", "32");
    failure += step("12 of 32 processors", picture.canvas.differences(rig.screen));
    return failure;
}

TEST(LoadingScreen, On1024x768ThePanelIs620WideAt202x272AndTheBarFollowsProgress) {
    EXPECT_IN_FRESH_PROCESS(loading_screen_1024x768);
}

std::string loading_screen_640x480() {
    std::string failure;
    // Too narrow or too low: nothing drawn, and the geometry is not fixed.
    for (auto size : {std::pair<uint32_t, uint32_t>{239, 480}, {640, 159}}) {
        Rig small(size.first, size.second);
        kernel::boot::show_loading_screen(*small.fb, "x", 50, 0, 0);
        Canvas untouched(size.first, size.second, STARTUP);
        failure += step("small screen", untouched.differences(small.screen));
        small.fb->select_process(1);
        if (small.fb->get_pixel(0, 0) != STARTUP) failure += "small screen: background layer drawn\n";
    }

    Rig rig(640, 480);
    kernel::boot::show_loading_screen(*rig.fb, "Kullanici alani hazirlaniyor...", 50, 1, 4);
    LoaderPicture picture(640, 480, 16, 128, 608, (640 - 16 * 8) / 2);
    picture.progress("Kullanici alani hazirlaniyor...", 272);
    picture.counts("1", "4");
    failure += step("640 x 480", picture.canvas.differences(rig.screen));
    return failure;
}

TEST(LoadingScreen, On640x480ThePanelIs608WideAt16x128_TooSmallScreensGetNothing) {
    EXPECT_IN_FRESH_PROCESS(loading_screen_640x480);
}

// ---------------------------------------------------------------------------
// System console

// Replaces the whole log with `text`: carriage returns, which the console
// skips, push out everything older.
void set_log(const std::string& text) {
    for (unsigned long i = 0; i < lib::KERNEL_LOG_CAPACITY; ++i) lib::kernel_log_write_char('\r');
    for (char c : text) lib::kernel_log_write_char(c);
}

TEST(SystemConsole, LongLinesWrapAtTheRightEdge) {
    Rig rig(64, 78);  // 7 characters per line (x = 8 .. 56)
    set_log("ABCDEFGHIJ\nxy");
    kernel::boot::show_console(*rig.fb);
    Canvas picture(64, 78, CONSOLE_BACKGROUND);
    picture.text(8, 8, "ABCDEFG", CONSOLE_TEXT);
    picture.text(8, 26, "HIJ", CONSOLE_TEXT);
    picture.text(8, 44, "xy", CONSOLE_TEXT);
    EXPECT_EQ(picture.differences(rig.screen), "");
    EXPECT_FALSE(rig.fb->is_frame_active());
}

TEST(SystemConsole, AFullScreenIsClearedAndOnlyTheLinesAfterTheLastClearShow) {
    // Lines at y = 8, 26, 44, 62 fit on 78 rows exactly; the fifth clears the screen.
    struct {
        const char* log;
        std::vector<std::pair<uint32_t, std::string>> lines;  // y, text at x = 8
    } cases[] = {
        {"1\n2\r\n3\n4", {{8, "1"}, {26, "2"}, {44, "3"}, {62, "4"}}},  // just fits
        {"1\n2\r\n3\n4\n5", {{8, "5"}}},                  // a newline starts the fifth line
        {"A\nB\nC\nDDDDDDDDEE\nF", {{8, "DEE"}, {26, "F"}}},  // a wrap starts it
        {"1\n2\n3\n4\n5\n6\n7\n8\n9\nX", {{8, "9"}, {26, "X"}}},  // cleared twice
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.log);
        Rig rig(64, 78);
        set_log(test.log);
        kernel::boot::show_console(*rig.fb);
        Canvas picture(64, 78, CONSOLE_BACKGROUND);
        for (const auto& line : test.lines) picture.text(8, line.first, line.second, CONSOLE_TEXT);
        EXPECT_EQ(picture.differences(rig.screen), "");
    }
}

// ---------------------------------------------------------------------------
// Panic screen

TEST(PanicScreen, WithoutARegisteredFrameBufferNothingIsDrawn) {
    Rig rig(320, 120);
    kernel::set_panic_framebuffer(nullptr);
    ASSERT_TRUE(rig.fb->begin_frame());
    kernel_panic_screen("boom");
    EXPECT_TRUE(rig.fb->is_frame_active()) << "the frame was touched";
    rig.fb->abort_frame();
    EXPECT_EQ(Canvas(320, 120, STARTUP).differences(rig.screen), "");
}

TEST(PanicScreen, DrawsStraightToTheScreenAndDiscardsTheOpenFrame) {
    struct {
        const char* message;
        const char* shown;
    } cases[] = {{"Paged Error", "Paged Error"}, {nullptr, "Unknown error"}};
    for (const auto& test : cases) {
        SCOPED_TRACE(test.shown);
        Rig rig(320, 120);
        kernel::set_panic_framebuffer(rig.fb.get());
        rig.fb->select_process(1);
        ASSERT_TRUE(rig.fb->begin_frame());
        rig.fb->set_clip(0, 0, 10, 10);
        rig.fb->clear(LOADER_ACCENT);  // half-built frame, never to be shown
        kernel_panic_screen(test.message);
        EXPECT_FALSE(rig.fb->is_frame_active());
        Canvas picture(320, 120, PANIC_BACKGROUND);
        picture.text(16, 24, "DIDED KERNEL PANIC", PANIC_TEXT);
        picture.text(16, 54, "System halted:", PANIC_SUBTITLE);
        picture.text(16, 80, test.shown, PANIC_TEXT);
        EXPECT_EQ(picture.differences(rig.screen), "");
        kernel::set_panic_framebuffer(nullptr);
    }
}

TEST(StopScreen, ClearsTheScreenAndShowsTheTitleAndEachLineOfTheReason) {
    Rig rig(400, 120);
    rig.fb->select_process(1);  // whatever target was chosen, the screen itself is drawn
    kernel::boot::show_stop_screen(*rig.fb, "Bellek yetersiz\nikinci satir");
    Canvas picture(400, 120, 0xFF101820);
    picture.text(16, 24, "DIDED baslatilamadi", 0xFFFFFFFF);
    picture.text(16, 60, "Bellek yetersiz", 0xFFFFD27F);
    picture.text(16, 78, "ikinci satir", 0xFFFFD27F);
    EXPECT_EQ(picture.differences(rig.screen), "");
}

TEST(StopScreen, TextScreenShowsTheReasonSplitAtNewlinesAndWrappedAt80Columns) {
    const std::string long_line(85, 'x');
    struct Case {
        const char* name;
        std::string message;
        std::vector<std::pair<unsigned, std::string>> rows;  // row, text from column 0
    };
    const Case cases[] = {
        {"two lines", "Grafik ekran yok\nikinci", {{2, "Grafik ekran yok"}, {3, "ikinci"}}},
        {"wrapped", long_line, {{2, std::string(80, 'x')}, {3, "xxxxx"}}},
        {"past the last row", std::string(30, '\n') + "gone", {}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        std::vector<unsigned short> cells(80 * 25, 0xFFFF);
        kernel::boot::show_text_screen(cells.data(), test.message.c_str());
        std::vector<std::string> want(25, std::string(80, ' '));
        want[0].replace(0, 19, "DIDED baslatilamadi");
        for (const auto& [row, text] : test.rows) want[row].replace(0, text.size(), text);
        for (unsigned row = 0; row < 25; ++row)
            for (unsigned column = 0; column < 80; ++column) {
                const unsigned short cell = cells[row * 80 + column];
                ASSERT_EQ(static_cast<char>(cell & 0xFF), want[row][column]) << row << "," << column;
                ASSERT_EQ(cell >> 8, row == 0 && column < 19 ? 0x0F : 0x07) << row << "," << column;
            }
    }
}

TEST(PanicScreen, APanicBeforeTheFrameBufferExistsStillLogsAndHalts) {
    kernel::set_panic_framebuffer(nullptr);
    EXPECT_EXIT(lib::panic("early failure"), ::testing::ExitedWithCode(86), "\\[kernel::panic\\]=early failure");
}

}  // namespace
