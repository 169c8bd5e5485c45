// The file manager's model over the fake file tree: sorted listings,
// going down and up, the limits of depth and path length, failing calls,
// names, sizes and the viewer's lines; which program opens a file and with
// which argument, deleting and renaming entries, and the question box.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "abi/syscalls.h"
#include "abi/errors.h"
#include "abi/keys.h"
#include "apps/file_manager/actions.h"
#include "apps/file_manager/listing.h"
#include "runtime/arguments.h"
#include "fake_user_calls.h"

using namespace file_manager;
namespace fake = fake_user_calls;

namespace {

// Each test starts with an empty fake tree and its own Listing. The functions under test take that
// Listing by reference, so all the state a test can see is in the Listing and the fake.
class FileManager : public ::testing::Test {
protected:
    void SetUp() override {
        // The fake is reached through free functions and does not belong to the fixture, so files
        // left by one test would show up in the next without this.
        fake::reset();
        listing = std::make_unique<Listing>();
    }

    // Reads just the first `count` entries, with ".." included where the directory has one.
    std::vector<std::string> names() const {
        std::vector<std::string> result;
        for (uint32_t i = 0; i < listing->count; ++i) result.push_back(listing->entries[i].name);
        return result;
    }

    // Indexes without a check, so the listing must have at least one entry.
    std::string selected() const { return listing->entries[listing->selected].name; }

    std::unique_ptr<Listing> listing;
};

TEST_F(FileManager, RootIsListedDirectoriesFirstThenFilesByName) {
    fake::add_file("/readme.txt", "merhaba");
    fake::add_directory("/system");
    fake::add_directory("/apps");
    fake::add_file("/a.txt", std::string(2000, 'x'));
    fake::add_directory("/home");

    ASSERT_EQ(listing_open_root(*listing), Status::ok);
    EXPECT_STREQ(listing->path, "/");
    // Added in mixed order on purpose. Directories take indexes 0 to 2 and files follow from 3,
    // though "a.txt" would come first by name alone.
    EXPECT_EQ(names(), (std::vector<std::string>{"apps", "home", "system", "a.txt", "readme.txt"}));
    EXPECT_EQ(listing->entries[0].type, abi::DIRECTORY_ENTRY_DIRECTORY);
    // The root has no ".." entry, so index 0 is already a real directory here.
    EXPECT_FALSE(listing->entries[0].parent);
    EXPECT_EQ(listing->entries[3].type, abi::DIRECTORY_ENTRY_FILE);
    EXPECT_EQ(listing->entries[3].size, 2000u);
    EXPECT_EQ(listing->entries[4].size, 7u);
    EXPECT_EQ(listing->selected, 0u);
    EXPECT_FALSE(listing->truncated);
}

TEST_F(FileManager, EnteringAndLeavingDirectoriesKeepsPathAndSelection) {
    fake::add_directory("/apps");
    fake::add_directory("/home");
    fake::add_file("/apps/notepad.bin", "n");
    fake::add_file("/apps/clock.bin", "c");
    fake::add_directory("/apps/data");
    fake::add_file("/apps/data/x.txt", "x");
    ASSERT_EQ(listing_open_root(*listing), Status::ok);

    ASSERT_EQ(listing_enter(*listing, 0), Status::ok);
    EXPECT_STREQ(listing->path, "/apps");
    // The parent entry stays in front of the sorted part, and "data" precedes "clock.bin" because
    // it is a directory. Real entries therefore start at index 1 below the root.
    EXPECT_EQ(names(), (std::vector<std::string>{"..", "data", "clock.bin", "notepad.bin"}));
    EXPECT_TRUE(listing->entries[0].parent);

    ASSERT_EQ(listing_enter(*listing, 1), Status::ok);
    EXPECT_STREQ(listing->path, "/apps/data");
    EXPECT_EQ(names(), (std::vector<std::string>{"..", "x.txt"}));

    // A file is not entered; ".." goes up and selects where we came from.
    EXPECT_EQ(listing_enter(*listing, 1), Status::not_a_directory);
    EXPECT_STREQ(listing->path, "/apps/data");
    // Two entries give the indexes 0 and 1, so 2 is the first one past the end.
    EXPECT_EQ(listing_enter(*listing, 2), Status::no_entry);
    ASSERT_EQ(listing_enter(*listing, 0), Status::ok);
    EXPECT_STREQ(listing->path, "/apps");
    EXPECT_EQ(selected(), "data");

    ASSERT_EQ(listing_up(*listing), Status::ok);
    EXPECT_STREQ(listing->path, "/");
    EXPECT_EQ(selected(), "apps");
    // Going up from the root is refused and leaves the path as it was.
    EXPECT_EQ(listing_up(*listing), Status::at_root);
    EXPECT_STREQ(listing->path, "/");
}

TEST_F(FileManager, DepthAndPathLengthAreBounded) {
    std::string path;
    // The `<=` builds one directory more than may be entered. The refusal below then comes from
    // the depth limit and not from a missing entry.
    for (uint32_t level = 0; level <= MAX_DEPTH; ++level) {
        path += "/d";
        fake::add_directory(path);
    }
    ASSERT_EQ(listing_open_root(*listing), Status::ok);
    // In the root the only child is at index 0. On each lower level ".." holds index 0 and the
    // child moves to 1.
    for (uint32_t level = 0; level < MAX_DEPTH; ++level) ASSERT_EQ(listing_enter(*listing, level == 0 ? 0 : 1), Status::ok);
    // The depth counts the root as a level: MAX_DEPTH steps down from it give MAX_DEPTH + 1.
    EXPECT_EQ(listing->depth, MAX_DEPTH + 1);
    EXPECT_EQ(listing_enter(*listing, 1), Status::too_deep);
    // Each level adds the two characters "/d", and the refused step must not have added its own.
    EXPECT_EQ(std::string(listing->path).size(), 2 * MAX_DEPTH);

    fake::reset();
    // 47 characters is the longest name valid_name accepts. Each level adds 48 with its slash: 96
    // characters after two levels fit, 144 after three do not.
    const std::string long_name(47, 'n');
    fake::add_directory("/" + long_name);
    fake::add_directory("/" + long_name + "/" + long_name);
    fake::add_directory("/" + long_name + "/" + long_name + "/" + long_name);
    ASSERT_EQ(listing_open_root(*listing), Status::ok);
    ASSERT_EQ(listing_enter(*listing, 0), Status::ok);
    ASSERT_EQ(listing_enter(*listing, 1), Status::ok);
    EXPECT_EQ(listing_enter(*listing, 1), Status::path_too_long);
    EXPECT_EQ(std::string(listing->path), "/" + long_name + "/" + long_name);
}

TEST_F(FileManager, FailingCallsAreReported) {
    fake::set_mounted(false);
    EXPECT_EQ(listing_open_root(*listing), Status::no_file_system);
    // After a failed open the listing holds no level and no entries, so `entries[selected]` has
    // nothing valid to show.
    EXPECT_EQ(listing->depth, 0u);
    EXPECT_EQ(listing->count, 0u);
    EXPECT_STREQ(status_message(Status::no_file_system), "Dosya sistemi yok.");

    fake::reset();
    // The returned number is what the directory-child call carries as its first argument, which
    // lets the handler fail this one directory.
    const uint32_t broken = fake::add_directory("/broken");
    fake::add_directory("/fine");
    ASSERT_EQ(listing_open_root(*listing), Status::ok);
    // A value returned here becomes the result of the call, while nullopt leaves the call to the
    // fake. It is installed after the root has been listed, so only the step into "/broken" fails.
    fake::set_handler([broken](const fake::Call& call) -> std::optional<long> {
        if (call.number == abi::SYSCALL_DIRECTORY_CHILD && call.a == broken) return -5;
        return std::nullopt;
    });
    // A directory that cannot be read is not entered.
    EXPECT_EQ(listing_enter(*listing, 0), Status::read_failed);
    // A failed step keeps the old path, entries and selection together; changing just one of them
    // would make the listing contradict itself.
    EXPECT_STREQ(listing->path, "/");
    EXPECT_EQ(names(), (std::vector<std::string>{"broken", "fine"}));
    EXPECT_EQ(selected(), "broken");
    EXPECT_STREQ(status_message(Status::read_failed), "Dizin okunamadi.");
}

TEST_F(FileManager, ReloadKeepsTheSelectedNameAndLongDirectoriesAreCut) {
    fake::add_directory("/home");
    fake::add_directory("/zeta");
    ASSERT_EQ(listing_open_root(*listing), Status::ok);
    listing_move(*listing, 1);
    EXPECT_EQ(selected(), "zeta");
    // "apps" sorts in front and pushes "zeta" from index 1 to 2. A reload that kept the index
    // instead of the name would end up on "home".
    fake::add_directory("/apps");
    ASSERT_EQ(listing_reload(*listing), Status::ok);
    EXPECT_EQ(names(), (std::vector<std::string>{"apps", "home", "zeta"}));
    EXPECT_EQ(selected(), "zeta");
    // Moves stop at both ends and do not wrap: 2 - 10 gives 0, and 0 + 10 gives 2 with three
    // entries.
    listing_move(*listing, -10);
    EXPECT_EQ(listing->selected, 0u);
    listing_move(*listing, 10);
    EXPECT_EQ(listing->selected, 2u);
    EXPECT_TRUE(listing_select(*listing, "home"));
    // A name that is not found leaves the selection alone, which is why "home" is still selected
    // below.
    EXPECT_FALSE(listing_select(*listing, "nothing"));
    EXPECT_EQ(selected(), "home");

    fake::add_directory("/many");
    // With ".." this makes 131 entries. The number has to stay above MAX_ENTRIES, or nothing is
    // cut and the checks below fail.
    for (int i = 0; i < 130; ++i) fake::add_file("/many/f" + std::to_string(1000 + i), "");
    ASSERT_FALSE(listing_select(*listing, "many"));  // not read yet
    ASSERT_EQ(listing_reload(*listing), Status::ok);
    ASSERT_TRUE(listing_select(*listing, "many"));
    ASSERT_EQ(listing_enter(*listing, listing->selected), Status::ok);
    EXPECT_EQ(listing->count, MAX_ENTRIES);
    EXPECT_TRUE(listing->truncated);
    // The cut must not cost the parent entry, or there would be no row for going up.
    EXPECT_STREQ(listing->entries[0].name, "..");
}

TEST_F(FileManager, ChildPathsNamesAndSizes) {
    fake::add_directory("/apps");
    ASSERT_EQ(listing_open_root(*listing), Status::ok);
    char out[PATH_CAPACITY];
    // The root path already ends in a slash, so joining must not give "//a.txt".
    ASSERT_TRUE(child_path(*listing, "a.txt", out, sizeof(out)));
    EXPECT_STREQ(out, "/a.txt");
    ASSERT_EQ(listing_enter(*listing, 0), Status::ok);
    ASSERT_TRUE(child_path(*listing, "b", out, sizeof(out)));
    EXPECT_STREQ(out, "/apps/b");
    EXPECT_TRUE(child_path(*listing, "b", out, 8));   // "/apps/b" and the NUL
    // One byte short is a failure that leaves an empty string, not a cut path that could name some
    // other file.
    EXPECT_FALSE(child_path(*listing, "b", out, 7));
    EXPECT_STREQ(out, "");

    // Only the exact names "." and ".." are refused for their dots, so "..." passes. Slashes and
    // control characters, 0x7f among them, are refused, but spaces are allowed.
    struct {
        const char* name;
        bool valid;
    } names[] = {{"a", true}, {"notlar.txt", true}, {"iki kelime", true}, {"", false}, {".", false},
                 {"..", false}, {"...", true}, {"a/b", false}, {"tab\there", false}, {"\x7f", false}};
    for (const auto& c : names) EXPECT_EQ(valid_name(c.name), c.valid) << c.name;
    EXPECT_TRUE(valid_name(std::string(47, 'a').c_str()));
    EXPECT_FALSE(valid_name(std::string(48, 'a').c_str()));
    EXPECT_FALSE(valid_name(nullptr));

    // The decimal is cut, not rounded: 8191 is 7 * 1024 + 1023, and 1023 * 10 / 1024 gives 9, so
    // "7,9 KiB". Cutting also keeps 1048575 from reading "1024,0 KiB". MiB is the largest unit,
    // even for the highest 32-bit value.
    struct {
        uint32_t bytes;
        const char* text;
    } sizes[] = {{0, "0 B"},           {1023, "1023 B"},        {1024, "1,0 KiB"},
                 {1536, "1,5 KiB"},    {8191, "7,9 KiB"},       {1048575, "1023,9 KiB"},
                 {1048576, "1,0 MiB"}, {0xFFFFFFFFu, "4095,9 MiB"}};
    for (const auto& c : sizes) {
        char text[24];
        format_size(c.bytes, text, sizeof(text));
        EXPECT_STREQ(text, c.text) << c.bytes;
    }
    // 123456 bytes would read "120,5 KiB". Four bytes hold three characters and the NUL, so the
    // text is cut but still terminated.
    char small[4];
    format_size(123456, small, sizeof(small));
    EXPECT_STREQ(small, "120");
}

// Stops at line_count because rows beyond it may still hold text from an earlier use of the same
// Preview.
std::vector<std::string> lines_of(const Preview& preview) {
    std::vector<std::string> lines;
    for (uint32_t i = 0; i < preview.line_count; ++i) lines.push_back(preview.lines[i]);
    return lines;
}

TEST_F(FileManager, PreviewLinesShowPrintableTextOnly) {
    auto preview = std::make_unique<Preview>();
    // A final newline adds no empty line, but an empty line in the middle is kept. A tab becomes a
    // space, a carriage return vanishes and other unprintable bytes become dots. An overlong line
    // is cut at PREVIEW_COLUMNS and does not continue on the next row.
    struct {
        std::string data;
        std::vector<std::string> lines;
    } cases[] = {
        {"", {}},
        {"bir", {"bir"}},
        {"bir\n", {"bir"}},
        {"a\n\nb", {"a", "", "b"}},
        {"x\ty\x01\r\nz\xff", {"x y.", "z."}},
        {std::string(100, 'k'), {std::string(PREVIEW_COLUMNS, 'k')}},
    };
    // One Preview serves all cases, so split_preview must set the line count and `more` afresh on
    // each call.
    for (const auto& c : cases) {
        split_preview(c.data.data(), uint32_t(c.data.size()), false, *preview);
        EXPECT_EQ(lines_of(*preview), c.lines) << c.data;
        EXPECT_FALSE(preview->more);
    }
    std::string many;
    for (int i = 0; i < 30; ++i) many += "satir " + std::to_string(i) + "\n";
    split_preview(many.data(), uint32_t(many.size()), false, *preview);
    ASSERT_EQ(preview->line_count, PREVIEW_LINES);
    // The lines are numbered from 0, so row 23 holding "satir 23" shows that the start of the text
    // is kept and none is skipped.
    EXPECT_STREQ(preview->lines[23], "satir 23");
    EXPECT_TRUE(preview->more);
    // Exactly PREVIEW_LINES lines are not "more".
    std::string exact;
    for (uint32_t i = 0; i < PREVIEW_LINES; ++i) exact += "s\n";
    split_preview(exact.data(), uint32_t(exact.size()), false, *preview);
    EXPECT_EQ(preview->line_count, PREVIEW_LINES);
    EXPECT_FALSE(preview->more);
}

TEST_F(FileManager, PreviewReadsTheFileStartAndAlwaysCloses) {
    auto preview = std::make_unique<Preview>();
    fake::add_file("/notlar.txt", "ilk satir\nikinci satir\n");
    ASSERT_EQ(load_preview("/notlar.txt", *preview), PreviewStatus::ok);
    EXPECT_EQ(lines_of(*preview), (std::vector<std::string>{"ilk satir", "ikinci satir"}));
    EXPECT_FALSE(preview->more);
    EXPECT_EQ(fake::open_files(), 0u);

    EXPECT_EQ(load_preview("/yok.txt", *preview), PreviewStatus::open_failed);
    fake::add_directory("/dir");
    // A directory gives the same status as a missing file.
    EXPECT_EQ(load_preview("/dir", *preview), PreviewStatus::open_failed);

    // A long file: no read asks for more than 4096 bytes, the rest is "more".
    std::string big;
    // Every fiftieth character is a newline, which makes 100 lines of 49 letters.
    for (int i = 0; i < 5000; ++i) big += (i % 50 == 49) ? '\n' : 'q';
    fake::add_file("/big.txt", big);
    ASSERT_EQ(load_preview("/big.txt", *preview), PreviewStatus::ok);
    EXPECT_TRUE(preview->more);
    for (const auto& call : fake::calls_of(abi::SYSCALL_READ)) EXPECT_LE(call.c, 4096u);
    EXPECT_EQ(fake::open_files(), 0u);
    // A file of exactly PREVIEW_BYTES is shown whole.
    fake::add_file("/exact.txt", std::string(PREVIEW_BYTES, 'e'));
    ASSERT_EQ(load_preview("/exact.txt", *preview), PreviewStatus::ok);
    // Filling the whole PREVIEW_BYTES is no proof that more follows; the file's end has to be told
    // apart from a cut.
    EXPECT_FALSE(preview->more);

    // Opening still works and only the read fails, so the file is open at that moment. The count
    // below shows that the error path closes it too.
    fake::set_handler([](const fake::Call& call) -> std::optional<long> {
        if (call.number == abi::SYSCALL_READ && call.a >= 3) return -5;
        return std::nullopt;
    });
    EXPECT_EQ(load_preview("/notlar.txt", *preview), PreviewStatus::read_failed);
    EXPECT_EQ(fake::open_files(), 0u);
}

// ---- Opening, deleting, renaming ----

TEST(FileManagerOpen, TheProgramOfAFileFollowsItsName) {
    // Only the last suffix counts, in either case, so "resim.png.txt" is text. ".png" has nothing
    // before its dot and "png" has no dot, so both go to the notepad, as do unknown names. A
    // ".bin" file has no opener.
    struct {
        const char* name;
        Opener opener;
    } cases[] = {
        {"landscape.png", Opener::viewer}, {"EKRAN.PNG", Opener::viewer}, {"a.Png", Opener::viewer},
        {"not.txt", Opener::notepad},      {"README", Opener::notepad},   {".png", Opener::notepad},
        {"png", Opener::notepad},          {"resim.png.txt", Opener::notepad}, {"notepad.bin", Opener::none},
        {"X.BIN", Opener::none},
    };
    for (const auto& c : cases) EXPECT_EQ(opener_for(c.name), c.opener) << c.name;
    EXPECT_STREQ(opener_path(Opener::viewer), "/apps/image_viewer.bin");
    EXPECT_STREQ(opener_path(Opener::notepad), "/apps/notepad.bin");
    // There is no path for `none`, so a caller must test for null before using the result as a
    // string.
    EXPECT_EQ(opener_path(Opener::none), nullptr);
}

TEST(FileManagerOpen, ThePathBecomesOneArgument) {
    // The capacity includes the NUL and any quotes: "/abc" needs 4 + 1 = 5 bytes, and "/a b" needs
    // 4 + 2 + 1 = 7. A path containing a quote is refused, as is an empty one.
    struct {
        std::string path;
        uint32_t capacity;
        bool ok;
        std::string argument;
    } cases[] = {
        {"/home/not.txt", 256, true, "/home/not.txt"},
        {"/home/eski ad.txt", 256, true, "\"/home/eski ad.txt\""},
        {"/home/a\"b", 256, false, ""},
        {"/abc", 5, true, "/abc"},
        {"/abc", 4, false, ""},
        {"/a b", 7, true, "\"/a b\""},
        {"/a b", 6, false, ""},
        {"", 256, false, ""},
    };
    for (const auto& c : cases) {
        char out[256];
        EXPECT_EQ(path_argument(c.path.c_str(), out, c.capacity), c.ok) << c.path;
        // `out` starts uninitialised, so this also requires path_argument to write an empty string
        // when it fails.
        EXPECT_EQ(std::string(out), c.argument) << c.path;
        if (!c.ok) continue;
        // The program reading it gets the path back as its one word.
        const char* words[dided::ARGUMENTS_MAX_COUNT];
        EXPECT_EQ(dided::split_arguments(out, words), 1u);
        EXPECT_EQ(std::string(words[0]), c.path);
    }
}

// Adds a handler that records the strings of spawn, delete and rename calls and answers them
// itself, so tests can check what was asked and choose the outcome.
class FileActions : public FileManager {
protected:
    void SetUp() override {
        // Must come first: it resets the fake and creates the listing, so entries or a handler set
        // before it would be lost.
        FileManager::SetUp();
        fake::add_directory("/home");
        fake::add_file("/home/a.txt", "a");
        fake::add_file("/home/resim.png", "p");
        fake::add_file("/home/prog.bin", "b");
        fake::set_handler([this](const fake::Call& call) -> std::optional<long> {
            // The call carries addresses as 32-bit numbers, which are widened back to pointers.
            // The text is copied at once because the caller's buffer need not outlive the call.
            const auto text = [](uint32_t address) { return std::string(reinterpret_cast<const char*>(uintptr_t(address))); };
            switch (call.number) {
                case abi::SYSCALL_SPAWN_ARGS:
                    spawned = {text(call.a), text(call.b), text(call.c)};
                    return 33;
                case abi::SYSCALL_FILE_DELETE:
                    // The entry stays in the fake tree even when the answer is success, so indexes
                    // do not shift after a delete.
                    touched = {text(call.a)};
                    return result;
                case abi::SYSCALL_FILE_RENAME:
                    touched = {text(call.a), text(call.b)};
                    // The new name must exist for the next directory read to find it. The old name
                    // stays, so both are listed after a rename.
                    if (result == 0) fake::add_file(text(call.b), "moved");
                    return result;
                default: return std::nullopt;
            }
        });
        ASSERT_EQ(listing_open_root(*listing), Status::ok);
        ASSERT_EQ(listing_enter(*listing, 0), Status::ok);
        ASSERT_EQ(names(), (std::vector<std::string>{"..", "a.txt", "prog.bin", "resim.png"}));
    }

    // Counts the directory-child calls so far; a rise between two points means a directory was
    // read again.
    uint32_t reads() const { return uint32_t(fake::calls_of(abi::SYSCALL_DIRECTORY_CHILD).size()); }

    // The answer for delete and rename calls. A test changes it before the call that should fail.
    long result = 0;
    std::vector<std::string> spawned;
    std::vector<std::string> touched;
};

TEST_F(FileActions, OpensFilesInTheirPrograms) {
    EXPECT_EQ(open_with("/home/resim.png", "resim.png"), 33);
    EXPECT_EQ(spawned, (std::vector<std::string>{"/apps/image_viewer.bin", "Resim Goruntuleyici", "/home/resim.png"}));
    EXPECT_EQ(open_with("/home/a.txt", "a.txt"), 33);
    EXPECT_EQ(spawned, (std::vector<std::string>{"/apps/notepad.bin", "Not Defteri", "/home/a.txt"}));
    // Emptied so that the last check can show that both refusals happen before any spawn call.
    spawned.clear();
    EXPECT_EQ(open_with("/home/prog.bin", "prog.bin"), abi::ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(open_with("/home/a\"b.txt", "a\"b.txt"), abi::ERROR_INVALID_ARGUMENT);
    EXPECT_TRUE(spawned.empty());
}

TEST_F(FileActions, DeletesAnEntryAndReadsTheDirectoryAgain) {
    EXPECT_EQ(delete_entry(*listing, 0), abi::ERROR_INVALID_ARGUMENT);  // ".."
    EXPECT_EQ(delete_entry(*listing, 4), abi::ERROR_INVALID_ARGUMENT);  // past the entries
    EXPECT_TRUE(touched.empty());
    uint32_t before = reads();
    EXPECT_EQ(delete_entry(*listing, 1), 0);
    EXPECT_EQ(touched, std::vector<std::string>{"/home/a.txt"});
    // Only a successful delete reads the directory again. With ERROR_NOT_EMPTY the code is passed
    // back and the count of reads stays the same.
    EXPECT_GT(reads(), before);
    result = abi::ERROR_NOT_EMPTY;
    before = reads();
    EXPECT_EQ(delete_entry(*listing, 2), abi::ERROR_NOT_EMPTY);
    EXPECT_EQ(touched, std::vector<std::string>{"/home/prog.bin"});
    EXPECT_EQ(reads(), before);
}

TEST_F(FileActions, RenamesAnEntryAndSelectsTheNewName) {
    // The last name is the entry's own: renaming to the same name is refused like an invalid one,
    // before any call is made.
    for (const char* bad : {"", "a/b", "..", ".", "a.txt"}) {
        EXPECT_EQ(rename_entry(*listing, 1, bad), abi::ERROR_INVALID_ARGUMENT) << bad;
    }
    EXPECT_EQ(rename_entry(*listing, 0, "x"), abi::ERROR_INVALID_ARGUMENT);
    EXPECT_TRUE(touched.empty());
    EXPECT_EQ(rename_entry(*listing, 1, "b.txt"), 0);
    EXPECT_EQ(touched, (std::vector<std::string>{"/home/a.txt", "/home/b.txt"}));
    EXPECT_EQ(selected(), "b.txt");
    result = abi::ERROR_INVALID_ARGUMENT;
    // Index 1 is still "a.txt", as the fake keeps old names. The clash with the listed "resim.png"
    // is not caught beforehand: the call is made and its error comes back.
    EXPECT_EQ(rename_entry(*listing, 1, "resim.png"), abi::ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(touched, (std::vector<std::string>{"/home/a.txt", "/home/resim.png"}));
}

TEST_F(FileActions, TheQuestionAsksEditsAndAnswers) {
    Question question{};
    EXPECT_FALSE(question_open(question, *listing, 0, QuestionKind::remove));  // ".."
    // A refused open leaves no question showing, so `kind` alone tells whether one is open.
    EXPECT_EQ(question.kind, QuestionKind::none);
    EXPECT_FALSE(question_open(question, *listing, 9, QuestionKind::rename));

    ASSERT_TRUE(question_open(question, *listing, 1, QuestionKind::remove));
    char line[96];
    question_text(question, line, sizeof(line));
    EXPECT_STREQ(line, "a.txt silinsin mi?");
    EXPECT_EQ(question_key(question, 'x'), QuestionResult::open);  // no field to type into
    EXPECT_STREQ(question.answer, "");
    EXPECT_EQ(question_key(question, abi::KEY_ENTER), QuestionResult::confirmed);
    EXPECT_EQ(question_key(question, abi::KEY_ESCAPE), QuestionResult::cancelled);
    EXPECT_EQ(question.kind, QuestionKind::none);

    ASSERT_TRUE(question_open(question, *listing, 3, QuestionKind::rename));
    question_text(question, line, sizeof(line));
    EXPECT_STREQ(line, "Yeni ad (resim.png):");
    EXPECT_STREQ(question.answer, "resim.png");
    // The cursor starts behind the 9 characters of the old name. Four backspaces therefore remove
    // ".png", and typing "_2.png" after "resim" gives the new name.
    EXPECT_EQ(question.field.cursor, 9u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(question_key(question, abi::KEY_BACKSPACE), QuestionResult::open);
    // The cast keeps a byte above 127 from becoming a negative key code where char is signed.
    for (char c : std::string("_2.png")) question_key(question, uint8_t(c));
    EXPECT_STREQ(question.answer, "resim_2.png");
    // Editing must not disturb the index, which tells the caller which entry the answer belongs
    // to.
    EXPECT_EQ(question.index, 3u);
    EXPECT_EQ(question_key(question, abi::KEY_RETURN), QuestionResult::confirmed);
    EXPECT_EQ(question.kind, QuestionKind::rename);  // open until the caller closes it
    question_close(question);
    // A closed question answers Enter with `cancelled`, so a stray key cannot confirm an action
    // that is no longer asked about.
    EXPECT_EQ(question_key(question, abi::KEY_ENTER), QuestionResult::cancelled);
}

}  // namespace
