// The notepad's editing buffer (insertion, removal across line starts,
// caret moves over lines of different lengths, the 8192-byte limit, the
// view that follows the caret) and its file access over the fake file tree.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "abi/keys.h"
#include "abi/errors.h"
#include "abi/syscalls.h"
#include "apps/notepad/document.h"
#include "apps/notepad/text_buffer.h"
#include "fake_user_calls.h"

using namespace notepad;
namespace fake = fake_user_calls;

namespace {

std::string text_of(const TextBuffer& buffer) { return std::string(buffer.text, buffer.length); }

// A buffer holding `text` with the caret at `caret`.
std::unique_ptr<TextBuffer> make(const std::string& text, uint32_t caret) {
    auto buffer = std::make_unique<TextBuffer>();
    buffer_clear(*buffer);
    EXPECT_TRUE(buffer_assign(*buffer, text.data(), uint32_t(text.size())));
    buffer->caret = caret;
    return buffer;
}

void type(TextBuffer& buffer, const std::string& keys) {
    for (char c : keys) EXPECT_EQ(buffer_key(buffer, uint8_t(c), 1), EditResult::changed) << c;
}

TEST(TextBuffer, TypingInsertsAtTheCaretAndNewlinesMakeLines) {
    auto b_owner = make("", 0);
    TextBuffer& b = *b_owner;
    type(b, "ab\ncd");
    EXPECT_EQ(text_of(b), "ab\ncd");
    EXPECT_EQ(b.caret, 5u);
    EXPECT_EQ(buffer_line_count(b), 2u);
    EXPECT_EQ(buffer_caret_line(b), 1u);
    EXPECT_EQ(buffer_caret_column(b), 2u);

    buffer_key(b, abi::KEY_UP, 1);
    buffer_key(b, abi::KEY_RIGHT, 1);  // past the end of "ab": to the start of "cd"
    EXPECT_EQ(b.caret, 3u);
    type(b, "X");
    EXPECT_EQ(text_of(b), "ab\nXcd");
    // Codes outside the printable range are not text.
    EXPECT_EQ(buffer_key(b, 9, 1), EditResult::ignored);
    EXPECT_EQ(buffer_key(b, 0x0C, 1), EditResult::ignored);
    EXPECT_EQ(buffer_key(b, 200, 1), EditResult::ignored);
    EXPECT_EQ(text_of(b), "ab\nXcd");
}

TEST(TextBuffer, BackspaceAndDeleteJoinLinesAndStopAtTheEnds) {
    struct Case {
        const char* text;
        uint32_t caret;
        uint32_t key;
        const char* after;
        uint32_t caret_after;
        EditResult result;
    };
    const Case cases[] = {
        {"ab\ncd", 3, abi::KEY_BACKSPACE, "abcd", 2, EditResult::changed},  // at a line start
        {"ab\ncd", 2, abi::KEY_DELETE, "abcd", 2, EditResult::changed},     // at a line end
        {"ab\n\ncd", 4, abi::KEY_BACKSPACE, "ab\ncd", 3, EditResult::changed},
        {"abc", 2, abi::KEY_BACKSPACE, "ac", 1, EditResult::changed},
        {"abc", 1, abi::KEY_DELETE, "ac", 1, EditResult::changed},
        {"abc", 0, abi::KEY_BACKSPACE, "abc", 0, EditResult::moved},  // nothing before
        {"abc", 3, abi::KEY_DELETE, "abc", 3, EditResult::moved},     // nothing after
    };
    for (const Case& c : cases) {
        auto b_owner = make(c.text, c.caret);
        TextBuffer& b = *b_owner;
        EXPECT_EQ(buffer_key(b, c.key, 1), c.result) << c.text << " @" << c.caret;
        EXPECT_EQ(text_of(b), c.after) << c.text << " @" << c.caret;
        EXPECT_EQ(b.caret, c.caret_after) << c.text << " @" << c.caret;
    }
}

TEST(TextBuffer, UpAndDownKeepTheGoalColumnOverShorterLines) {
    // Lines: "abcdef" (0..5), "xy" (7..8), "" (10), "123456789" (11..19).
    const std::string text = "abcdef\nxy\n\n123456789";
    auto b_owner = make(text, 5);
    TextBuffer& b = *b_owner;  // line 0, column 5
    const struct {
        uint32_t key;
        uint32_t line, column;
    } steps[] = {
        {abi::KEY_DOWN, 1, 2},  // "xy" is shorter: its end
        {abi::KEY_DOWN, 2, 0},  // the empty line
        {abi::KEY_DOWN, 3, 5},  // back to the goal column
        {abi::KEY_DOWN, 3, 5},  // last line: stays
        {abi::KEY_UP, 2, 0},
        {abi::KEY_UP, 1, 2},
        {abi::KEY_UP, 0, 5},
        {abi::KEY_UP, 0, 5},  // first line: stays
    };
    for (const auto& step : steps) {
        buffer_key(b, step.key, 1);
        EXPECT_EQ(buffer_caret_line(b), step.line);
        EXPECT_EQ(buffer_caret_column(b), step.column);
    }
    // A horizontal move forgets the goal: from "xy"'s end the new goal is 2.
    buffer_key(b, abi::KEY_DOWN, 1);
    buffer_key(b, abi::KEY_LEFT, 1);
    buffer_key(b, abi::KEY_RIGHT, 1);
    buffer_key(b, abi::KEY_DOWN, 1);
    buffer_key(b, abi::KEY_DOWN, 1);
    EXPECT_EQ(buffer_caret_line(b), 3u);
    EXPECT_EQ(buffer_caret_column(b), 2u);  // through the empty line
    // Page keys move by whole pages, limited by the text.
    buffer_key(b, abi::KEY_PAGEUP, 2);
    EXPECT_EQ(buffer_caret_line(b), 1u);
    buffer_key(b, abi::KEY_PAGEDOWN, 10);
    EXPECT_EQ(buffer_caret_line(b), 3u);
}

TEST(TextBuffer, HomeEndAndPlacingTheCaret) {
    auto b_owner = make("one\ntwo words\nz", 6);
    TextBuffer& b = *b_owner;  // inside "two words"
    buffer_key(b, abi::KEY_HOME, 1);
    EXPECT_EQ(b.caret, 4u);
    buffer_key(b, abi::KEY_END, 1);
    EXPECT_EQ(b.caret, 13u);
    buffer_key(b, abi::KEY_END, 1);  // already there
    EXPECT_EQ(b.caret, 13u);

    EXPECT_EQ(buffer_line_start(b, 0), 0u);
    EXPECT_EQ(buffer_line_start(b, 2), 14u);
    EXPECT_EQ(buffer_line_start(b, 9), b.length);
    EXPECT_EQ(buffer_line_length(b, 4), 9u);
    buffer_place_caret(b, 0, 99);  // column past the end: the line's end
    EXPECT_EQ(b.caret, 3u);
    buffer_place_caret(b, 50, 0);  // line past the end: the last line
    EXPECT_EQ(b.caret, 14u);
}

TEST(TextBuffer, TheTextHoldsAtMost8192Bytes) {
    const std::string full(TEXT_CAPACITY, 'a');
    auto b_owner = make(full, 10);
    TextBuffer& b = *b_owner;
    EXPECT_EQ(buffer_key(b, 'b', 1), EditResult::full);
    EXPECT_EQ(buffer_key(b, abi::KEY_ENTER, 1), EditResult::full);
    EXPECT_EQ(b.length, TEXT_CAPACITY);
    EXPECT_EQ(text_of(b), full);
    // Removing one byte makes room for one.
    EXPECT_EQ(buffer_key(b, abi::KEY_BACKSPACE, 1), EditResult::changed);
    EXPECT_EQ(buffer_key(b, 'b', 1), EditResult::changed);
    EXPECT_EQ(b.text[9], 'b');
    EXPECT_EQ(buffer_key(b, 'c', 1), EditResult::full);

    const std::string too_long(TEXT_CAPACITY + 1, 'x');
    EXPECT_FALSE(buffer_assign(b, too_long.data(), uint32_t(too_long.size())));
    EXPECT_EQ(text_of(b)[9], 'b');  // unchanged
}

TEST(TextBuffer, TheViewFollowsTheCaret) {
    std::string text;
    for (int i = 0; i < 30; ++i) text += "line " + std::to_string(i) + "\n";
    auto b_owner = make(text, 0);
    TextBuffer& b = *b_owner;
    View view = {0, 0};
    buffer_place_caret(b, 12, 0);
    view_follow(view, b, 10, 20);
    EXPECT_EQ(view.first_line, 3u);  // caret on the last row
    buffer_place_caret(b, 5, 0);
    view_follow(view, b, 10, 20);
    EXPECT_EQ(view.first_line, 3u);  // still visible: no scroll
    buffer_place_caret(b, 1, 0);
    view_follow(view, b, 10, 20);
    EXPECT_EQ(view.first_line, 1u);

    auto wide_owner = make(std::string(50, 'w') + "\nshort", 40);
    TextBuffer& wide = *wide_owner;
    View side = {0, 0};
    view_follow(side, wide, 5, 20);
    EXPECT_EQ(side.first_column, 21u);  // caret in the last column
    buffer_key(wide, abi::KEY_DOWN, 1);       // "short": column 5
    view_follow(side, wide, 5, 20);
    EXPECT_EQ(side.first_column, 5u);

    // After the text shrinks, no rows stay empty while lines are hidden.
    View stale = {25, 0};
    auto small_owner = make("a\nb\nc", 0);
    TextBuffer& small = *small_owner;
    view_follow(stale, small, 10, 20);
    EXPECT_EQ(stale.first_line, 0u);
}

// ---- File access over the fake call routine's file tree ----

class Document : public ::testing::Test {
protected:
    void SetUp() override {
        fake::reset();
        fake::add_directory("/home");
    }
    std::vector<uint32_t> file_calls() {
        std::vector<uint32_t> numbers;
        for (const auto& call : fake::calls())
            if (call.number == abi::SYSCALL_FILE_WRITE || call.number == abi::SYSCALL_FILE_CREATE)
                numbers.push_back(call.number);
        return numbers;
    }
};

TEST_F(Document, SavingCreatesAMissingFileThenWritesIt) {
    const std::string text = "merhaba\ndunya";
    EXPECT_EQ(save_file("/home/not.txt", text.data(), uint32_t(text.size())), FileStatus::saved);
    EXPECT_EQ(fake::file_contents("/home/not.txt"), text);
    EXPECT_EQ(file_calls(), (std::vector<uint32_t>{abi::SYSCALL_FILE_WRITE, abi::SYSCALL_FILE_CREATE,
                                                    abi::SYSCALL_FILE_WRITE}));
    // An existing file is only written.
    fake::reset();
    fake::add_directory("/home");
    fake::add_file("/home/not.txt", "old and longer");
    EXPECT_EQ(save_file("/home/not.txt", "new", 3), FileStatus::saved);
    EXPECT_EQ(fake::file_contents("/home/not.txt"), "new");
    EXPECT_EQ(file_calls(), (std::vector<uint32_t>{abi::SYSCALL_FILE_WRITE}));
    EXPECT_STREQ(status_text(FileStatus::saved), "Kaydedildi.");
}

TEST_F(Document, SavingFailsVisiblyWithoutAParentOrAPath) {
    EXPECT_EQ(save_file("/yok/not.txt", "x", 1), FileStatus::save_failed);
    EXPECT_EQ(save_file("/home", "x", 1), FileStatus::save_failed);  // a directory
    EXPECT_EQ(save_file("", "x", 1), FileStatus::empty_path);
    fake::set_mounted(false);
    EXPECT_EQ(save_file("/home/not.txt", "x", 1), FileStatus::save_failed);
    EXPECT_STREQ(status_text(FileStatus::save_failed), "Kaydedilemedi.");
}

TEST_F(Document, OpeningReadsWholeFilesUpTo8192Bytes) {
    static char data[TEXT_CAPACITY];
    struct Case {
        uint32_t size;
        FileStatus status;
    };
    // Sizes around the read call's 4096-byte pieces and the limit.
    for (const Case c : {Case{0, FileStatus::opened}, Case{4097, FileStatus::opened},
                         Case{TEXT_CAPACITY, FileStatus::opened}, Case{TEXT_CAPACITY + 1, FileStatus::too_large}}) {
        std::string contents;
        for (uint32_t i = 0; i < c.size; ++i) contents += char('a' + i % 26);
        fake::reset();
        fake::add_directory("/home");
        fake::add_file("/home/f.txt", contents);
        uint32_t length = 12345;
        EXPECT_EQ(load_file("/home/f.txt", data, TEXT_CAPACITY, length), c.status) << c.size;
        EXPECT_EQ(fake::open_files(), 0u) << c.size;
        if (c.status == FileStatus::opened) {
            EXPECT_EQ(std::string(data, length), contents) << c.size;
        } else {
            EXPECT_EQ(length, 12345u) << c.size;
        }
    }
    EXPECT_STREQ(status_text(FileStatus::too_large), "Dosya 8192 bayttan buyuk olamaz.");
}

TEST_F(Document, OpeningAMissingFileOrADirectoryFails) {
    static char data[TEXT_CAPACITY];
    uint32_t length = 7;
    EXPECT_EQ(load_file("/home/yok.txt", data, TEXT_CAPACITY, length), FileStatus::open_failed);
    EXPECT_EQ(load_file("/home", data, TEXT_CAPACITY, length), FileStatus::open_failed);
    EXPECT_EQ(load_file("", data, TEXT_CAPACITY, length), FileStatus::empty_path);
    EXPECT_EQ(length, 7u);
    EXPECT_STREQ(status_text(FileStatus::open_failed), "Dosya acilamadi.");

    // A read that fails part way is reported and the descriptor closed.
    fake::add_file("/home/bad.txt", "abc");
    fake::set_handler([](const fake::Call& call) -> std::optional<long> {
        if (call.number == abi::SYSCALL_READ && call.a >= 3) return abi::ERROR_IO;
        return std::nullopt;
    });
    EXPECT_EQ(load_file("/home/bad.txt", data, TEXT_CAPACITY, length), FileStatus::read_failed);
    EXPECT_EQ(fake::open_files(), 0u);
}

}  // namespace
