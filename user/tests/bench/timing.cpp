// Timing helpers of the benchmark program (see timing.h).
#include "bench/timing.h"

#include "runtime/syscalls.h"
#include "runtime/text.h"

namespace bench {

namespace {

void send(dided::Text& line) {
    line.add('\n');
    dided::serial_write(line.data());
}

}  // namespace

uint64_t median(uint64_t* values, uint32_t count) {
    if (count == 0) return 0;
    for (uint32_t i = 1; i < count; ++i) {
        const uint64_t value = values[i];
        uint32_t j = i;
        for (; j > 0 && values[j - 1] > value; --j) values[j] = values[j - 1];
        values[j] = value;
    }
    return values[count / 2];
}

// A loop of its own: the compiler must not turn it into a call of memcpy,
// which copies byte by byte in this runtime.
__attribute__((optimize("no-tree-loop-distribute-patterns"))) void copy_words(uint32_t* destination,
                                                                               const uint32_t* source,
                                                                               uint32_t words) {
    for (uint32_t i = 0; i < words; ++i) destination[i] = source[i];
}

void report(const char* kind, const char* name, uint64_t value) {
    dided::Text line;
    line.add("[bench] ").add(kind).add(' ').add(name).add(' ');
    line.add_unsigned(value);
    send(line);
}

void report_key(uint32_t index, uint64_t stamp, uint32_t character) {
    dided::Text line;
    line.add("[bench] key ").add_unsigned(index).add(' ');
    line.add_unsigned(stamp);
    line.add(' ').add_unsigned(character);
    send(line);
}

void report_error(const char* text) {
    dided::Text line;
    line.add("[bench] hata ").add(text);
    send(line);
}

void report_text(const char* text) {
    dided::Text line;
    line.add("[bench] ").add(text);
    send(line);
}

}  // namespace bench
