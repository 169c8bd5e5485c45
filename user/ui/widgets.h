// The drawing library shared by the desktop and the applications: thin
// primitives over the graphics calls, the fixed palette, bevelled panels,
// text and icon buttons, the window frame, the one-line text field, the
// monogram and the fallback pictures
// drawn when icon files are missing.
//
// Text is always the kernel's 8 x 16 font: 8 pixels per character, lines 16
// pixels high. Everything here keeps its state on the caller's side (no
// writable static data). Colours are 0xAARRGGBB.
#pragma once

#include <stdint.h>
#include "abi/keys.h"

namespace ui {

// ---- Palette ----
constexpr uint32_t COLOUR_BACKGROUND = 0xFF012A11;     // desktop background
constexpr uint32_t COLOUR_FACE = 0xFFC0C0C0;           // face of panels and buttons
constexpr uint32_t COLOUR_WHITE = 0xFFFFFFFF;          // light edge, white text
constexpr uint32_t COLOUR_LIGHT = 0xFFDFDFDF;          // inner light edge
constexpr uint32_t COLOUR_DARK = 0xFF404040;           // dark edge
constexpr uint32_t COLOUR_MID = 0xFF808080;            // inner shadow, inactive title bar
constexpr uint32_t COLOUR_BLACK = 0xFF000000;
constexpr uint32_t COLOUR_TEXT = 0xFF101010;
constexpr uint32_t COLOUR_ACCENT = 0xFF35543A;         // active title bar, start-menu strip, highlights
constexpr uint32_t COLOUR_SELECTION = 0xFF000080;      // selection background
constexpr uint32_t COLOUR_HINT = 0xFF606060;           // hint text
constexpr uint32_t COLOUR_ERROR = 0xFF800000;          // error text
constexpr uint32_t COLOUR_CONSOLE_TEXT = 0xFFC0FFC0;
constexpr uint32_t COLOUR_CONSOLE_TRACK = 0xFF203526;  // console scroll track

// Font cell.
constexpr uint32_t GLYPH_WIDTH = 8;
constexpr uint32_t GLYPH_HEIGHT = 16;

// ---- Primitives: one graphics call each ----
// Opens / closes a frame (calls 17, 18); the call's result.
long begin_frame();
long end_frame();
// Narrows drawing to the intersection with (x, y, width, height) until the
// matching pop_clip (calls 19, 20).
long push_clip(int32_t x, int32_t y, uint32_t width, uint32_t height);
long pop_clip();
// Fills a rectangle (call 11); nothing when width or height is 0.
void fill_rect(int32_t x, int32_t y, uint32_t width, uint32_t height, uint32_t colour);
// Draws `text` up to its NUL with its top-left at (x, y) (call 12); nothing
// for a null text.
void draw_text(int32_t x, int32_t y, const char* text, uint32_t colour);
// Draws a width x height ARGB picture with its top-left at (x, y) (call 15).
void draw_image(int32_t x, int32_t y, const uint32_t* pixels, uint32_t width, uint32_t height);
// 8 x the length of the longest '\n'-separated line; 0 for a null text.
uint32_t text_width(const char* text);

// ---- Composite routines ----
// A bevelled panel filled with `face`: raised (light top-left, dark
// bottom-right) or sunken. Nothing unless width > 1 and height > 1; the inner
// edge only when width > 3 and height > 3.
void draw_panel(int32_t x, int32_t y, uint32_t width, uint32_t height, uint32_t face, bool sunken);
// A grey button with its label centred (or 3 pixels from the left edge when
// it does not fit), clipped to the face; sunken with the label moved one
// pixel right and down when pressed. Nothing unless width > 5 and height > 5.
void draw_text_button(int32_t x, int32_t y, uint32_t width, uint32_t height, const char* label, bool pressed);

// A (function, context) pair; invoke(value) calls function(context, value),
// a null function does nothing.
struct Callback {
    void (*function)(void* context, uint32_t value);
    void* context;

    void invoke(uint32_t value) const;
};

// An icon or text button placed in screen coordinates.
struct Button {
    int32_t x;
    int32_t y;
    uint32_t width;
    uint32_t height;
    uint32_t id;                  // passed to on_click
    const char* label;            // NUL-terminated
    const Callback* on_click;     // may be null
    const uint32_t* icon_pixels;  // optional ARGB picture: used only when
    uint32_t icon_width;          // pixels, width and height are all
    uint32_t icon_height;         // non-zero
    bool pressed;

    // Paints the button (sunken when pressed): a text button without a
    // complete icon, otherwise the icon at the left and the label beside it.
    void draw() const;
    // When (px, py) lies inside the rectangle, invokes on_click (if set) with
    // id and returns true; otherwise false.
    bool click(int32_t px, int32_t py) const;
};

// A raised window frame with a title bar (accent when active, grey
// otherwise), the title in white, close and minimise boxes at the right and
// a sunken client area at (x + 4, y + 28, width - 8, height - 32). Nothing
// unless width >= 64 and height >= 36.
void draw_window_frame(int32_t x, int32_t y, uint32_t width, uint32_t height, const char* title, bool active);

// An editable line over a caller's buffer. Invariant: cursor <= length <
// capacity and buffer[length] == 0. A field without a buffer (null, or a
// capacity of 0) holds nothing, handles no key and paints nothing.
struct TextField {
    char* buffer;
    uint32_t capacity;  // bytes of the buffer, including the NUL
    uint32_t length;
    uint32_t cursor;
};

// Attaches the field to `buffer` of `capacity` bytes and empties it.
void field_init(TextField& field, char* buffer, uint32_t capacity);
// Empty text, cursor 0.
void field_clear(TextField& field);
// Copies at most capacity - 1 characters of `text` (null = empty), puts the
// length and the cursor at the end.
void field_assign(TextField& field, const char* text);
// Edits the field with a character code: cursor moves (left, right, home,
// end), delete, backspace and printable insertion (32 to 126, refused when
// the field is full). True when the key was handled; false for a full field
// and for every other code (Enter, Escape...), which the caller handles.
bool field_key(TextField& field, uint32_t code);
// The first character shown when `columns` fit: 0 when columns is 0 or the
// cursor is below it, else cursor - columns + 1 (caret on the last column).
uint32_t field_first_visible(const TextField& field, uint32_t columns);
// Paints the visible part of the text at (x, y), clipped to (x, y, width, 16);
// when focused, the caret: a filled 8 x 16 block over the character in block
// mode, otherwise a 2 x 14 bar. Nothing without a buffer or when width < 8.
void field_paint(const TextField& field, int32_t x, int32_t y, uint32_t width, bool focused, uint32_t text_colour,
                 uint32_t caret_colour, bool block_caret);

// ---- Pictures ----
// The system's monogram: a near-black raised square of size x size with a
// blocky light "D" and a green square at its lower right. Nothing for
// size < 12.
void draw_monogram(int32_t x, int32_t y, uint32_t size);

// Subjects of the fallback pictures.
constexpr uint32_t FALLBACK_FOLDER = 1;
constexpr uint32_t FALLBACK_TERMINAL = 2;
constexpr uint32_t FALLBACK_CLIPBOARD = 3;
constexpr uint32_t FALLBACK_MEMORY = 4;
// Every fallback picture fills a FALLBACK_ICON_SIZE square from its corner.
constexpr uint32_t FALLBACK_ICON_SIZE = 44;
// Draws fallback picture `kind` (1 to 4) with its top-left at (x, y); other
// kinds draw nothing.
void draw_fallback_icon(int32_t x, int32_t y, uint32_t kind);

}  // namespace ui
