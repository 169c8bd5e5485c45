// The notepad's editing buffer: insertion and removal by shifting the tail,
// caret moves over '\n'-separated lines, and the view that follows the caret.
#include "abi/keys.h"
#include "apps/notepad/text_buffer.h"

namespace notepad {

namespace {

// Offset of the first byte of the line holding `offset`.
uint32_t start_of_line_at(const TextBuffer& buffer, uint32_t offset) {
    while (offset > 0 && buffer.text[offset - 1] != '\n') --offset;
    return offset;
}

void drop_goal(TextBuffer& buffer) { buffer.has_goal = false; }

// The column vertical moves aim at, taken from the caret on the first move.
uint32_t goal_of(TextBuffer& buffer) {
    if (!buffer.has_goal) {
        buffer.goal_column = buffer_caret_column(buffer);
        buffer.has_goal = true;
    }
    return buffer.goal_column;
}

// Puts the caret at `column` of the line starting at `start`, or at that
// line's end.
void caret_into_line(TextBuffer& buffer, uint32_t start, uint32_t column) {
    const uint32_t length = buffer_line_length(buffer, start);
    buffer.caret = start + (column < length ? column : length);
}

bool printable(uint32_t code) { return code >= 32 && code <= 126; }

}  // namespace

void buffer_clear(TextBuffer& buffer) {
    buffer.length = 0;
    buffer.caret = 0;
    buffer.goal_column = 0;
    buffer.has_goal = false;
}

bool buffer_assign(TextBuffer& buffer, const char* data, uint32_t length) {
    if (length > TEXT_CAPACITY) return false;
    for (uint32_t i = 0; i < length; ++i) buffer.text[i] = data[i];
    buffer.length = length;
    buffer.caret = 0;
    drop_goal(buffer);
    return true;
}

bool buffer_insert(TextBuffer& buffer, char c) {
    drop_goal(buffer);
    if (buffer.length >= TEXT_CAPACITY) return false;
    for (uint32_t i = buffer.length; i > buffer.caret; --i) buffer.text[i] = buffer.text[i - 1];
    buffer.text[buffer.caret] = c;
    ++buffer.length;
    ++buffer.caret;
    return true;
}

bool buffer_backspace(TextBuffer& buffer) {
    drop_goal(buffer);
    if (buffer.caret == 0) return false;
    --buffer.caret;
    return buffer_delete(buffer);
}

bool buffer_delete(TextBuffer& buffer) {
    drop_goal(buffer);
    if (buffer.caret >= buffer.length) return false;
    for (uint32_t i = buffer.caret; i + 1 < buffer.length; ++i) buffer.text[i] = buffer.text[i + 1];
    --buffer.length;
    return true;
}

void buffer_left(TextBuffer& buffer) {
    drop_goal(buffer);
    if (buffer.caret > 0) --buffer.caret;
}

void buffer_right(TextBuffer& buffer) {
    drop_goal(buffer);
    if (buffer.caret < buffer.length) ++buffer.caret;
}

void buffer_home(TextBuffer& buffer) {
    drop_goal(buffer);
    buffer.caret = start_of_line_at(buffer, buffer.caret);
}

void buffer_end(TextBuffer& buffer) {
    drop_goal(buffer);
    buffer.caret += buffer_line_length(buffer, buffer.caret);
}

void buffer_up(TextBuffer& buffer) {
    const uint32_t start = start_of_line_at(buffer, buffer.caret);
    if (start == 0) return;
    const uint32_t column = goal_of(buffer);
    caret_into_line(buffer, start_of_line_at(buffer, start - 1), column);
}

void buffer_down(TextBuffer& buffer) {
    const uint32_t end = buffer.caret + buffer_line_length(buffer, buffer.caret);
    if (end >= buffer.length) return;
    const uint32_t column = goal_of(buffer);
    caret_into_line(buffer, end + 1, column);
}

void buffer_place_caret(TextBuffer& buffer, uint32_t line, uint32_t column) {
    drop_goal(buffer);
    const uint32_t count = buffer_line_count(buffer);
    caret_into_line(buffer, buffer_line_start(buffer, line < count ? line : count - 1), column);
}

EditResult buffer_key(TextBuffer& buffer, uint32_t code, uint32_t page_lines) {
    if (printable(code) || code == abi::KEY_ENTER) {
        return buffer_insert(buffer, static_cast<char>(code)) ? EditResult::changed : EditResult::full;
    }
    const uint32_t page = page_lines > 0 ? page_lines : 1;
    switch (code) {
        case abi::KEY_BACKSPACE:
            return buffer_backspace(buffer) ? EditResult::changed : EditResult::moved;
        case abi::KEY_DELETE:
            return buffer_delete(buffer) ? EditResult::changed : EditResult::moved;
        case abi::KEY_LEFT:
            buffer_left(buffer);
            return EditResult::moved;
        case abi::KEY_RIGHT:
            buffer_right(buffer);
            return EditResult::moved;
        case abi::KEY_HOME:
            buffer_home(buffer);
            return EditResult::moved;
        case abi::KEY_END:
            buffer_end(buffer);
            return EditResult::moved;
        case abi::KEY_UP:
            buffer_up(buffer);
            return EditResult::moved;
        case abi::KEY_DOWN:
            buffer_down(buffer);
            return EditResult::moved;
        case abi::KEY_PAGEUP:
            for (uint32_t i = 0; i < page; ++i) buffer_up(buffer);
            return EditResult::moved;
        case abi::KEY_PAGEDOWN:
            for (uint32_t i = 0; i < page; ++i) buffer_down(buffer);
            return EditResult::moved;
        default:
            return EditResult::ignored;
    }
}

uint32_t buffer_line_count(const TextBuffer& buffer) {
    uint32_t count = 1;
    for (uint32_t i = 0; i < buffer.length; ++i) {
        if (buffer.text[i] == '\n') ++count;
    }
    return count;
}

uint32_t buffer_line_start(const TextBuffer& buffer, uint32_t line) {
    uint32_t offset = 0;
    while (line > 0 && offset < buffer.length) {
        if (buffer.text[offset++] == '\n') --line;
    }
    return line > 0 ? buffer.length : offset;
}

uint32_t buffer_line_length(const TextBuffer& buffer, uint32_t offset) {
    uint32_t end = offset;
    while (end < buffer.length && buffer.text[end] != '\n') ++end;
    return end > offset ? end - offset : 0;
}

uint32_t buffer_caret_line(const TextBuffer& buffer) {
    uint32_t line = 0;
    for (uint32_t i = 0; i < buffer.caret && i < buffer.length; ++i) {
        if (buffer.text[i] == '\n') ++line;
    }
    return line;
}

uint32_t buffer_caret_column(const TextBuffer& buffer) {
    return buffer.caret - start_of_line_at(buffer, buffer.caret);
}

void view_follow(View& view, const TextBuffer& buffer, uint32_t rows, uint32_t columns) {
    if (rows == 0 || columns == 0) return;
    const uint32_t lines = buffer_line_count(buffer);
    const uint32_t last_first = lines > rows ? lines - rows : 0;
    if (view.first_line > last_first) view.first_line = last_first;
    const uint32_t line = buffer_caret_line(buffer);
    if (line < view.first_line) view.first_line = line;
    if (line >= view.first_line + rows) view.first_line = line - rows + 1;

    const uint32_t column = buffer_caret_column(buffer);
    if (column < view.first_column) view.first_column = column;
    if (column >= view.first_column + columns) view.first_column = column - columns + 1;
}

}  // namespace notepad
