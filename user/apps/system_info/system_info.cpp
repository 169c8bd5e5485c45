// System information: one window with the processor, memory, kernel heap,
// processes and threads, uptime, disk state and screen size, read again
// every second and redrawn only when a value changed.
#include "apps/system_info/system_report.h"
#include "runtime/program.h"
#include "ui/app.h"
#include "ui/widgets.h"

namespace {

// Drives a single window from one endless loop over a State that main owns. refresh gathers raw
// facts, composes them into a Report and replaces the stored one only when the two differ, setting
// the dirty flag; paint draws purely from that stored report. The loop paints first, then waits
// for an event or the next refresh, so every change is drawn before the program sleeps again.
constexpr char TITLE[] = "Sistem Bilgisi";
constexpr uint32_t WINDOW_WIDTH = 560;
constexpr uint32_t WINDOW_HEIGHT = 350;
constexpr uint32_t REFRESH_TICKS = 100;
// Layout inside the client area.
constexpr int32_t MARGIN = 14;
constexpr int32_t HEADING_TOP = 10;
constexpr int32_t FIRST_LINE_TOP = 40;
// The last of the ten lines starts at 40 + 9 * 24 = 256, above the hint that paint puts 22 pixels
// from the client bottom.
constexpr int32_t LINE_STEP = 24;
constexpr int32_t VALUE_LEFT = 176;

struct State {
    ui::AppWindow window;
    system_info::Report report;
    bool dirty;
};

void paint(const State& state) {
    const ui::AppWindow& window = state.window;
    const int32_t x = ui::client_x(window);
    const int32_t y = ui::client_y(window);
    const uint32_t width = ui::client_width(window);
    const uint32_t height = ui::client_height(window);
    ui::app_begin_paint(window);
    ui::push_clip(x, y, width, height);
    ui::draw_text(x + MARGIN, y + HEADING_TOP, "DIDED isletim sistemi", ui::COLOUR_ACCENT);
    ui::fill_rect(x + MARGIN, y + HEADING_TOP + 20, width - 2 * MARGIN, 1, ui::COLOUR_MID);
    for (uint32_t i = 0; i < system_info::LINE_COUNT; ++i) {
        const system_info::Line& line = state.report.lines[i];
        const int32_t line_y = y + FIRST_LINE_TOP + static_cast<int32_t>(i) * LINE_STEP;
        ui::draw_text(x + MARGIN, line_y, line.label, ui::COLOUR_TEXT);
        ui::draw_text(x + MARGIN + 8 * 15, line_y, ":", ui::COLOUR_TEXT);
        ui::push_clip(x + VALUE_LEFT, line_y, width - static_cast<uint32_t>(VALUE_LEFT) - MARGIN, ui::GLYPH_HEIGHT);
        ui::draw_text(x + VALUE_LEFT, line_y, line.value, line.error ? ui::COLOUR_ERROR : ui::COLOUR_TEXT);
        ui::pop_clip();
    }
    ui::draw_text(x + MARGIN, y + static_cast<int32_t>(height) - 22, "Her saniye yenilenir",
                  ui::COLOUR_HINT);
    ui::pop_clip();
    ui::app_end_paint();
}

// Reads the facts again; marks the window for a repaint when a value changed.
void refresh(State& state) {
    system_info::Facts facts;
    system_info::gather(facts);
    system_info::Report report;
    system_info::compose(facts, report);
    // Compares the composed texts, not the raw facts, so a fact that changes without altering its
    // text causes no repaint.
    if (!system_info::same_report(report, state.report)) {
        state.report = report;
        state.dirty = true;
    }
}

// Unsigned subtraction stays right when the 32-bit tick count wraps: start 0xFFFFFFF0 and now 0x10
// give 32.
uint32_t elapsed_since(uint32_t start) { return static_cast<uint32_t>(dided::ticks()) - start; }

}  // namespace

DIDED_ENTRY int main() {
    State state = {};
    if (!ui::app_open(state.window, TITLE, WINDOW_WIDTH, WINDOW_HEIGHT)) dided::exit(1);
    refresh(state);
    state.dirty = true;
    uint32_t last_refresh = static_cast<uint32_t>(dided::ticks());
    for (;;) {
        if (state.dirty) {
            paint(state);
            state.dirty = false;
        }
        const uint32_t elapsed = elapsed_since(last_refresh);
        // The wait is kept at 1 or more: 30 elapsed ticks leave 70, while 130 give 1 and not a
        // wrapped huge number.
        const uint32_t wait = elapsed >= REFRESH_TICKS ? 1 : REFRESH_TICKS - elapsed;
        const ui::AppEvent event = ui::app_poll(state.window, wait);
        if (event.type == ui::AppEventType::focus) state.dirty = true;
        // Time is measured again because the poll may return early for an event.
        if (elapsed_since(last_refresh) >= REFRESH_TICKS) {
            last_refresh = static_cast<uint32_t>(dided::ticks());
            refresh(state);
        }
    }
}
