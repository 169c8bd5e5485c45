// The arguments a program was started with (call 57), as a list of words:
// the runtime reads the argument string with call 58 and splits it on
// spaces; double quotes group words (and are removed), and a quote left open
// runs to the end of the string. The list holds the arguments only, not the
// program's name. All of it lives in the caller's Arguments record (on its
// stack or heap): user programs have no writable static data.
#pragma once

#include <stdint.h>

#include "abi/syscalls.h"

namespace dided {

// The most arguments a list holds; words past them are dropped.
constexpr uint32_t ARGUMENTS_MAX_COUNT = 16;

struct Arguments {
    uint32_t count;                              // arguments in value[0..count-1]
    const char* value[ARGUMENTS_MAX_COUNT];      // each a NUL-terminated word inside `text`
    char text[abi::ARGUMENTS_MAX_LENGTH + 1];    // the words, one after the other
};

// Splits the NUL-terminated `text` in place into at most ARGUMENTS_MAX_COUNT
// words: runs of spaces separate words; inside double quotes spaces belong
// to the word and the quotes themselves are removed (so `"a b"` is one word,
// `""` an empty one, and `x"y z"` the word `xy z`); an unterminated quote
// runs to the end. value[i] points into `text`; returns the count.
uint32_t split_arguments(char* text, const char* value[ARGUMENTS_MAX_COUNT]);

// Reads the calling process's argument string (call 58) into out->text and
// splits it with split_arguments. False, with out->count 0, when the call
// fails; a process started without arguments gets true and count 0.
bool read_arguments(Arguments* out);

}  // namespace dided
