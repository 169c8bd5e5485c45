// The calculator without its window: decimal fixed-point numbers, the
// expression evaluator (precedence, parentheses, signs and every error)
// and the input line's keys.
#include <gtest/gtest.h>

#include <string>

#include "apps/calculator/decimal.h"
#include "apps/calculator/entry.h"
#include "apps/calculator/expression.h"

using namespace calculator;
using decimal::Status;

namespace {

// Raw units in 1.0. The raw value 333333 prints as 0.333333, so one unit is a millionth.
constexpr int64_t S = decimal::SCALE;
// The same as INT64_MAX, or 9223372036854.775807. The range is symmetric, with -MAX as its lower
// end, so negating a value in range cannot overflow.
constexpr int64_t MAX = decimal::MAX_RAW;

// Formats a value and also checks that the returned length leaves out the terminator. The check is
// non-fatal, so the caller still gets the text to compare.
std::string text_of(int64_t value) {
    char buffer[decimal::TEXT_CAPACITY];
    const uint32_t length = decimal::format(value, buffer, sizeof buffer);
    EXPECT_EQ(length, std::string(buffer).size());
    return buffer;
}

TEST(Decimal, FormatsWithoutTrailingZeros) {
    // -S / 2 has an integer part of 0, so the sign has to be handled apart from it. 10 * S + 5
    // needs zeros in front of the 5, or it would read 10.5.
    const struct {
        int64_t value;
        const char* text;
    } cases[] = {
        {0, "0"}, {84 * S, "84"}, {-S / 2, "-0.5"}, {333333, "0.333333"}, {1, "0.000001"},
        {-1, "-0.000001"}, {1200000, "1.2"}, {10 * S + 5, "10.000005"}, {MAX, "9223372036854.775807"},
        {-MAX, "-9223372036854.775807"},
    };
    for (const auto& c : cases) EXPECT_EQ(text_of(c.value), c.text) << c.value;
    // MAX takes 20 characters and a terminator, and -MAX, which fits TEXT_CAPACITY, takes one
    // more. This buffer could therefore still hold MAX: the refusal depends on the buffer's size,
    // not on the length of this value. The initial "x" shows that a refusal leaves an empty
    // string.
    char small[decimal::TEXT_CAPACITY - 1] = "x";
    EXPECT_EQ(decimal::format(MAX, small, sizeof small), 0u);
    EXPECT_STREQ(small, "");
}

TEST(Decimal, ParsesLiteralsRoundingPastSixDecimals) {
    // The seventh decimal decides the rounding: 0.0000005 becomes one unit and 0.00000049999
    // becomes none. Rounding up can itself overflow, as in 9223372036854.7758075. On overflow
    // `used` still covers the whole literal; on malformed input it is 0. A second point merely
    // ends the literal, so 1.2.3 is read as 1.2 with three characters used.
    const struct {
        const char* text;
        Status status;
        uint32_t used;
        int64_t value;
    } cases[] = {
        {"5", Status::ok, 1, 5 * S},
        {"5.+", Status::ok, 2, 5 * S},
        {".5", Status::ok, 2, S / 2},
        {"12.25)", Status::ok, 5, 12250000},
        {"007", Status::ok, 3, 7 * S},
        {"0.0000005", Status::ok, 9, 1},
        {"0.00000049999", Status::ok, 13, 0},
        {"1.2.3", Status::ok, 3, 1200000},
        {"9223372036854.775807", Status::ok, 20, MAX},
        {"9223372036854.775808", Status::overflow, 20, -1},
        {"9223372036854.7758075", Status::overflow, 21, -1},
        {"9223372036855", Status::overflow, 13, -1},
        {"123456789012345678901234567890*2", Status::overflow, 30, -1},
        {".", Status::malformed, 0, -1},
        {"x1", Status::malformed, 0, -1},
        {"", Status::malformed, 0, -1},
    };
    for (const auto& c : cases) {
        // Both start with values that tell something: 99 shows whether `used` was written, and -1
        // shows that `value` is left alone unless the status is ok.
        uint32_t used = 99;
        int64_t value = -1;
        EXPECT_EQ(decimal::parse_literal(c.text, static_cast<uint32_t>(std::string(c.text).size()), used, value),
                  c.status)
            << c.text;
        EXPECT_EQ(used, c.used) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
}

TEST(Decimal, ArithmeticRoundsHalfAwayFromZeroAndStopsAtTheRangeLimits) {
    enum Op { ADD, SUB, MUL, DIV };
    // Products and dividends pass 64 bits before they are scaled back: MAX times S is about 9.2e24
    // although the result is just MAX. 3037000.5 squared is 9223372037000.25, slightly above the
    // range, while 3037000.4 squared is 9223371429600.16 and fits. For the rounding, 2 / 3 gives
    // 666666.67 units, which becomes 666667, and the negative case mirrors it.
    const struct {
        Op op;
        int64_t a, b;
        Status status;
        int64_t result;
    } cases[] = {
        {DIV, S, 3 * S, Status::ok, 333333},
        {DIV, 2 * S, 3 * S, Status::ok, 666667},
        {DIV, -2 * S, 3 * S, Status::ok, -666667},
        {DIV, 2 * S, -3 * S, Status::ok, -666667},
        {MUL, 1, S / 2, Status::ok, 1},       // 0.0000005 rounds away from zero
        {MUL, -1, S / 2, Status::ok, -1},
        {MUL, 1, S / 2 - 1, Status::ok, 0},
        {MUL, 3 * S / 2, -3 * S / 2, Status::ok, -2250000},
        {MUL, MAX, S, Status::ok, MAX},
        {MUL, MAX, -S, Status::ok, -MAX},
        {MUL, MAX, S + 1, Status::overflow, 7},
        {MUL, 3037000500000LL, 3037000500000LL, Status::overflow, 7},          // 3037000.5 squared
        {MUL, 3037000400000LL, 3037000400000LL, Status::ok, 9223371429600160000LL},  // 3037000.4 squared
        {DIV, MAX, S, Status::ok, MAX},
        {DIV, MAX, S / 2, Status::overflow, 7},
        {DIV, -MAX, -S, Status::ok, MAX},
        {DIV, 5 * S, 0, Status::division_by_zero, 7},
        {DIV, 0, 0, Status::division_by_zero, 7},
        {DIV, 1, MAX, Status::ok, 0},
        {ADD, MAX, 1, Status::overflow, 7},
        {ADD, MAX - 1, 1, Status::ok, MAX},
        {SUB, -MAX, 1, Status::overflow, 7},   // INT64_MIN is outside the range
        {SUB, -MAX + 1, 1, Status::ok, -MAX},
        {SUB, MAX, -1, Status::overflow, 7},
    };
    for (const auto& c : cases) {
        // The 7 is a marker. Rows that expect an error also expect 7, so a failed operation must
        // leave `out` untouched.
        int64_t out = 7;
        const Status status = c.op == ADD   ? decimal::add(c.a, c.b, out)
                              : c.op == SUB ? decimal::subtract(c.a, c.b, out)
                              : c.op == MUL ? decimal::multiply(c.a, c.b, out)
                                            : decimal::divide(c.a, c.b, out);
        EXPECT_EQ(status, c.status) << c.op << " " << c.a << " " << c.b;
        EXPECT_EQ(out, c.result) << c.op << " " << c.a << " " << c.b;
    }
}

TEST(Decimal, ScaleTellsWhetherItRounded) {
    int64_t out = 0;
    bool exact = false;
    // The value is multiplied by the first factor and divided by the second: 12 * 127 / 50 is
    // 30.48 with nothing left over. 5 / 9 gives 555555.56 units, which rounds to 555556 and is
    // reported as not exact.
    EXPECT_EQ(decimal::scale(12 * S, 127, 50, out, &exact), Status::ok);
    EXPECT_EQ(out, 30480000);
    EXPECT_TRUE(exact);
    EXPECT_EQ(decimal::scale(S, 5, 9, out, &exact), Status::ok);
    EXPECT_EQ(out, 555556);
    EXPECT_FALSE(exact);
    EXPECT_EQ(decimal::scale(-S, 5, 9, out, &exact), Status::ok);
    EXPECT_EQ(out, -555556);
    // The product of a 63-bit and a 64-bit number needs 127 bits, yet the quotient is MAX again.
    // The two calls after it pass null for `exact`, so that argument is optional.
    EXPECT_EQ(decimal::scale(MAX, ~uint64_t{0}, ~uint64_t{0}, out, &exact), Status::ok);
    EXPECT_EQ(out, MAX);
    EXPECT_EQ(decimal::scale(MAX, ~uint64_t{0}, 1, out, nullptr), Status::overflow);
    EXPECT_EQ(decimal::scale(S, 1, 0, out, nullptr), Status::division_by_zero);
}

// ---- Expressions ----

struct Case {
    // The length handed to evaluate() is measured up to the first zero byte, so a text with an
    // embedded zero cannot be tested through this struct.
    const char* text;
    Error error;
    const char* value;  // the formatted result when error is none
};

// Turns a result or an error into one string, so a single comparison covers both and a failure
// prints what came out. `value` is not read here.
std::string run(const Case& c) {
    const Evaluation evaluation = evaluate(c.text, static_cast<uint32_t>(std::string(c.text).size()));
    if (evaluation.error != Error::none) return std::string("error ") + error_message(evaluation.error);
    return text_of(evaluation.value);
}

// Uses `value` only when no error is expected, which is why the error rows can hold nullptr.
std::string expected(const Case& c) {
    return c.error == Error::none ? std::string(c.value) : std::string("error ") + error_message(c.error);
}

TEST(Expression, PrecedenceParenthesesAndSigns) {
    // 10-4-3 and 100/10/5 show grouping from the left; from the right they would give 9 and 50.
    // The lowest number is read as a positive literal and then negated, which works because the
    // range is symmetric.
    const Case cases[] = {
        {"12*(3+4)", Error::none, "84"},
        {"1/3", Error::none, "0.333333"},
        {"2/3", Error::none, "0.666667"},
        {"2+3*4", Error::none, "14"},
        {"(2+3)*4", Error::none, "20"},
        {"10-4-3", Error::none, "3"},
        {"100/10/5", Error::none, "2"},
        {"2*3/4", Error::none, "1.5"},
        {"-5+2", Error::none, "-3"},
        {"2*-3", Error::none, "-6"},
        {"--3", Error::none, "3"},
        {"+3-+2", Error::none, "1"},
        {"-(2+3)*2", Error::none, "-10"},
        {"2-(-(1))", Error::none, "3"},
        {" 1 +\t2 ", Error::malformed, nullptr},  // only spaces are blanks
        {"  1 +  2 ", Error::none, "3"},
        {"0.1+0.2", Error::none, "0.3"},
        {"1.5*1.5", Error::none, "2.25"},
        {"((((1))))", Error::none, "1"},
        {"9223372036854.775807", Error::none, "9223372036854.775807"},
        {"-9223372036854.775807", Error::none, "-9223372036854.775807"},
        {"0-9223372036854.775807", Error::none, "-9223372036854.775807"},
    };
    for (const auto& c : cases) EXPECT_EQ(run(c), expected(c)) << c.text;
}

TEST(Expression, ReportsEachError) {
    // In 1/0+ the division fails first, but the missing operand still decides the result, so
    // syntax has to be checked to the end after an arithmetic error. Between two arithmetic errors
    // the earlier one stays, as the two rows with 1/0 and 9223372036854*10 in either order show.
    const Case cases[] = {
        {"1/0", Error::division_by_zero, nullptr},
        {"5/(2-2)", Error::division_by_zero, nullptr},
        {"0/0", Error::division_by_zero, nullptr},
        {"1/0+9223372036854*10", Error::division_by_zero, nullptr},  // the first error met
        {"9223372036854*10+1/0", Error::overflow, nullptr},
        {"9223372036854+1", Error::overflow, nullptr},
        {"9223372036854.775807+0.000001", Error::overflow, nullptr},
        {"-9223372036854.775807-0.000001", Error::overflow, nullptr},
        {"3037000.5*3037000.5", Error::overflow, nullptr},
        {"9223372036854.775807/0.5", Error::overflow, nullptr},
        {"99999999999999", Error::overflow, nullptr},
        {"1/0+", Error::malformed, nullptr},  // malformed wins over arithmetic
        {"", Error::malformed, nullptr},
        {"   ", Error::malformed, nullptr},
        {"()", Error::malformed, nullptr},
        {"(1+2", Error::malformed, nullptr},
        {"1+2)", Error::malformed, nullptr},
        {"1 2", Error::malformed, nullptr},
        {"*3", Error::malformed, nullptr},
        {"3+", Error::malformed, nullptr},
        {"3*/2", Error::malformed, nullptr},
        {"1..2", Error::malformed, nullptr},
        {"1.2.3", Error::malformed, nullptr},
        {"2(3)", Error::malformed, nullptr},
        {"1e5", Error::malformed, nullptr},
        {".", Error::malformed, nullptr},
    };
    for (const auto& c : cases) EXPECT_EQ(run(c), expected(c)) << c.text;
}

TEST(Expression, NestingIsBounded) {
    // MAX_DEPTH - 1 parentheses pass and one more fails. Signs use up the same depth, so a row of
    // MAX_DEPTH minus signs fails too.
    const std::string fits = std::string(MAX_DEPTH - 1, '(') + "7" + std::string(MAX_DEPTH - 1, ')');
    const std::string deep = std::string(MAX_DEPTH, '(') + "7" + std::string(MAX_DEPTH, ')');
    const std::string signs = std::string(MAX_DEPTH, '-') + "7";
    EXPECT_EQ(run({fits.c_str(), Error::none, nullptr}), "7");
    EXPECT_EQ(run({deep.c_str(), Error::none, nullptr}), "error Ifade cok karmasik");
    EXPECT_EQ(run({signs.c_str(), Error::none, nullptr}), "error Ifade cok karmasik");
    // Only `length` characters count, whatever follows them.
    EXPECT_EQ(evaluate("1+2+3", 3).value, 3 * S);
    // The six characters include the zero byte, which counts as an invalid character and not as
    // the end. evaluate() is called directly because run() would stop measuring at that byte.
    EXPECT_EQ(evaluate("1+2\0+3", 6).error, Error::malformed);
    EXPECT_EQ(evaluate(nullptr, 4).error, Error::malformed);
}

// ---- The input line ----

// Feeds `keys` ('\n' Enter, '\b' Backspace); returns how many keys changed
// something.
int feed(Entry& entry, const char* keys) {
    int changed = 0;
    // The cast keeps characters above 127 from turning negative where char is signed.
    for (const char* k = keys; *k != 0; ++k) changed += entry_key(entry, static_cast<uint8_t>(*k)) ? 1 : 0;
    return changed;
}

TEST(EntryLine, KeysBuildEvaluateAndEditTheExpression) {
    // After a result, an operator is appended to the result. After an error it is appended to the
    // old expression instead, so 1/0 and then + gives 1/0+. Backspace likewise removes a whole
    // result but only the last character of a failed expression: 1/0 becomes 1/, and typing 2
    // makes it 1/2. The "0" of an empty line is only displayed, since typing 7 gives 7.
    const struct {
        const char* keys;  // typed on a fresh line
        const char* main;
        const char* history;
    } cases[] = {
        {"", "0", ""},
        {"12*(3+4)", "12*(3+4)", ""},
        {"12*(3+4)\n", "84", "12*(3+4) ="},
        {"12*(3+4)=", "84", "12*(3+4) ="},
        {"12*(3+4)\r", "84", "12*(3+4) ="},
        {"12*(3+4)\n+1", "84+1", ""},           // an operator goes on from the result
        {"12*(3+4)\n+1\n", "85", "84+1 ="},
        {"12*(3+4)\n5", "5", ""},               // a digit starts anew
        {"12*(3+4)\n(", "(", ""},
        {"12*(3+4)\n\b", "0", ""},              // Backspace drops a result whole
        {"1/0\n", "Sifira bolme hatasi", "1/0 ="},
        {"1/0\n\b2\n", "0.5", "1/2 ="},         // after an error, editing goes on
        {"1/0\n+1", "1/0+1", ""},
        {"9223372036854+1\n", "Tasma hatasi", "9223372036854+1 ="},
        {"2+*3\n", "Gecersiz ifade", "2+*3 ="},
        {"12c", "0", ""},
        {"12*(3+4)\nC", "0", ""},
        {"123\b\b", "1", ""},
        {"1 + 2\n", "3", "1 + 2 ="},
        {"7xyz!", "7", ""},                     // other characters are ignored
    };
    for (const auto& c : cases) {
        Entry entry;
        // Each row starts from a cleared line, so no result or message carries over.
        entry_clear(entry);
        feed(entry, c.keys);
        EXPECT_STREQ(entry_main_line(entry), c.main) << c.keys;
        EXPECT_STREQ(entry.history, c.history) << c.keys;
    }
}

TEST(EntryLine, ReportsOnlyRealChangesAndKeepsItsLimit) {
    Entry entry;
    entry_clear(entry);
    EXPECT_EQ(feed(entry, "\n=\bcx"), 0);  // nothing to evaluate, delete or clear
    EXPECT_EQ(feed(entry, "1"), 1);
    // The first Backspace removes the 1 and the second finds an empty line, so only one of the two
    // counts as a change.
    EXPECT_EQ(feed(entry, "\b\b"), 1);

    // Five digits more than fit. They are refused one by one and do not count as changes.
    const std::string many(INPUT_LIMIT + 5, '9');
    EXPECT_EQ(feed(entry, many.c_str()), static_cast<int>(INPUT_LIMIT));
    EXPECT_EQ(entry.length, INPUT_LIMIT);
    EXPECT_EQ(std::string(entry_main_line(entry)), std::string(INPUT_LIMIT, '9'));
    // Enter is accepted on a full line because it adds no character. The number is too large, so a
    // message is shown while the expression stays stored.
    EXPECT_TRUE(entry_key(entry, '\n'));
    EXPECT_STREQ(entry_main_line(entry), "Tasma hatasi");
    // The first + only removes the message, which counts as a change although the length stays the
    // same. The second has nothing to remove and no room, so it reports false.
    EXPECT_TRUE(entry_key(entry, '+'));  // the message goes away even on a full line
    EXPECT_EQ(entry.length, INPUT_LIMIT);
    EXPECT_FALSE(entry_key(entry, '+'));
}

}  // namespace
