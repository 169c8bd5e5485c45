// The notepad's editing buffer: at most TEXT_CAPACITY bytes of text with a
// caret, the editing keys of the keyboard driver, line arithmetic for
// drawing and a view that follows the caret. Plain logic without any call,
// so it also runs on the host.
//
// Lines are separated by '\n'; a text of n newlines has n + 1 lines (the
// last may be empty). Columns count bytes from the start of a line.
#pragma once

#include <stdint.h>
#include "abi/keys.h"

namespace notepad {

// The largest text a file may hold (the file-write call refuses more).
constexpr uint32_t TEXT_CAPACITY = 8192;

// Invariant: caret <= length <= TEXT_CAPACITY. The text is not
// NUL-terminated.
struct TextBuffer {
    char text[TEXT_CAPACITY];
    uint32_t length;
    uint32_t caret;
    // The column that vertical moves aim at, kept over a run of up and down
    // moves so that the caret comes back to it after a shorter line.
    uint32_t goal_column;
    bool has_goal;
};

// The first visible line and column of a text window.
struct View {
    uint32_t first_line;
    uint32_t first_column;
};

// What a key did to the buffer.
enum class EditResult : uint32_t {
    ignored,  // not an editing key: the caller may use it
    moved,    // the caret moved (or the key had nothing to act on)
    changed,  // the text changed
    full,     // an insertion was refused: the text holds TEXT_CAPACITY bytes
};

// Empty text, caret 0.
void buffer_clear(TextBuffer& buffer);
// Replaces the text with `length` bytes of `data` and puts the caret at the
// start; false (buffer unchanged) when length exceeds TEXT_CAPACITY.
bool buffer_assign(TextBuffer& buffer, const char* data, uint32_t length);

// Inserts one byte at the caret and moves the caret past it; false when the
// text is full.
bool buffer_insert(TextBuffer& buffer, char c);
// Removes the byte before the caret (joining two lines at a line start);
// false at the start of the text.
bool buffer_backspace(TextBuffer& buffer);
// Removes the byte at the caret; false at the end of the text.
bool buffer_delete(TextBuffer& buffer);

// Caret moves. Left and right cross line ends; home and end go to the start
// and the end of the caret's line; up and down keep the goal column (or
// the line's end when the line is shorter) and do nothing on the first or
// last line.
void buffer_left(TextBuffer& buffer);
void buffer_right(TextBuffer& buffer);
void buffer_home(TextBuffer& buffer);
void buffer_end(TextBuffer& buffer);
void buffer_up(TextBuffer& buffer);
void buffer_down(TextBuffer& buffer);
// Puts the caret on `line`, `column`, each limited to what exists.
void buffer_place_caret(TextBuffer& buffer, uint32_t line, uint32_t column);

// Handles one key: printable bytes 32 to 126 and newline are inserted,
// backspace and delete remove, the navigation keys move (page up and page
// down by `page_lines` lines, at least one).
EditResult buffer_key(TextBuffer& buffer, uint32_t code, uint32_t page_lines);

// Number of lines (at least 1).
uint32_t buffer_line_count(const TextBuffer& buffer);
// Offset of the first byte of `line`; the text's length past the last line.
uint32_t buffer_line_start(const TextBuffer& buffer, uint32_t line);
// Bytes from `offset` to the end of its line (the next '\n' or the end).
uint32_t buffer_line_length(const TextBuffer& buffer, uint32_t offset);
uint32_t buffer_caret_line(const TextBuffer& buffer);
uint32_t buffer_caret_column(const TextBuffer& buffer);

// Scrolls `view` as little as possible so that the caret lies inside a
// window of `rows` lines and `columns` columns, and so that no window row
// stays empty past the last line while earlier lines are hidden. Nothing
// when rows or columns is 0.
void view_follow(View& view, const TextBuffer& buffer, uint32_t rows, uint32_t columns);

}  // namespace notepad
