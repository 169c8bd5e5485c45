// The console's screen text: a fixed array of lines, the oldest dropped
// when a new one does not fit.
#include "console/output.h"

#include "runtime/memory.h"

namespace console {

namespace {

bool printable(unsigned char c) { return c >= 32 && c <= 126; }

// Makes room for one more line (dropping the oldest when all 128 are
// used) and returns the new, empty last line.
char* new_line(Shell& shell) {
    if (shell.line_count == LINE_LIMIT) {
        // The regions overlap, hence memmove: 127 lines move down one slot, and the last slot is
        // then reused for the new line.
        memmove(shell.lines[0], shell.lines[1], (LINE_LIMIT - 1) * LINE_CAPACITY);
        shell.line_count = LINE_LIMIT - 1;
    }
    char* line = shell.lines[shell.line_count++];
    line[0] = '\0';
    shell.changed = true;
    return line;
}

// Needs line_count > 0. The streaming code asks for it only while partial_line is set, which
// implies that a line exists.
char* last_line(Shell& shell) { return shell.lines[shell.line_count - 1]; }

// Adds `count` bytes as one line; the caller keeps count <= 119.
void add_piece(Shell& shell, const char* bytes, uint32_t count) {
    char* line = new_line(shell);
    for (uint32_t i = 0; i < count; ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        line[i] = printable(c) ? static_cast<char>(c) : ' ';
    }
    line[count] = '\0';
}

}  // namespace

void output_line(Shell& shell, const char* text) {
    shell.partial_line = false;
    if (text == nullptr) text = "";
    uint32_t left = static_cast<uint32_t>(strlen(text));
    // The body runs once even for an empty text, which gives the one empty line. A text of 250
    // characters becomes pieces of 119, 119 and 12.
    do {
        const uint32_t count = left < LINE_LENGTH ? left : LINE_LENGTH;
        add_piece(shell, text, count);
        text += count;
        left -= count;
    } while (left > 0);
}

void output_text(Shell& shell, const char* bytes, uint32_t length) {
    char line[LINE_CAPACITY];
    uint32_t used = 0;
    bool open = false;  // characters (or an empty line) are waiting
    for (uint32_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c == '\r') continue;
        if (c == '\n') {
            add_piece(shell, line, used);
            used = 0;
            open = false;
            continue;
        }
        line[used++] = printable(c) ? static_cast<char>(c) : ' ';
        open = true;
        if (used == LINE_LENGTH) {
            add_piece(shell, line, used);
            used = 0;
            open = false;
        }
    }
    // Tested through `open` so that a block ending in '\n' does not gain an extra empty line.
    if (open) add_piece(shell, line, used);
    shell.partial_line = false;
}

void output_stream(Shell& shell, const char* bytes, uint32_t length) {
    for (uint32_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c == '\r') {
            if (shell.partial_line) last_line(shell)[0] = '\0';
            continue;
        }
        // A line is opened only when a byte needs it. A '\n' with no partial line therefore opens
        // an empty line and closes it at once, while text ending in '\n' leaves no blank line
        // behind it.
        if (!shell.partial_line) {
            new_line(shell);
            shell.partial_line = true;
        }
        if (c == '\n') {
            shell.partial_line = false;
        } else if (c == '\b') {
            char* line = last_line(shell);
            const size_t used = strlen(line);
            // Stops at the start of the current line; it does not reach back into a full line that
            // was continued.
            if (used > 0) line[used - 1] = '\0';
        } else {
            char* line = last_line(shell);
            size_t used = strlen(line);
            // A full line continues in a new one while partial_line stays set, so a later '\r' or
            // '\b' acts on the newest piece only.
            if (used == LINE_LENGTH) {
                line = new_line(shell);
                used = 0;
            }
            line[used] = printable(c) ? static_cast<char>(c) : ' ';
            line[used + 1] = '\0';
        }
    }
    // '\b' and '\r' edit a line in place without going through new_line, so the flag has to be
    // raised here as well.
    if (length != 0) shell.changed = true;
}

void output_clear(Shell& shell) {
    for (uint32_t i = 0; i < LINE_LIMIT; ++i) shell.lines[i][0] = '\0';
    shell.line_count = 0;
    // Must fall together with line_count: a partial line with no lines would make last_line index
    // before the array.
    shell.partial_line = false;
    shell.scroll = 0;
    shell.changed = true;
}

}  // namespace console
