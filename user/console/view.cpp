// The console view: a sunken black panel, the lines wrapped to the columns
// that fit, the bottom of the text (or a part scrolled back to), the prompt
// and the input field in the row under the text, and a scroll bar whose
// thumb sits at the bottom of its track while not scrolled back.
#include "console/view.h"

#include "console/commands.h"
#include "runtime/memory.h"
#include "runtime/syscalls.h"

namespace console {

namespace {

int32_t offset(uint32_t value) { return static_cast<int32_t>(value); }
uint32_t word(int32_t value) { return static_cast<uint32_t>(value); }

}  // namespace

uint32_t line_rows(uint32_t length, uint32_t columns) {
    const uint32_t rows = (length + columns - 1) / columns;
    return rows == 0 ? 1 : rows;
}

ViewLayout view_layout(const Shell& shell, uint32_t width, uint32_t height) {
    ViewLayout layout = {};
    layout.columns = (width - 28) / ui::GLYPH_WIDTH;
    layout.rows = (height - 12) / VIEW_ROW_HEIGHT;
    for (uint32_t i = 0; i < shell.line_count; ++i)
        layout.total_rows += line_rows(static_cast<uint32_t>(strlen(shell.lines[i])), layout.columns);
    const uint32_t text_rows = layout.rows - 1;
    layout.max_scroll = layout.total_rows > text_rows ? layout.total_rows - text_rows : 0;
    const uint32_t scroll = shell.scroll > layout.max_scroll ? layout.max_scroll : shell.scroll;

    layout.track_height = layout.rows * VIEW_ROW_HEIGHT;
    uint32_t thumb = layout.track_height;
    if (layout.total_rows > text_rows) thumb = layout.track_height * text_rows / layout.total_rows;
    if (thumb < THUMB_MIN_HEIGHT) thumb = THUMB_MIN_HEIGHT;
    if (thumb > layout.track_height) thumb = layout.track_height;
    layout.thumb_height = thumb;
    const uint32_t travel = layout.track_height - thumb;
    layout.thumb_top = travel - (layout.max_scroll == 0 ? 0 : scroll * travel / layout.max_scroll);
    return layout;
}

void paint_view(Shell& shell, int32_t x, int32_t y, uint32_t width, uint32_t height) {
    if (width < VIEW_MIN_WIDTH || height < VIEW_MIN_HEIGHT) return;
    const ViewLayout layout = view_layout(shell, width, height);
    if (shell.scroll > layout.max_scroll) shell.scroll = layout.max_scroll;

    ui::push_clip(x, y, width, height);
    ui::draw_panel(x, y, width, height, COLOUR_SCREEN, true);

    const int32_t text_x = x + offset(VIEW_TEXT_LEFT);
    const int32_t text_y = y + offset(VIEW_TEXT_TOP);
    ui::push_clip(text_x, text_y, layout.columns * ui::GLYPH_WIDTH, layout.track_height);

    // The display rows from `skip` on, one below the other; those past the
    // view's rows would be clipped away, so they are not sent.
    uint32_t skip = layout.max_scroll - shell.scroll;
    uint32_t drawn = 0;
    for (uint32_t i = 0; i < shell.line_count && drawn < layout.rows; ++i) {
        const char* line = shell.lines[i];
        const uint32_t length = static_cast<uint32_t>(strlen(line));
        const uint32_t rows = line_rows(length, layout.columns);
        for (uint32_t row = 0; row < rows && drawn < layout.rows; ++row) {
            if (skip > 0) {
                --skip;
                continue;
            }
            const uint32_t start = row * layout.columns;
            uint32_t count = length - start < layout.columns ? length - start : layout.columns;
            if (length == 0) count = 0;
            if (count > 0) {
                dided::graphics_draw_text(word(text_x), word(text_y + offset(drawn * VIEW_ROW_HEIGHT)),
                                          line + start, count, COLOUR_TEXT);
            }
            ++drawn;
        }
    }

    // The prompt row, right under the last row drawn.
    if (shell.scroll == 0) {
        const int32_t prompt_y = text_y + offset(drawn * VIEW_ROW_HEIGHT);
        uint32_t prompt_length = 0;
        if (shell.child_pid == 0) {
            char prompt[PROMPT_CAPACITY];
            const uint32_t full = make_prompt(shell, prompt);
            const uint32_t limit = layout.columns / 2;
            prompt_length = full > limit ? limit : full;
            dided::graphics_draw_text(word(text_x), word(prompt_y), prompt + (full - prompt_length), prompt_length,
                                      COLOUR_TEXT);
        }
        ui::field_paint(shell.input, text_x + offset(prompt_length * ui::GLYPH_WIDTH), prompt_y,
                        (layout.columns - prompt_length) * ui::GLYPH_WIDTH, !shell.unfocused, COLOUR_TEXT, COLOUR_TEXT,
                        true);
    }
    ui::pop_clip();

    const int32_t track_x = x + offset(width) - offset(SCROLL_BAR_RIGHT);
    ui::fill_rect(track_x, text_y, SCROLL_BAR_WIDTH, layout.track_height, COLOUR_TRACK);
    ui::draw_panel(track_x, text_y + offset(layout.thumb_top), SCROLL_BAR_WIDTH, layout.thumb_height, COLOUR_THUMB,
                   false);
    ui::pop_clip();
}

}  // namespace console
