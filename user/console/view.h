// Drawing the console view: the text rows with wrapping and scrolling, the
// prompt with the input line, and the scroll bar. Works on a Shell whose
// lock the caller holds.
#pragma once

#include <stdint.h>

#include "console/shell.h"

namespace console {

// Smallest view that is drawn.
constexpr uint32_t VIEW_MIN_WIDTH = 100;
constexpr uint32_t VIEW_MIN_HEIGHT = 70;
// Text origin inside the view and the height of one text row.
constexpr uint32_t VIEW_TEXT_LEFT = 8;
constexpr uint32_t VIEW_TEXT_TOP = 6;
constexpr uint32_t VIEW_ROW_HEIGHT = 18;
// The scroll bar: at width - 13, 8 pixels wide; the thumb at least 12 high.
constexpr uint32_t SCROLL_BAR_RIGHT = 13;
constexpr uint32_t SCROLL_BAR_WIDTH = 8;
constexpr uint32_t THUMB_MIN_HEIGHT = 12;

// Where everything of a view of width x height goes, for the lines the
// shell holds now (relative to the view's corner).
struct ViewLayout {
    uint32_t columns;        // characters per text row
    uint32_t rows;           // rows - 1 text rows and the prompt row
    uint32_t total_rows;     // display rows of all lines
    uint32_t max_scroll;     // rows the text can be scrolled back
    uint32_t track_height;   // rows * 18
    uint32_t thumb_height;
    uint32_t thumb_top;      // offset in the track, with `scroll` limited to max_scroll
};

// Display rows of one line of `length` characters: max(1, ceil(length / columns)).
uint32_t line_rows(uint32_t length, uint32_t columns);
// The layout; the caller keeps width >= 100 and height >= 70. `scroll` is
// taken as the shell's scroll limited to max_scroll.
ViewLayout view_layout(const Shell& shell, uint32_t width, uint32_t height);
// shell_paint without the lock.
void paint_view(Shell& shell, int32_t x, int32_t y, uint32_t width, uint32_t height);

}  // namespace console
