// The kernel's screens: loading screen geometry and progress, the system
// console's wrapping and clearing, and the panic screen. The loading screen
// is read back from the "hardware" pixels (the panel's extent, its texts and
// their order, the lit part of the track); the console and panic screens are
// compared with the few lines of text they must show.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "lib/kernel_log.h"
#include "lib/panic.h"
#include "core/screen.h"
#include "fake_fb_env.h"
#include "graphics/font.h"
#include "graphics/frame_buffer.h"
#include "memory/vmm.h"

namespace {

using graphics::FrameBuffer;

// What a Rig's screen shows before anything is drawn. Tests that expect no drawing compare against
// it.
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
    // The fake environment is reset before the frame buffer is built, so nothing from an earlier
    // Rig in the same process carries over.
    Rig(uint32_t width, uint32_t height) : screen(width, height) {
        fake::reset_fb_env();
        fb = std::make_unique<FrameBuffer>(&screen.info);
        mem::Vmm vmm;
        fb->initialize(vmm);
    }
    // Must be declared before fb: the frame buffer was given the address of screen.info, and
    // members are destroyed in reverse order, so the screen outlives it.
    fake::HostScreen screen;
    std::unique_ptr<FrameBuffer> fb;
};

bool glyph_bit(char ch, uint32_t row, uint32_t column) {
    const unsigned char* glyph = graphics::font8x16 + static_cast<unsigned char>(ch) * 16;
    return (glyph[row] >> (7 - column)) & 1;
}

// The picture a screen should show.
class Canvas {
public:
    Canvas(uint32_t width, uint32_t height, uint32_t colour)
        : width(width), height(height), pixels(width * height, colour) {}

    // Parts beyond the right or bottom edge are cut off, so a layout can be painted without
    // checking first whether it fits.
    void fill(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t colour) {
        for (uint32_t row = y; row < y + h && row < height; ++row)
            for (uint32_t column = x; column < x + w && column < width; ++column)
                pixels[row * width + column] = colour;
    }
    // Sets just the pixels of the glyph and leaves the rest, so whatever was filled before stays
    // as the background and fills have to come first. With scale 2, r = 0 and r = 1 both give
    // glyph row 0, which doubles each dot.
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
                // Reads the screen memory itself and not a drawing layer, so something drawn but
                // not yet presented counts as a difference.
                uint32_t have = screen.hardware(x, y), want = pixels[y * width + x];
                if (have == want) continue;
                // Details stop after eight pixels, while total keeps counting. A shifted panel
                // would otherwise print many thousands of lines.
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

// ---- Reading the loading screen ----
//
// The checks below read what the screen shows (where the panel is, which
// texts appear where relative to each other, how much of the progress track
// is lit) instead of painting the expected layout again.

// Whether `text` in the font, in `colour`, has its top-left corner at (x, y):
// every set glyph pixel has the colour and no clear one has.
bool text_at(fake::HostScreen& screen, uint32_t x, uint32_t y, const std::string& text, uint32_t colour) {
    if (x + 8 * text.size() > screen.width || y + 16 > screen.height) return false;
    for (size_t i = 0; i < text.size(); ++i)
        for (uint32_t r = 0; r < 16; ++r)
            for (uint32_t c = 0; c < 8; ++c)
                if ((screen.hardware(x + i * 8 + c, y + r) == colour) != glyph_bit(text[i], r, c)) return false;
    return true;
}

struct Place {
    uint32_t x, y;
};

// Every place where `text` appears in `colour`.
std::vector<Place> find_text(fake::HostScreen& screen, const std::string& text, uint32_t colour) {
    std::vector<Place> found;
    for (uint32_t y = 0; y + 16 <= screen.height; ++y)
        for (uint32_t x = 0; x + 8 * text.size() <= screen.width; ++x)
            if (text_at(screen, x, y, text, colour)) found.push_back({x, y});
    return found;
}

// The one place of `text`, or a failure naming how often it appears.
testing::AssertionResult shown_once(fake::HostScreen& screen, const std::string& text, uint32_t colour,
                                    Place* place) {
    const std::vector<Place> found = find_text(screen, text, colour);
    if (found.size() != 1)
        return testing::AssertionFailure() << "\"" << text << "\" appears " << found.size() << " times";
    *place = found[0];
    return testing::AssertionSuccess();
}

// The smallest rectangle holding every pixel that is not `background`.
struct Box {
    uint32_t left, top, right, bottom;  // right and bottom exclusive
    bool operator==(const Box&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Box& box) {
    return out << "(" << box.left << ", " << box.top << ") .. (" << box.right << ", " << box.bottom << ")";
}
Box drawn_box(fake::HostScreen& screen, uint32_t background) {
    Box box{screen.width, screen.height, 0, 0};
    for (uint32_t y = 0; y < screen.height; ++y)
        for (uint32_t x = 0; x < screen.width; ++x)
            if (screen.hardware(x, y) != background) {
                box.left = std::min(box.left, x), box.top = std::min(box.top, y);
                box.right = std::max(box.right, x + 1), box.bottom = std::max(box.bottom, y + 1);
            }
    return box;
}

// The progress track: the widest horizontal run of accent-then-track
// pixels; `lit` is its accent part.
struct Track {
    uint32_t x, y, width, lit;
};
Track find_track(fake::HostScreen& screen) {
    Track best{0, 0, 0, 0};
    for (uint32_t y = 0; y < screen.height; ++y)
        for (uint32_t x = 0; x < screen.width;) {
            uint32_t end = x;
            while (end < screen.width && screen.hardware(end, y) == LOADER_ACCENT) ++end;
            const uint32_t lit = end - x;
            while (end < screen.width && screen.hardware(end, y) == LOADER_TRACK) ++end;
            if (end - x > best.width) best = {x, y, end - x, lit};
            x = end > x ? end : x + 1;
        }
    return best;
}

// What the loading screen shows, read from the hardware.
struct LoaderView {
    Box panel;
    Track track;
    Place title, subtitle, caption, message;
};

// Reads the screen; `message` must appear once in the text colour. Failures
// name what is missing.
std::string read_loader(fake::HostScreen& screen, const std::string& message, LoaderView* view) {
    std::ostringstream out;
    view->panel = drawn_box(screen, LOADER_BACKGROUND);
    view->track = find_track(screen);
    struct {
        const char* text;
        uint32_t colour;
        Place* place;
    } texts[] = {{"SISTEM BASLATILIYOR", LOADER_MUTED, &view->subtitle},
                 {"DIDED loading...", LOADER_ACCENT, &view->caption},
                 {message.c_str(), LOADER_TEXT, &view->message}};
    for (const auto& t : texts) {
        const testing::AssertionResult once = shown_once(screen, t.text, t.colour, t.place);
        if (!once) out << once.message() << "\n";
    }
    // The system's name, in the text colour, left of the subtitle's start.
    const std::vector<Place> titles = find_text(screen, "DIDED", LOADER_TEXT);
    if (titles.size() != 1) out << "the title \"DIDED\" appears " << titles.size() << " times\n";
    else view->title = titles[0];
    return out.str();
}

// The panel, its texts in their order from top to bottom, and the track lit
// to `percent` (capped at 100) of its width.
std::string check_loader(fake::HostScreen& screen, const Box& panel, const std::string& message,
                         unsigned percent) {
    LoaderView view{};
    std::string failure = read_loader(screen, message, &view);
    if (!failure.empty()) return failure;
    std::ostringstream out;
    if (!(view.panel == panel)) out << "panel at " << view.panel << ", want " << panel << "\n";
    const uint32_t middle = (screen.width - 16 * 8) / 2;
    if (view.caption.x != middle) out << "caption at x " << view.caption.x << ", not centred at " << middle << "\n";
    if (!(view.title.y < view.subtitle.y && view.subtitle.y < view.caption.y && view.caption.y < view.message.y &&
          view.message.y + 16 <= view.track.y))
        out << "texts out of order: title y " << view.title.y << ", subtitle " << view.subtitle.y << ", caption "
            << view.caption.y << ", message " << view.message.y << ", track " << view.track.y << "\n";
    if (view.title.x != view.subtitle.x) out << "title and subtitle not aligned\n";
    const bool inside = view.track.x > panel.left && view.track.x + view.track.width < panel.right &&
                        view.track.y > panel.top && view.track.y < panel.bottom;
    if (!inside) out << "track outside the panel\n";
    // The track is centred in the panel, 32 pixels from each side.
    if (view.track.width != panel.right - panel.left - 64) out << "track " << view.track.width << " wide\n";
    const uint32_t lit = view.track.width * std::min(percent, 100u) / 100;
    if (view.track.lit != lit) out << "track lit " << view.track.lit << " pixels, want " << lit << "\n";
    return out.str();
}

// The count line under the track: "Islemciler:" and started/total read left
// to right on one row, or "Lutfen bekleyin" when there are no counts. (The
// started count is drawn over the label's colon, so the label is looked for
// without it.)
std::string check_counts(fake::HostScreen& screen, const std::string& started, const std::string& total) {
    std::ostringstream out;
    const Track track = find_track(screen);
    Place label{}, waiting{};
    if (started.empty()) {
        if (!shown_once(screen, "Lutfen bekleyin", LOADER_MUTED, &waiting)) return "no \"Lutfen bekleyin\"\n";
        if (waiting.y <= track.y) out << "\"Lutfen bekleyin\" above the track\n";
        if (!find_text(screen, "Islemciler", LOADER_MUTED).empty()) out << "counts shown while waiting\n";
        return out.str();
    }
    if (!shown_once(screen, "Islemciler", LOADER_MUTED, &label)) return "no \"Islemciler\"\n";
    if (label.y <= track.y) out << "the count line is above the track\n";
    if (!find_text(screen, "Lutfen bekleyin", LOADER_MUTED).empty()) out << "waiting text beside the counts\n";
    // After the label: the started count, '/', the total, on the label's row.
    bool found = false;
    for (uint32_t x = label.x + 10 * 8; x + 8 < screen.width && !found; ++x) {
        if (!text_at(screen, x, label.y, started, LOADER_TEXT)) continue;
        for (uint32_t slash = x + 8 * started.size(); slash < x + 8 * started.size() + 24 && !found; ++slash)
            if (text_at(screen, slash, label.y, "/", LOADER_MUTED))
                for (uint32_t t = slash + 8; t < slash + 24 && !found; ++t)
                    found = text_at(screen, t, label.y, total, LOADER_MUTED);
    }
    if (!found) out << "no \"" << started << " / " << total << "\" after the label\n";
    return out.str();
}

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

// Puts a label on a failure but keeps an empty result empty, so results can simply be appended and
// an empty total still means success.
std::string step(const char* name, const std::string& differences) {
    return differences.empty() ? "" : std::string(name) + ":\n" + differences;
}

std::string loading_screen_1024x768() {
    Rig rig(1024, 768);
    const Box panel{202, 272, 202 + 620, 272 + 224};

    kernel::boot::show_loading_screen(*rig.fb, "Cekirdek hizmetleri hazirlaniyor...", 50, 0, 0);
    std::string failure = step("50 percent, waiting",
                               check_loader(rig.screen, panel, "Cekirdek hizmetleri hazirlaniyor...", 50) +
                                   check_counts(rig.screen, "", ""));
    if (rig.fb->is_frame_active()) failure += "frame left open\n";

    // Later calls redraw only the changing lines: a mark left in the
    // background layer far from them stays.
    rig.fb->select_process(1);
    rig.fb->draw_pixel(0, 0, 0xFFFF0000);
    kernel::boot::show_loading_screen(*rig.fb, "ZARUD", 250, 0, 0);
    if (rig.fb->get_pixel(0, 0) != 0xFFFF0000) failure += "static part drawn again\n";
    rig.fb->draw_pixel(0, 0, LOADER_BACKGROUND);
    kernel::boot::show_loading_screen(*rig.fb, "ZARUD", 250, 0, 0);
    failure += step("above 100 percent", check_loader(rig.screen, panel, "ZARUD", 250));
    if (!find_text(rig.screen, "Cekirdek hizmetleri hazirlaniyor...", LOADER_TEXT).empty())
        failure += "the old message is still shown\n";

    kernel::boot::show_smp_progress(3, 4, rig.fb.get());  // 3 * 66 / 4 + 24 = 73 percent
    failure += step("3 of 4 processors", check_loader(rig.screen, panel, "SMP islemcileri baslatiliyor...", 73) +
                                             check_counts(rig.screen, "3", "4"));

    kernel::boot::show_loading_screen(*rig.fb, "Masaustu baslatiliyor...", 96, 12, 32);
    failure += step("12 of 32 processors", check_loader(rig.screen, panel, "Masaustu baslatiliyor...", 96) +
                                               check_counts(rig.screen, "12", "32"));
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
        if (!(drawn_box(small.screen, STARTUP) == Box{size.first, size.second, 0, 0}))
            failure += "small screen: something drawn\n";
        small.fb->select_process(1);
        if (small.fb->get_pixel(0, 0) != STARTUP) failure += "small screen: background layer drawn\n";
    }

    Rig rig(640, 480);
    kernel::boot::show_loading_screen(*rig.fb, "Kullanici alani hazirlaniyor...", 50, 1, 4);
    failure += step("640 x 480", check_loader(rig.screen, Box{16, 128, 16 + 608, 128 + 224},
                                              "Kullanici alani hazirlaniyor...", 50) +
                                     check_counts(rig.screen, "1", "4"));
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
    // Writes one full capacity, so not a character of an earlier test remains. The text must be
    // shorter than the capacity to be kept whole.
    for (unsigned long i = 0; i < lib::KERNEL_LOG_CAPACITY; ++i) lib::kernel_log_write_char('\r');
    for (char c : text) lib::kernel_log_write_char(c);
}

TEST(SystemConsole, LongLinesWrapAtTheRightEdge) {
    // Characters start at x = 8, 16 and so on up to 48, and the seventh ends at 56. An eighth
    // would reach 64, the very edge, and goes to the next line instead.
    Rig rig(64, 78);  // 7 characters per line (x = 8 .. 56)
    set_log("ABCDEFGHIJ\nxy");
    kernel::boot::show_console(*rig.fb);
    Canvas picture(64, 78, CONSOLE_BACKGROUND);
    picture.text(8, 8, "ABCDEFG", CONSOLE_TEXT);
    // The wrapped rest takes a line of its own, and the newline after it moves down once more.
    // Lines are 18 rows apart.
    picture.text(8, 26, "HIJ", CONSOLE_TEXT);
    picture.text(8, 44, "xy", CONSOLE_TEXT);
    EXPECT_EQ(picture.differences(rig.screen), "");
    EXPECT_FALSE(rig.fb->is_frame_active());
}

TEST(SystemConsole, AFullScreenIsClearedAndOnlyTheLinesAfterTheLastClearShow) {
    // Lines at y = 8, 26, 44, 62 fit on 78 rows exactly; the fifth clears the screen.
    struct {
        const char* log;
        // What remains on screen after the last clear. In the third case seven D's fill the line
        // at y = 62, the eighth wraps to a fifth line and clears the screen, so "DEE" starts again
        // at y = 8.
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
    // Opens a frame first, so that a panic screen drawing through some other route would be
    // noticed by the frame being closed.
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
        // A layer, an open frame and a 10 x 10 clip are all set on purpose. The panic screen has
        // to get past each of them, because the expected picture covers the whole 320 x 120
        // screen.
        rig.fb->select_process(1);
        ASSERT_TRUE(rig.fb->begin_frame());
        rig.fb->set_clip(0, 0, 10, 10);
        rig.fb->clear(LOADER_ACCENT);  // half-built frame, never to be shown
        kernel_panic_screen(test.message);
        // The frame is discarded, not presented: presenting it would put the accent colour on the
        // screen.
        EXPECT_FALSE(rig.fb->is_frame_active());
        Canvas picture(320, 120, PANIC_BACKGROUND);
        picture.text(16, 24, "DIDED KERNEL PANIC", PANIC_TEXT);
        picture.text(16, 54, "System halted:", PANIC_SUBTITLE);
        picture.text(16, 80, test.shown, PANIC_TEXT);
        EXPECT_EQ(picture.differences(rig.screen), "");
        // The Rig is destroyed at the end of each round, so the registered pointer must be dropped
        // first or a later panic would use a dead frame buffer.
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
    // Runs in a child process because the halt ends it with code 86. The brackets of the log
    // prefix are escaped, or the pattern would read them as a character set.
    EXPECT_EXIT(lib::panic("early failure"), ::testing::ExitedWithCode(86), "\\[kernel::panic\\]=early failure");
}

}  // namespace
