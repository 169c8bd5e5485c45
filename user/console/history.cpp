// The command history and the case-blind comparisons it and the command
// table use.
#include "console/history.h"

#include "runtime/memory.h"

namespace console {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The terminator is compared like any other character: when one string ends first, its NUL differs
// from the other's character and the loop stops, so neither string is read past its end.
bool equal_ignoring_case(const char* a, const char* b) {
    for (;; ++a, ++b) {
        if (lower(*a) != lower(*b)) return false;
        if (*a == '\0') return true;
    }
}

// A `text` shorter than `prefix` fails at its own NUL and is not read further; an empty prefix
// matches every text.
bool starts_ignoring_case(const char* text, const char* prefix) {
    for (; *prefix != '\0'; ++text, ++prefix) {
        if (lower(*text) != lower(*prefix)) return false;
    }
    return true;
}

namespace {

// Copies at most PATH_CAPACITY - 1 characters.
void copy_entry(char* to, const char* from) {
    size_t length = strlen(from);
    if (length > PATH_CAPACITY - 1) length = PATH_CAPACITY - 1;
    memcpy(to, from, length);
    to[length] = '\0';
}

}  // namespace

void history_add(Shell& shell, const char* line) {
    const bool repeated =
        shell.history_count > 0 && equal_ignoring_case(line, shell.history[shell.history_count - 1]);
    if (line[0] != '\0' && !repeated) {
        if (shell.history_count == HISTORY_LIMIT) {
            // Entries 1 to 15 move down one slot and the count falls to 15, so the new line lands
            // in slot 15 and the order stays oldest first.
            memmove(shell.history[0], shell.history[1], (HISTORY_LIMIT - 1) * PATH_CAPACITY);
            shell.history_count = HISTORY_LIMIT - 1;
        }
        copy_entry(shell.history[shell.history_count++], line);
    }
    shell.history_pos = shell.history_count;
}

void history_previous(Shell& shell) {
    if (shell.history_count == 0 || shell.history_pos == 0) return;
    // Saved only on the step that starts browsing; saving on later steps would replace the typed
    // line with a history entry.
    if (shell.history_pos == shell.history_count) copy_entry(shell.saved_input, shell.input_buffer);
    --shell.history_pos;
    ui::field_assign(shell.input, shell.history[shell.history_pos]);
}

void history_next(Shell& shell) {
    if (shell.history_pos >= shell.history_count) return;
    ++shell.history_pos;
    // With 3 entries, positions 0 to 2 are history and position 3 stands for the saved input, so
    // slot 3 must not be read as an entry.
    ui::field_assign(shell.input, shell.history_pos == shell.history_count ? shell.saved_input
                                                                            : shell.history[shell.history_pos]);
}

void history_stop(Shell& shell) {
    shell.history_pos = shell.history_count;
    shell.saved_input[0] = '\0';
}

}  // namespace console
