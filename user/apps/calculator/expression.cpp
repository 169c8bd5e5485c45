// Recursive-descent evaluation of calculator expressions:
//   expression := term (('+' | '-') term)*
//   term       := factor (('*' | '/') factor)*
//   factor     := ('-' | '+') factor | number | '(' expression ')'
#include "expression.h"

#include "decimal.h"

namespace calculator {

namespace {

// The state of one parse. The three grammar methods share `position` as their cursor and call each
// other recursively; `depth` counts the factor() calls in progress.
struct Parser {
    const char* text;
    uint32_t length;
    uint32_t position;
    uint32_t depth;
    bool syntax_error;   // stops the parse
    bool too_deep;
    Error arithmetic;    // first arithmetic error; the parse goes on

    bool failed() const { return syntax_error || too_deep; }

    // Moves past spaces but does not consume the character it returns. At the end it gives 0,
    // which matches no operator or parenthesis, so the loops below stop there.
    char peek() {
        while (position < length && text[position] == ' ') ++position;
        return position < length ? text[position] : 0;
    }

    // Records an arithmetic error; the value used further on is 0.
    int64_t checked(decimal::Status status, int64_t value) {
        if (status == decimal::Status::ok) return value;
        // Keeps the first error, because the substituted 0 can cause another: in "5/9999999999999"
        // the literal overflows, and the division by 0 that follows must not replace that.
        if (arithmetic == Error::none)
            arithmetic = status == decimal::Status::division_by_zero ? Error::division_by_zero : Error::overflow;
        return 0;
    }

    int64_t expression();
    int64_t term();
    int64_t factor();
};

int64_t Parser::expression() {
    int64_t value = term();
    for (;;) {
        if (failed()) return 0;
        const char op = peek();
        if (op != '+' && op != '-') return value;
        ++position;
        // term() takes a whole product, so "2+3*4" adds 12. Folding each operand into `value` at
        // once groups from the left: "8-3-2" is (8-3)-2 = 3.
        const int64_t right = term();
        int64_t result = 0;
        const decimal::Status status =
            op == '+' ? decimal::add(value, right, result) : decimal::subtract(value, right, result);
        value = checked(status, result);
    }
}

int64_t Parser::term() {
    int64_t value = factor();
    for (;;) {
        if (failed()) return 0;
        const char op = peek();
        if (op != '*' && op != '/') return value;
        ++position;
        // The right operand is a factor, not a term, so "8/4*2" gives 4; a factor may carry its
        // own sign, as in "2*-3".
        const int64_t right = factor();
        int64_t result = 0;
        const decimal::Status status =
            op == '*' ? decimal::multiply(value, right, result) : decimal::divide(value, right, result);
        value = checked(status, result);
    }
}

int64_t Parser::factor() {
    // Each nested sign or parenthesis passes through here, which bounds the recursion. The number
    // itself counts as a level: 31 parentheses around it reach depth 32 and pass, a 32nd is too
    // deep.
    if (++depth > MAX_DEPTH) {
        too_deep = true;
        return 0;
    }
    int64_t value = 0;
    const char c = peek();
    if (c == '-' || c == '+') {
        ++position;
        // The sign covers just the next factor, so "-2*3" is parsed as (-2)*3.
        value = factor();
        if (c == '-') value = -value;  // the range is symmetric
    } else if (c == '(') {
        ++position;
        value = expression();
        if (!failed()) {
            if (peek() == ')') {
                ++position;
            } else {
                syntax_error = true;
            }
        }
    } else {
        uint32_t used = 0;
        int64_t number = 0;
        const decimal::Status status = decimal::parse_literal(text + position, length - position, used, number);
        if (status == decimal::Status::malformed) {
            syntax_error = true;
        } else {
            position += used;
            value = checked(status, number);
        }
    }
    --depth;
    return value;
}

}  // namespace

Evaluation evaluate(const char* text, uint32_t length) {
    Parser parser = {text, text == nullptr ? 0 : length, 0, 0, false, false, Error::none};
    const int64_t value = parser.expression();
    if (parser.too_deep) return {Error::too_deep, 0};
    if (!parser.syntax_error) parser.peek();  // skips trailing spaces
    // expression() simply returns at a character it cannot use, so leftovers show up here: "2)"
    // stops with position 1 of 2 and is malformed.
    if (parser.syntax_error || parser.position != parser.length) return {Error::malformed, 0};
    if (parser.arithmetic != Error::none) return {parser.arithmetic, 0};
    return {Error::none, value};
}

const char* error_message(Error error) {
    switch (error) {
    case Error::division_by_zero: return "Sifira bolme hatasi";
    case Error::overflow: return "Tasma hatasi";
    case Error::malformed: return "Gecersiz ifade";
    case Error::too_deep: return "Ifade cok karmasik";
    case Error::none: break;
    }
    return "";
}

}  // namespace calculator
