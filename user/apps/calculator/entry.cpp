// Key handling of the calculator's input line.
#include "abi/keys.h"
#include "entry.h"

namespace calculator {

namespace {

// Cuts the source to capacity - 1 characters and terminates it; capacity must be at least 1, since
// the NUL is written in any case.
void copy(char* target, uint32_t capacity, const char* source) {
    uint32_t i = 0;
    for (; source[i] != 0 && i + 1 < capacity; ++i) target[i] = source[i];
    target[i] = 0;
}

uint32_t text_length(const char* text) {
    uint32_t n = 0;
    while (text[n] != 0) ++n;
    return n;
}

// These characters begin a new operand, so after a result they replace it; the other input
// characters continue from it.
bool is_digit_start(uint32_t code) { return (code >= '0' && code <= '9') || code == '.' || code == '('; }

bool is_input(uint32_t code) {
    return is_digit_start(code) || code == '+' || code == '-' || code == '*' || code == '/' || code == ')' ||
           code == ' ';
}

// Keeps length in step with input; entry_key relies on this when it appends or removes a
// character.
void set_input(Entry& entry, const char* text) {
    copy(entry.input, sizeof entry.input, text);
    entry.length = text_length(entry.input);
}

void evaluate_input(Entry& entry) {
    const Evaluation evaluation = evaluate(entry.input, entry.length);
    // The expression has to be saved before set_input replaces it with the result. After "1/4" the
    // history is "1/4 =" and both result and input hold "0.25".
    copy(entry.history, sizeof entry.history, entry.input);
    const uint32_t n = text_length(entry.history);
    // history is two characters larger than input, so " =" and the NUL fit even after a full
    // expression.
    entry.history[n] = ' ';
    entry.history[n + 1] = '=';
    entry.history[n + 2] = 0;
    entry.error = evaluation.error;
    entry.evaluated = evaluation.error == Error::none;
    // On an error input keeps the failed expression, so that editing can go on from it.
    if (entry.evaluated) {
        decimal::format(evaluation.value, entry.result, sizeof entry.result);
        set_input(entry, entry.result);
    }
}

}  // namespace

void entry_clear(Entry& entry) {
    entry.input[0] = 0;
    entry.length = 0;
    entry.history[0] = 0;
    entry.result[0] = 0;
    entry.error = Error::none;
    entry.evaluated = false;
}

bool entry_key(Entry& entry, uint32_t code) {
    if (code == 'c' || code == 'C') {
        // Must be read before entry_clear wipes these fields. evaluated needs no test, because the
        // history is not empty after an evaluation.
        const bool changed = entry.length != 0 || entry.history[0] != 0 || entry.error != Error::none;
        entry_clear(entry);
        return changed;
    }
    if (code == '=' || code == abi::KEY_ENTER || code == abi::KEY_RETURN) {
        // After a result input holds its text, so a second '=' evaluates that text again.
        if (entry.length == 0) return false;
        evaluate_input(entry);
        return true;
    }
    if (code == abi::KEY_BACKSPACE) {
        if (entry.evaluated) {
            // A result is not edited digit by digit: it goes as a whole.
            entry_clear(entry);
            return true;
        }
        // Backspace on a failed expression dismisses the error and removes the last character in
        // the same key press.
        const bool had_error = entry.error != Error::none;
        entry.error = Error::none;
        entry.history[0] = 0;
        if (entry.length == 0) return had_error;
        entry.input[--entry.length] = 0;
        return true;
    }
    if (!is_input(code)) return false;

    bool changed = false;
    if (entry.evaluated) {
        if (is_digit_start(code)) set_input(entry, "");
        entry.evaluated = false;
        changed = true;
    }
    if (entry.error != Error::none) {
        entry.error = Error::none;
        changed = true;
    }
    entry.history[0] = 0;
    // Tested after the error and result states are dropped, so a key that no longer fits still
    // reports that change for repainting.
    if (entry.length >= INPUT_LIMIT) return changed;
    entry.input[entry.length++] = static_cast<char>(code);
    entry.input[entry.length] = 0;
    return true;
}

// The pointer may refer to a buffer inside entry, so its text is good only until the entry
// changes.
const char* entry_main_line(const Entry& entry) {
    if (entry.error != Error::none) return error_message(entry.error);
    if (entry.evaluated) return entry.result;
    return entry.length == 0 ? "0" : entry.input;
}

}  // namespace calculator
