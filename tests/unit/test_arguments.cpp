// The runtime's argument list (user/runtime/arguments.cpp): splitting an
// argument string into words in place, and reading the string with call 58
// over the fake call routine.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "abi/errors.h"
#include "abi/syscalls.h"
#include "fake_user_calls.h"
#include "runtime/arguments.h"

namespace fake = fake_user_calls;

namespace {

// The words split_arguments finds in `text`.
std::vector<std::string> split(const std::string& text) {
    std::vector<char> buffer(text.begin(), text.end());
    // Splitting works in place, so it gets a writable copy of the text with the NUL added, not the
    // caller's string.
    buffer.push_back('\0');
    const char* value[dided::ARGUMENTS_MAX_COUNT] = {};
    const uint32_t count = dided::split_arguments(buffer.data(), value);
    EXPECT_LE(count, dided::ARGUMENTS_MAX_COUNT);
    std::vector<std::string> words;
    for (uint32_t i = 0; i < count; ++i) {
        EXPECT_GE(value[i], buffer.data()) << "inside the text";
        // The bound counts the NUL, so an empty word, as from a lone quote, may point at the
        // terminator but not beyond it.
        EXPECT_LT(value[i], buffer.data() + buffer.size());
        // Copied into a string because the pointers lead into buffer, which ends with this
        // function.
        words.emplace_back(value[i]);
    }
    return words;
}

using Words = std::vector<std::string>;

TEST(Arguments, SplitsOnSpacesAndGroupsWithQuotes) {
    struct Case {
        const char* what;
        std::string text;
        Words words;
    };
    const std::string longest(abi::ARGUMENTS_MAX_LENGTH, 'x');
    // Quotes group but do not end a word: x"y z"w is one word, xy zw, with both quote characters
    // gone. An empty pair still counts as a word, while a run of spaces yields none.
    const std::vector<Case> cases = {
        {"empty", "", {}},
        {"only spaces", "    ", {}},
        {"one word", "notes.txt", {"notes.txt"}},
        {"runs of spaces", "  a   bb  c ", {"a", "bb", "c"}},
        {"a quoted word", "\"a b\"", {"a b"}},
        {"quotes inside a word", "x\"y z\"w", {"xy zw"}},
        {"an empty quoted word", "a \"\" b", {"a", "", "b"}},
        {"quoted spaces kept", "\"  \"", {"  "}},
        {"an open quote runs to the end", "a \"b c  d", {"a", "b c  d"}},
        {"a lone quote", "\"", {""}},
        {"two quoted words", "\"/home/my file\" \"/home/other one\"", {"/home/my file", "/home/other one"}},
        {"tabs are not separators", "a\tb", {"a\tb"}},
        {"255 characters, one word", longest, {longest}},
        {"255 characters of spaces and words", std::string(250, ' ') + "a b c", {"a", "b", "c"}},
    };
    for (const Case& c : cases) EXPECT_EQ(split(c.text), c.words) << c.what;
}

TEST(Arguments, KeepsAtMostSixteenWords) {
    std::string text;
    Words first16;
    // Twenty words take 70 characters with their spaces, far below the length limit, so it is the
    // count limit that drops w16 to w19.
    for (int i = 0; i < 20; ++i) {
        text += "w" + std::to_string(i) + " ";
        if (i < 16) first16.push_back("w" + std::to_string(i));
    }
    EXPECT_EQ(split(text), first16);
    std::string sixteen;
    // Exactly at the limit: the sixteenth word must survive, and the space after it must not start
    // another.
    for (int i = 0; i < 16; ++i) sixteen += "\"q " + std::to_string(i) + "\" ";
    EXPECT_EQ(split(sixteen).size(), 16u);
    EXPECT_EQ(split(sixteen).back(), "q 15");
}

// Answers call 58 with `text` the way the kernel does: -22 when the text and
// its NUL do not fit, else the text copied with its NUL and its length.
void answer_arguments_with(const std::string& text, long error = 0) {
    // Captured by value, since the handler runs after this function has returned and its
    // parameters are gone.
    fake::set_handler([text, error](const fake::Call& call) -> std::optional<long> {
        if (call.number != abi::SYSCALL_PROCESS_ARGUMENTS) return std::nullopt;
        if (error != 0) return error;
        // A text of 255 characters needs a size of at least 256; an exact fit is accepted.
        if (call.b < text.size() + 1) return abi::ERROR_INVALID_ARGUMENT;
        std::memcpy(reinterpret_cast<void*>(uintptr_t(call.a)), text.c_str(), text.size() + 1);
        return long(text.size());
    });
}

TEST(Arguments, ReadsTheStringWithCall58IntoItsWholeBuffer) {
    struct Case {
        const char* what;
        std::string text;
        Words words;
    };
    // Two quotes, a space and the z make up the 4 characters taken off, so the whole string has
    // exactly the maximum length.
    const std::string longest = "\"" + std::string(abi::ARGUMENTS_MAX_LENGTH - 4, 'y') + "\" z";
    const std::vector<Case> cases = {
        {"no arguments", "", {}},
        {"two paths, one quoted", "/home/a.txt \"/home/b c.txt\"", {"/home/a.txt", "/home/b c.txt"}},
        {"the longest string", longest, {std::string(abi::ARGUMENTS_MAX_LENGTH - 4, 'y'), "z"}},
    };
    for (const Case& c : cases) {
        fake::reset();
        answer_arguments_with(c.text);
        dided::Arguments arguments;
        // Filled with nonzero bytes so that a count or text that read_arguments leaves unset shows
        // up instead of passing as zero.
        std::memset(&arguments, 0x33, sizeof arguments);
        ASSERT_TRUE(dided::read_arguments(&arguments)) << c.what;
        // Must stop the test on a mismatch, because the loop below indexes the expected words by
        // the count returned.
        ASSERT_EQ(arguments.count, c.words.size()) << c.what;
        for (uint32_t i = 0; i < arguments.count; ++i) EXPECT_EQ(arguments.value[i], c.words[i]) << c.what;
        const std::vector<fake::Call> calls = fake::calls_of(abi::SYSCALL_PROCESS_ARGUMENTS);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].a, uint32_t(uintptr_t(arguments.text)));
        EXPECT_EQ(calls[0].b, abi::ARGUMENTS_MAX_LENGTH + 1) << "room for the longest string and its NUL";
    }
}

TEST(Arguments, AFailedCallGivesFalseAndAnEmptyList) {
    // Each error is nonzero, as 0 would make the handler deliver "a b" and succeed with two words.
    for (long error : {abi::ERROR_BAD_HANDLE, abi::ERROR_BAD_ADDRESS, abi::ERROR_INVALID_ARGUMENT}) {
        fake::reset();
        answer_arguments_with("a b", error);
        dided::Arguments arguments;
        std::memset(&arguments, 0x33, sizeof arguments);
        EXPECT_FALSE(dided::read_arguments(&arguments)) << error;
        EXPECT_EQ(arguments.count, 0u);
        EXPECT_EQ(arguments.text[0], '\0');
    }
    fake::reset();
}

}  // namespace
