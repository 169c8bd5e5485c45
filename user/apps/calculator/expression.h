// The calculator's arithmetic: evaluates an expression of decimal numbers
// with + - * /, the usual precedence (* and / before + and -, left to
// right), parentheses and unary minus (and plus), e.g. "12*(3+4)",
// "-2.5*-(1/4)". Numbers are decimal fixed-point values (decimal.h).
#pragma once

#include <stdint.h>

namespace calculator {

enum class Error : uint32_t {
    none,
    division_by_zero,
    overflow,    // a number or an intermediate result out of range
    malformed,   // not a well-formed expression
    too_deep,    // parentheses or signs nested beyond MAX_DEPTH
};

// Nesting limit of parentheses and unary signs.
constexpr uint32_t MAX_DEPTH = 32;

struct Evaluation {
    Error error;
    int64_t value;  // raw decimal value, when error is none
};

// Evaluates text[0..length); spaces between tokens are ignored. A
// malformed expression is reported as malformed even when evaluating its
// well-formed start already divided by zero or overflowed; otherwise the
// first arithmetic error met (left to right) is the result.
Evaluation evaluate(const char* text, uint32_t length);

// The message shown for an error: "Sifira bolme hatasi", "Tasma hatasi",
// "Gecersiz ifade", "Ifade cok karmasik"; "" for none.
const char* error_message(Error error);

}  // namespace calculator
