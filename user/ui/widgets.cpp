// The desktop's drawing library: primitives over the graphics calls and the
// panels, buttons, window frame, text field and pictures built from them.
// No state of its own: every routine works on what the caller passes.
#include "abi/keys.h"
#include "ui/widgets.h"

#include "runtime/syscalls.h"

namespace ui {

namespace {

// Builds the desktop's widgets from a few thin wrappers over the graphics calls. Buttons, frames
// and pictures are layered from draw_panel and fill_rect, so the order of the calls decides what
// ends up on top. Routines that narrow the clip undo it with pop_clip before they return. The text
// field functions share the caller's TextField: field_init must come first, field_key and
// field_assign then change it, and field_paint only reads it.
uint32_t word(int32_t value) { return static_cast<uint32_t>(value); }
// Sizes are unsigned while positions are signed; converting a size before adding it keeps the sum
// signed, so a widget may start at a negative position. Sizes must stay within the int32_t range.
int32_t offset(uint32_t value) { return static_cast<int32_t>(value); }

// Needs a non-null, NUL-terminated text; draw_text turns null away before calling it.
uint32_t length_of(const char* text) {
    uint32_t length = 0;
    while (text[length] != 0) ++length;
    return length;
}

// One rectangle of a picture, relative to its top-left corner. Panels are
// raised bevelled panels with `colour` as their face.
struct PictureRect {
    // One byte per value limits offsets and sizes to 255, which is ample for the 44-pixel
    // pictures.
    uint8_t x, y, width, height;
    uint32_t colour;
    bool panel;
};

// Paints the entries in array order, so later ones cover earlier ones and the order of a table
// matters. The folder's 41 x 33 back outline at (0, 8) is followed by a 39 x 31 fill at (1, 9),
// which leaves a one-pixel border.
void draw_picture(int32_t x, int32_t y, const PictureRect* rects, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        const PictureRect& r = rects[i];
        if (r.panel) {
            draw_panel(x + r.x, y + r.y, r.width, r.height, r.colour, false);
        } else {
            fill_rect(x + r.x, y + r.y, r.width, r.height, r.colour);
        }
    }
}

// A folder with a tab, a sheet of paper inside and a gradient on its front.
constexpr PictureRect FOLDER[] = {
    {3, 11, 41, 33, 0xFF182319, false},  // shadow
    {0, 0, 18, 10, 0xFF654319, false},   // tab outline
    {1, 1, 16, 9, 0xFFFFDF87, false},    // tab
    {0, 8, 41, 33, 0xFF654319, false},   // back outline
    {1, 9, 39, 31, 0xFFD79A37, false},   // back
    {6, 4, 29, 16, 0xFF654319, false},   // paper outline
    {7, 5, 27, 15, 0xFFFFF3C7, false},   // paper
    {0, 15, 41, 26, 0xFF654319, false},  // front outline
    {1, 16, 39, 8, 0xFFFFEDAC, false},   // front, light to dark
    {1, 24, 39, 8, 0xFFF9CE6D, false},
    {1, 32, 39, 8, 0xFFEAB854, false},
};

// A terminal: dark screen in a sunken frame, a grey top line, a green
// prompt (two stepped squares and a bar) and a stand.
constexpr PictureRect TERMINAL[] = {
    {2, 2, 40, 2, 0xFF808080, false},    // top line
    {7, 10, 4, 4, 0xFF00FF40, false},    // prompt: stepped squares
    {11, 14, 4, 4, 0xFF00FF40, false},
    {17, 18, 12, 3, 0xFF00FF40, false},  // prompt bar
    {18, 34, 8, 5, 0xFF404040, false},   // neck
    {8, 39, 28, 4, 0xFFFFFFFF, false},   // base
    {8, 43, 28, 1, 0xFF404040, false},
};

// A clipboard: board, clip, paper and three rows of a square and a line.
constexpr PictureRect CLIPBOARD[] = {
    {0, 3, 44, 41, 0xFF929D94, false},   // board
    {5, 8, 34, 33, 0xFFF1F0DF, false},   // paper
    {14, 0, 16, 7, 0xFF303D34, false},   // clip
    {17, 2, 10, 3, 0xFFD1D8D1, false},
    {9, 14, 5, 5, 0xFF497A4B, false},    // rows
    {17, 15, 18, 3, 0xFF515B52, false},
    {9, 23, 5, 5, 0xFF497A4B, false},
    {17, 24, 18, 3, 0xFF515B52, false},
    {9, 32, 5, 5, 0xFF497A4B, false},
    {17, 33, 12, 3, 0xFF515B52, false},
};

// A memory chip: bevelled dark board, a field with a grid of three vertical
// and two horizontal lines, lit cells in the upper part and a marker.
constexpr PictureRect MEMORY[] = {
    {0, 0, 44, 44, 0xFF17251D, true},    // board
    {6, 6, 32, 32, 0xFF0D1711, false},   // field
    {14, 6, 1, 32, 0xFF124020, false},   // grid
    {22, 6, 1, 32, 0xFF124020, false},
    {30, 6, 1, 32, 0xFF124020, false},
    {6, 14, 32, 1, 0xFF124020, false},
    {6, 22, 32, 1, 0xFF124020, false},
    {8, 8, 5, 5, 0xFF73D66B, false},     // cells
    {16, 8, 5, 5, 0xFF73D66B, false},
    {24, 8, 5, 5, 0xFF73D66B, false},
    {32, 8, 5, 5, 0xFF73D66B, false},
    {16, 16, 5, 5, 0xFFB8F28B, false},   // highlight
    {32, 32, 4, 4, 0xFFB8F265, false},   // marker
};

// Strokes of the monogram letter in percent of the size: x, y, width, height.
constexpr uint8_t MONOGRAM_STROKES[][4] = {
    {27, 20, 12, 61},  // stem
    {27, 20, 40, 12},  // top bar
    {27, 69, 40, 12},  // bottom bar
    {67, 32, 12, 37},  // bow
};

constexpr uint32_t MONOGRAM_FACE = 0xFF11110F;
constexpr uint32_t MONOGRAM_INK = 0xFFF2F0E8;
constexpr uint32_t MONOGRAM_MARK = 0xFFB8F265;

// Takes the count from the array's type, so adding a row to a picture needs no other change. A
// plain pointer does not compile here.
template <uint32_t N>
constexpr uint32_t count_of(const PictureRect (&)[N]) {
    return N;
}

}  // namespace

long begin_frame() { return dided::graphics_begin_frame(); }
long end_frame() { return dided::graphics_end_frame(); }

// Each push needs its own pop_clip, otherwise whatever is drawn later stays confined to this
// rectangle. A negative coordinate crosses the call as its unsigned bit pattern, -1 as 0xFFFFFFFF.
long push_clip(int32_t x, int32_t y, uint32_t width, uint32_t height) {
    return dided::graphics_push_clip(word(x), word(y), width, height);
}

long pop_clip() { return dided::graphics_pop_clip(); }

void fill_rect(int32_t x, int32_t y, uint32_t width, uint32_t height, uint32_t colour) {
    if (width == 0 || height == 0) return;
    dided::graphics_fill_rect(word(x), word(y), width, height, colour);
}

void draw_text(int32_t x, int32_t y, const char* text, uint32_t colour) {
    if (text == nullptr) return;
    dided::graphics_draw_text(word(x), word(y), text, length_of(text), colour);
}

void draw_image(int32_t x, int32_t y, const uint32_t* pixels, uint32_t width, uint32_t height) {
    dided::graphics_blit(word(x), word(y), pixels, width, height);
}

uint32_t text_width(const char* text) {
    if (text == nullptr) return 0;
    uint32_t longest = 0;
    uint32_t line = 0;
    for (const char* c = text; *c != 0; ++c) {
        if (*c == '\n') {
            line = 0;
            continue;
        }
        // Every character other than the newline counts as one column: "ab\nabcd" has a longest
        // line of 4 and gives 32 pixels.
        if (++line > longest) longest = line;
    }
    return longest * GLYPH_WIDTH;
}

void draw_panel(int32_t x, int32_t y, uint32_t width, uint32_t height, uint32_t face, bool sunken) {
    if (width <= 1 || height <= 1) return;
    const int32_t right = x + offset(width);
    const int32_t bottom = y + offset(height);
    fill_rect(x, y, width, height, face);

    const uint32_t outer_light = sunken ? COLOUR_MID : COLOUR_WHITE;
    const uint32_t outer_dark = sunken ? COLOUR_WHITE : COLOUR_DARK;
    // The two light lines stop one pixel short of the far corners, and the dark lines run the full
    // length. The top-right and bottom-left corners therefore take the dark edge's colour.
    fill_rect(x, y, width - 1, 1, outer_light);
    fill_rect(x, y, 1, height - 1, outer_light);
    fill_rect(x, bottom - 1, width, 1, outer_dark);
    fill_rect(right - 1, y, 1, height, outer_dark);

    // The inner ring uses width - 3 and height - 3, which would be zero or wrap around on smaller
    // panels.
    if (width <= 3 || height <= 3) return;
    const uint32_t inner_light = sunken ? COLOUR_DARK : COLOUR_LIGHT;
    const uint32_t inner_dark = sunken ? COLOUR_LIGHT : COLOUR_MID;
    // Same corner rule one pixel further in: in a panel 100 wide at x = 0 this line covers 1 to 97
    // and the inner dark column stands at 98.
    fill_rect(x + 1, y + 1, width - 3, 1, inner_light);
    fill_rect(x + 1, y + 1, 1, height - 3, inner_light);
    fill_rect(x + 1, bottom - 2, width - 2, 1, inner_dark);
    fill_rect(right - 2, y + 1, 1, height - 2, inner_dark);
}

void draw_text_button(int32_t x, int32_t y, uint32_t width, uint32_t height, const char* label, bool pressed) {
    // Also keeps the width - 6 and height - 6 of the clip below from wrapping.
    if (width <= 5 || height <= 5) return;
    draw_panel(x, y, width, height, COLOUR_FACE, pressed);
    const uint32_t label_width = text_width(label);
    // The 6 is a three-pixel margin on both sides. On an 86-pixel button a 5-character label (40
    // pixels) starts 23 pixels in; a 10-character one gives 80 + 6 = 86, which is not below 86, so
    // it starts at x + 3.
    const int32_t label_x = label_width + 6 < width ? x + offset((width - label_width) / 2) : x + 3;
    const int32_t label_y = height > GLYPH_HEIGHT ? y + offset((height - GLYPH_HEIGHT) / 2) : y;
    const int32_t shift = pressed ? 1 : 0;
    // The clip stays put while a pressed label shifts, so the shifted text cannot paint over the
    // bevel.
    push_clip(x + 3, y + 3, width - 6, height - 6);
    draw_text(label_x + shift, label_y + shift, label, COLOUR_TEXT);
    pop_clip();
}

void Callback::invoke(uint32_t value) const {
    if (function != nullptr) function(context, value);
}

void Button::draw() const {
    if (icon_pixels == nullptr || icon_width == 0 || icon_height == 0) {
        draw_text_button(x, y, width, height, label, pressed);
        return;
    }
    const int32_t p = pressed ? 1 : 0;
    draw_panel(x, y, width, height, COLOUR_FACE, pressed);
    const int32_t icon_y = icon_height < height ? offset((height - icon_height) / 2) : 0;
    draw_image(x + 5 + p, y + p + icon_y, icon_pixels, icon_width, icon_height);

    const int32_t label_y = height > GLYPH_HEIGHT ? offset((height - GLYPH_HEIGHT) / 2) : 0;
    // Signed 64-bit arithmetic lets a button narrower than its icon give a negative result instead
    // of a huge unsigned one; the clip then falls back to one pixel. The 14 is 11 pixels between
    // the icon's width and the label plus 3 at the right edge: a 150-pixel button with a 32-pixel
    // icon leaves 104.
    const int64_t room = static_cast<int64_t>(width) - icon_width - 14;
    const uint32_t clip_width = room > 0 ? static_cast<uint32_t>(room) : 1;
    const uint32_t clip_height = height > 4 ? height - 4 : 0;
    push_clip(x + offset(icon_width) + 11, y + 2, clip_width, clip_height);
    draw_text(x + offset(icon_width) + 11 + p, y + p + label_y, label, COLOUR_TEXT);
    pop_clip();
}

bool Button::click(int32_t px, int32_t py) const {
    const int64_t left = x;
    const int64_t top = y;
    // The 64-bit edges keep left + width from overflowing. The left and top edges belong to the
    // button and the right and bottom ones do not, so two buttons that touch never both claim a
    // point, and an empty button is never hit.
    if (px < left || px >= left + width || py < top || py >= top + height) return false;
    // A hit counts even without a handler. Nothing of the button is read after the callback
    // returns.
    if (on_click != nullptr) on_click->invoke(id);
    return true;
}

void draw_window_frame(int32_t x, int32_t y, uint32_t width, uint32_t height, const char* title, bool active) {
    if (width < 64 || height < 36) return;
    const int32_t right = x + offset(width);
    draw_panel(x, y, width, height, COLOUR_FACE, false);
    fill_rect(x + 4, y + 4, width - 8, 22, active ? COLOUR_ACCENT : COLOUR_MID);

    // The title's clip ends at right - 49, four pixels before the minimise box at right - 45, so a
    // long title cannot run under the boxes.
    push_clip(x + 9, y + 6, width - 58, 18);
    draw_text(x + 9, y + 7, title, COLOUR_WHITE);
    pop_clip();

    const int32_t close_x = right - 25;
    const int32_t box_y = y + 6;
    draw_panel(close_x, box_y, 17, 17, COLOUR_FACE, false);
    // Draws the cross row by row with two-pixel dashes: one moves right from 5 to 11, the other
    // left from 11 to 5, and they meet at 8 when i is 3.
    for (int32_t i = 0; i <= 6; ++i) {
        fill_rect(close_x + 5 + i, box_y + 5 + i, 2, 1, COLOUR_BLACK);
        fill_rect(close_x + 11 - i, box_y + 5 + i, 2, 1, COLOUR_BLACK);
    }

    draw_panel(right - 45, box_y, 17, 17, COLOUR_FACE, false);
    fill_rect(right - 40, y + 17, 8, 2, COLOUR_BLACK);

    // This panel fills the client area with the face colour, so a window's content has to be drawn
    // after its frame.
    draw_panel(x + 4, y + 28, width - 8, height - 32, COLOUR_FACE, true);
}

void field_init(TextField& field, char* buffer, uint32_t capacity) {
    // Either missing half is stored as a null buffer with capacity 0, so the other field functions
    // need to test only the buffer. The field keeps the pointer without owning it, and the memory
    // must outlive its use.
    if (buffer == nullptr || capacity == 0) {
        field.buffer = nullptr;
        field.capacity = 0;
    } else {
        field.buffer = buffer;
        field.capacity = capacity;
    }
    field_clear(field);
}

void field_clear(TextField& field) {
    field.length = 0;
    field.cursor = 0;
    // A non-null buffer has at least one byte after field_init, so this write is in range.
    // Clearing drops any earlier contents, so the buffer need not hold a valid string beforehand.
    if (field.buffer != nullptr) field.buffer[0] = 0;
}

void field_assign(TextField& field, const char* text) {
    if (field.buffer == nullptr) return;
    uint32_t length = 0;
    if (text != nullptr) {
        // Keeps the last byte for the NUL: a capacity of 8 takes 7 characters and the rest is
        // dropped without notice.
        while (length + 1 < field.capacity && text[length] != 0) {
            field.buffer[length] = text[length];
            ++length;
        }
    }
    field.buffer[length] = 0;
    field.length = length;
    field.cursor = length;
}

bool field_key(TextField& field, uint32_t code) {
    if (field.buffer == nullptr) return false;
    char* const text = field.buffer;
    switch (code) {
        case abi::KEY_LEFT:
            // At either end of the text a move changes nothing but still counts as handled, and so
            // do delete and backspace when there is nothing to remove.
            if (field.cursor > 0) --field.cursor;
            return true;
        case abi::KEY_RIGHT:
            if (field.cursor < field.length) ++field.cursor;
            return true;
        case abi::KEY_HOME:
            field.cursor = 0;
            return true;
        case abi::KEY_END:
            field.cursor = field.length;
            return true;
        case abi::KEY_DELETE:
            if (field.cursor < field.length) {
                // Moves the NUL down with the tail.
                for (uint32_t i = field.cursor; i < field.length; ++i) text[i] = text[i + 1];
                --field.length;
            }
            return true;
        case abi::KEY_BACKSPACE:
            if (field.cursor > 0) {
                // Pulls the tail, NUL included, over the removed character. With "abc" and the
                // cursor at 2, 'c' and the NUL move down, giving "ac" with the cursor at 1.
                for (uint32_t i = field.cursor - 1; i < field.length; ++i) text[i] = text[i + 1];
                --field.length;
                --field.cursor;
            }
            return true;
        default:
            break;
    }
    if (code < 32 || code > 126) return false;
    // The text and its NUL must still fit after the insertion: with a capacity of 4, a fourth
    // character is refused.
    if (field.length + 1 >= field.capacity) return false;
    // Runs from the NUL back to the cursor so that no character is overwritten before it is
    // copied. Inserting 'b' into "ac" at cursor 1 first shifts the NUL and 'c' right, then fills
    // the gap.
    for (uint32_t i = field.length + 1; i > field.cursor; --i) text[i] = text[i - 1];
    text[field.cursor] = static_cast<char>(code);
    ++field.length;
    ++field.cursor;
    return true;
}

uint32_t field_first_visible(const TextField& field, uint32_t columns) {
    if (columns == 0 || field.cursor < columns) return 0;
    // With 20 columns and the cursor at 25 the first character shown is 6, which puts the caret in
    // column 19, the last one.
    return field.cursor - columns + 1;
}

void field_paint(const TextField& field, int32_t x, int32_t y, uint32_t width, bool focused, uint32_t text_colour,
                 uint32_t caret_colour, bool block_caret) {
    // Counts whole columns only: a width of 100 gives 12 and leaves 4 pixels, where part of a
    // thirteenth character may show.
    const uint32_t columns = width / GLYPH_WIDTH;
    if (field.buffer == nullptr || columns == 0) return;
    const uint32_t first = field_first_visible(field, columns);
    push_clip(x, y, width, GLYPH_HEIGHT);
    // Only what can show is sent: at most one partly visible character past
    // the last whole column (this also keeps long texts within what one
    // text call accepts).
    if (first < field.length) {
        // The enclosing test keeps this subtraction from reaching zero; with one column and the
        // cursor at the end, first equals the length and only the caret is drawn.
        uint32_t count = field.length - first;
        if (count > columns + 1) count = columns + 1;
        dided::graphics_draw_text(word(x), word(y), field.buffer + first, count, text_colour);
    }
    if (focused) {
        // The first visible character is never past the cursor, so the unsigned difference cannot
        // wrap.
        const int32_t caret_x = x + offset((field.cursor - first) * GLYPH_WIDTH);
        if (block_caret) {
            fill_rect(caret_x, y, GLYPH_WIDTH, GLYPH_HEIGHT, caret_colour);
        } else {
            fill_rect(caret_x, y + 1, 2, 14, caret_colour);
        }
    }
    pop_clip();
}

void draw_monogram(int32_t x, int32_t y, uint32_t size) {
    if (size < 12) return;
    draw_panel(x, y, size, size, MONOGRAM_FACE, false);
    // Multiplies before dividing, since value / 100 alone would be 0 for every stroke. At size 44
    // the stem starts 11 pixels in and measures 5 x 26, rounded down.
    const auto percent = [size](uint32_t value) { return size * value / 100; };
    for (const auto& stroke : MONOGRAM_STROKES) {
        fill_rect(x + offset(percent(stroke[0])), y + offset(percent(stroke[1])), percent(stroke[2]),
                  percent(stroke[3]), MONOGRAM_INK);
    }
    // A sixth of the size, but at least 3 pixels so the mark stays visible on small monograms;
    // size 44 gives 7.
    const uint32_t side = size < 18 ? 3 : size / 6;
    fill_rect(x + offset(percent(75)), y + offset(percent(66)), side, side, MONOGRAM_MARK);
}

void draw_fallback_icon(int32_t x, int32_t y, uint32_t kind) {
    switch (kind) {
        case FALLBACK_FOLDER:
            draw_picture(x, y, FOLDER, count_of(FOLDER));
            break;
        case FALLBACK_TERMINAL:
            // The screen is drawn on its own because a PictureRect panel can only be raised. It
            // comes first so that the prompt and the top line land on it.
            draw_panel(x, y, FALLBACK_ICON_SIZE, 34, 0xFF101010, true);
            draw_picture(x, y, TERMINAL, count_of(TERMINAL));
            break;
        case FALLBACK_CLIPBOARD:
            draw_picture(x, y, CLIPBOARD, count_of(CLIPBOARD));
            break;
        case FALLBACK_MEMORY:
            draw_picture(x, y, MEMORY, count_of(MEMORY));
            break;
        default:
            break;
    }
}

}  // namespace ui
