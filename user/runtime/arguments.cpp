// Splitting a program's argument string into words, and reading it from the
// kernel (call 58).
#include "runtime/arguments.h"

#include "runtime/syscalls.h"

namespace dided {

uint32_t split_arguments(char* text, const char* value[ARGUMENTS_MAX_COUNT]) {
    uint32_t count = 0;
    char* read = text;
    char* write = text;
    for (;;) {
        while (*read == ' ') ++read;
        if (*read == '\0' || count == ARGUMENTS_MAX_COUNT) break;
        // One word: quotes switch grouping on and off and are dropped; the
        // word is written back over the text, never ahead of the reading.
        value[count++] = write;
        bool quoted = false;
        while (*read != '\0' && (quoted || *read != ' ')) {
            if (*read == '"') {
                quoted = !quoted;
            } else {
                *write++ = *read;
            }
            ++read;
        }
        const bool more = *read != '\0';
        if (more) ++read;
        *write++ = '\0';
        if (!more) break;
    }
    return count;
}

bool read_arguments(Arguments* out) {
    out->count = 0;
    out->text[0] = '\0';
    const long length = process_arguments(out->text, sizeof(out->text));
    if (length < 0) {
        out->text[0] = '\0';
        return false;
    }
    out->text[sizeof(out->text) - 1] = '\0';
    out->count = split_arguments(out->text, out->value);
    return true;
}

}  // namespace dided
