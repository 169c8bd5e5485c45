// The calculator's input line and what its keys do, apart from drawing:
// typed characters build the expression, Enter or '=' evaluates it, the
// result (or an error message) replaces it on the main line with the
// expression shown above it, Backspace takes back one character and C
// clears everything. After a result an operator continues from it and a
// digit starts a new expression; after an error editing goes on from the
// expression that failed.
#pragma once

#include <stdint.h>

#include "abi/keys.h"
#include "decimal.h"
#include "expression.h"

namespace calculator {

// Characters of the expression (without its NUL).
constexpr uint32_t INPUT_LIMIT = 60;

struct Entry {
    char input[INPUT_LIMIT + 1];    // the expression being typed
    uint32_t length;
    char history[INPUT_LIMIT + 3];  // "<expression> =" after an evaluation
    char result[decimal::TEXT_CAPACITY];
    Error error;       // error of the last evaluation, until the next edit
    bool evaluated;    // the main line shows `result`
};

// Empty expression, no history, no error.
void entry_clear(Entry& entry);

// Handles one key code: '0'-'9', '.', '+', '-', '*', '/', '(', ')', ' '
// (typed into the expression; ignored when it is full), '=' and Enter
// (10 or 13: evaluate a non-empty expression), Backspace (8), 'c' or 'C'
// (clear). True when anything shown changed; false for other codes.
bool entry_key(Entry& entry, uint32_t code);

// The main line: the error message, the result, the expression, or "0"
// for an empty one.
const char* entry_main_line(const Entry& entry);

}  // namespace calculator
