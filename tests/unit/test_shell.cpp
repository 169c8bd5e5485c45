// The command console over a fake call layer: the line rules of the three
// output routines, the command table with its exact texts, paths and their
// limits, history, the keys with and without an attached program, the pumps
// and the painted view (prompt, wrapping, scrolling, scroll bar).
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "abi/keys.h"
#include "abi/syscalls.h"
#include "console/paths.h"
#include "console/shell.h"
#include "console/view.h"
#include "runtime/syscalls.h"
#include "fake_user_calls.h"

namespace fake = fake_user_calls;
using console::Shell;

// The console's `exit` command ends the program: here it records the call
// and leaves the test's expression.
struct ProgramExited {
    // The argument given to exit(), kept so that a test can check it after catching the exception.
    int32_t status;
};
// This definition never returns to its caller, as the declaration promises, because it leaves by
// an exception. A command that calls it therefore unwinds through shell_key() up to the test, and
// a test that runs `exit` has to catch ProgramExited.
[[noreturn]] void dided::exit(int32_t status) {
    // The call goes through the fake layer before the throw, so calls_of(SYSCALL_EXIT) still finds
    // it once the exception has been caught.
    dided::syscall(abi::SYSCALL_EXIT, static_cast<uint32_t>(status));
    throw ProgramExited{status};
}

namespace {

// The single answer to a path that does not resolve. A missing name, a name that is too long and
// `cd -` without an earlier directory all end in this text.
constexpr char PATH_FAILED[] = "Yol bulunamadi veya cok uzun.";
constexpr char UNKNOWN[] = "Bilinmeyen komut. help yazin.";

// What the kernel answers for the calls the file tree does not model.
struct System {
    // The `uptime` command shows 123 for this value: 12345 / 100 in whole numbers, with the
    // remaining 45 ticks dropped.
    uint32_t ticks = 12345;
    uint32_t heap_used = 777;
    // Year, month, day, hour, minute, second. The one-digit values make the zero padding visible:
    // they print as 2024-03-05 09:07:02.
    uint32_t date[6] = {2024, 3, 5, 9, 7, 2};
    long clock_result = 0;
    // Returned by the snapshot call, which `dmesg` uses. It is separate from log_feed, which
    // supplies the running log read by shell_pump_log().
    std::string log = "boot line one\nboot line two\n";
    std::deque<std::string> log_feed;      // answers of call 47, one per read
    std::deque<std::string> child_output;  // answers of call 45
    struct Process {
        uint32_t id;
        std::string name;
    };
    // The processes that the count and info calls report. The spawn calls add to this list and
    // end_process() takes from it, which is how a test decides whether the shell still finds its
    // program running.
    std::vector<Process> processes{{1, "DIDED masaustu"}, {12, "Terminal"}};
    long attach_result = 0;
    // A positive value is the id of the new process and is what the shell keeps as child_pid; a
    // negative one is a failed start.
    long spawn_result = 21;
    long send_result = 0;  // 0 = the length sent
    long interrupt_result = 0;
    std::vector<std::string> sent;  // call 46 texts
    std::vector<std::string> spawned;  // call 33: path and name
    std::vector<std::string> created;  // calls 54 and 55: the path
    std::vector<std::string> spawned_args;  // call 57: path, name and arguments
    std::vector<std::string> deleted;  // call 59: the path
    std::vector<std::string> renamed;  // call 60: from and to
    std::vector<uint32_t> ended;       // call 61: the process id
    long delete_result = 0;
    long rename_result = 0;
    long end_result = 0;
    // Needed only by the yield answer, which frees this shell's lock. SetUp() sets it last, and
    // assigning a new System puts it back to null before the old shell is destroyed.
    Shell* shell = nullptr;
    uint32_t yields = 0;

    // Handler for the fake call layer. A value is the finished answer to the call; std::nullopt
    // leaves the call to the fake's own file tree. Buffer and string addresses arrive as integers
    // and are turned back into pointers here.
    std::optional<long> answer(const fake::Call& call) {
        using namespace abi;
        switch (call.number) {
            case SYSCALL_TICKS: return ticks;
            case SYSCALL_KERNEL_HEAP_USED: return heap_used;
            case SYSCALL_THREAD_ID: return 3;
            case SYSCALL_THREAD_COUNT: return 7;
            case SYSCALL_SWITCH_COUNT: return 99;
            case SYSCALL_RTC_TIME:
                // The buffer is written only on success, so a failed call leaves the caller's date
                // untouched and a command that ignored the result would print whatever was there
                // before.
                if (clock_result == 0) std::memcpy(reinterpret_cast<void*>(uintptr_t(call.a)), date, sizeof(date));
                return clock_result;
            case SYSCALL_LOG_SNAPSHOT: {
                // Cut to the buffer size the caller passed in b, so a long log yields only its
                // beginning.
                const size_t count = std::min<size_t>(log.size(), call.b);
                std::memcpy(reinterpret_cast<void*>(uintptr_t(call.a)), log.data(), count);
                return long(count);
            }
            case SYSCALL_LOG_READ: {
                // Zero bytes means there is nothing new; the pump can stop reading here.
                if (log_feed.empty()) return 0;
                const std::string piece = log_feed.front();
                log_feed.pop_front();
                // The piece is copied whole without looking at the buffer size, so a test must
                // queue pieces that fit the reader's buffer, which is 512 bytes for the log. The
                // position that c points to then moves on by the same number of bytes.
                std::memcpy(reinterpret_cast<void*>(uintptr_t(call.a)), piece.data(), piece.size());
                *reinterpret_cast<uint32_t*>(uintptr_t(call.c)) += uint32_t(piece.size());
                return long(piece.size());
            }
            case SYSCALL_TERMINAL_READ: {
                if (child_output.empty()) return 0;
                const std::string piece = child_output.front();
                child_output.pop_front();
                std::memcpy(reinterpret_cast<void*>(uintptr_t(call.a)), piece.data(), piece.size());
                return long(piece.size());
            }
            case SYSCALL_PROCESS_COUNT: return long(processes.size());
            case SYSCALL_PROCESS_INFO: {
                // Process info is asked for by index, not by id. Valid indexes run from 0 to the
                // process count minus 1.
                if (call.a >= processes.size()) return -2;
                ProcessInfo info = {};
                info.id = processes[call.a].id;
                std::strncpy(info.name, processes[call.a].name.c_str(), sizeof(info.name));
                std::memcpy(reinterpret_cast<void*>(uintptr_t(call.b)), &info, sizeof(info));
                return 0;
            }
            case SYSCALL_TERMINAL_ATTACH: return attach_result;
            case SYSCALL_FILE_CREATE:
            case SYSCALL_DIRECTORY_CREATE:
                // The path is only noted. Returning nullopt lets the file tree carry out the
                // creation, so tests can check both the text passed and the directory or file that
                // results.
                created.emplace_back(reinterpret_cast<const char*>(uintptr_t(call.a)));
                return std::nullopt;
            case SYSCALL_SPAWN:
                // Two entries per call, path then name, so a single start leaves a vector of two
                // strings.
                spawned.emplace_back(reinterpret_cast<const char*>(uintptr_t(call.a)));
                spawned.emplace_back(reinterpret_cast<const char*>(uintptr_t(call.b)));
                // A started program has to appear in the process list, or the next
                // shell_pump_child() would conclude that it had already ended.
                if (spawn_result > 0) processes.push_back({uint32_t(spawn_result), "child"});
                return spawn_result;
            case SYSCALL_SPAWN_ARGS:
                // Three entries per call: path, name and the argument text. Tests divide the size
                // by three to count the calls.
                for (uint32_t text : {call.a, call.b, call.c})
                    spawned_args.emplace_back(reinterpret_cast<const char*>(uintptr_t(text)));
                if (spawn_result > 0) processes.push_back({uint32_t(spawn_result), "child"});
                return spawn_result;
            case SYSCALL_FILE_DELETE:
                deleted.emplace_back(reinterpret_cast<const char*>(uintptr_t(call.a)));
                // The result is scripted and the file tree is not changed. The same entry can
                // therefore be used again by a later case of the same test.
                return delete_result;
            case SYSCALL_FILE_RENAME:
                renamed.emplace_back(reinterpret_cast<const char*>(uintptr_t(call.a)));
                renamed.emplace_back(reinterpret_cast<const char*>(uintptr_t(call.b)));
                return rename_result;
            case SYSCALL_PROCESS_END:
                ended.push_back(call.a);
                return end_result;
            case SYSCALL_TERMINAL_SEND:
                // Built from address and length, not from a terminator, so a send of zero bytes is
                // recorded as an empty string instead of being lost.
                sent.emplace_back(reinterpret_cast<const char*>(uintptr_t(call.b)), call.c);
                return send_result != 0 ? send_result : long(call.c);
            case SYSCALL_TERMINAL_INTERRUPT: return interrupt_result;
            case SYSCALL_YIELD:
                ++yields;
                // The tests run on one thread, so nobody else could free a taken lock. Clearing it
                // here lets a shell that waits by yielding go on after one round.
                if (shell != nullptr) shell->lock.word = 0;  // the other holder lets go
                return 0;
            default: return std::nullopt;
        }
    }

    // Plays the end of a program: the next shell_pump_child() no longer finds the id and detaches.
    // SYSCALL_PROCESS_END does not do this; it only records the id.
    void end_process(uint32_t id) {
        std::erase_if(processes, [id](const Process& process) { return process.id == id; });
    }
};

class Console : public ::testing::Test {
protected:
    // Also called directly by tests that loop over cases, so it has to build everything anew: fake
    // layer, scripted answers, file tree, handler and shell. Nothing from the previous case may
    // remain.
    void SetUp() override {
        fake::reset();
        system = System{};
        fake::add_directory("/apps");
        fake::add_file("/apps/echo.bin", "\x90\x90");
        fake::add_directory("/home");
        fake::add_file("/home/notes.txt", "ilk satir\nikinci satir\n");
        fake::add_directory("/system");
        // The lambda looks up the fixture's system member at every call, so a test can change
        // results or queues at any time without installing the handler again.
        fake::set_handler([this](const fake::Call& call) { return system.answer(call); });
        shell = std::make_unique<Shell>();
        std::memset(shell.get(), 0x5A, sizeof(Shell));  // construction must not rely on zeroed memory
        console::shell_init(*shell);
        // Set after shell_init(), so a yield during construction would not touch the lock of a
        // shell that is still being set up.
        system.shell = shell.get();
    }

    // The cast through unsigned char keeps bytes from 0x80 up as 128 to 255. A negative char would
    // otherwise widen into a huge key code. Special keys are not typed here; they go to
    // shell_key() directly.
    void type(const std::string& text) {
        for (char c : text) console::shell_key(*shell, static_cast<unsigned char>(c));
    }
    // Types `command`, presses Enter and returns the lines it added after
    // the echoed prompt line.
    std::vector<std::string> run(const std::string& command) {
        // Taken before typing, so it is also the index at which the echoed prompt line will
        // appear.
        const uint32_t before = shell->line_count;
        type(command);
        console::shell_key(*shell, abi::KEY_ENTER);
        std::vector<std::string> added = lines();
        // The extra one skips the prompt line. The min() covers commands such as `clear` that
        // leave fewer lines than before. The result holds only while no old lines are dropped:
        // with 128 lines already kept, before + 1 is 129, is cut to 128, and nothing is returned.
        added.erase(added.begin(), added.begin() + std::min<size_t>(before + 1, added.size()));
        return added;
    }
    std::vector<std::string> lines() const {
        // Copies the kept lines as strings, oldest first, so the result stays valid when the shell
        // changes later.
        return std::vector<std::string>(shell->lines, shell->lines + shell->line_count);
    }
    // Gives an empty string when no lines are kept, which cannot be told apart from a last line
    // that is itself empty.
    std::string last_line() const { return shell->line_count ? shell->lines[shell->line_count - 1] : ""; }
    // Uses the stored length, not a terminator, so the result is exactly what the shell regards as
    // typed.
    std::string input() const { return std::string(shell->input_buffer, shell->input.length); }

    // Calls made from now on are the "recent" ones; the file tree, the
    // handler and the canvas stay.
    void forget_calls() { mark = fake::calls().size(); }
    // Calls made since forget_calls(), filtered by number if one is given. Neither SetUp() nor
    // fake::reset() moves the mark, so forget_calls() has to come after them; otherwise new calls
    // could fall below the mark and be skipped.
    std::vector<fake::Call> recent_calls(std::optional<uint32_t> number = std::nullopt) const {
        std::vector<fake::Call> result;
        for (size_t i = mark; i < fake::calls().size(); ++i)
            if (!number || fake::calls()[i].number == *number) result.push_back(fake::calls()[i]);
        return result;
    }
    // The texts drawn (call 12) recently, with their positions.
    struct Drawn {
        uint32_t x, y;
        std::string text;
        // Lets EXPECT_EQ compare whole vectors of drawn texts, positions included.
        bool operator==(const Drawn&) const = default;
    };
    std::vector<Drawn> texts() const {
        std::vector<Drawn> result;
        for (const auto& call : recent_calls(abi::SYSCALL_GRAPHICS_DRAW_TEXT)) result.push_back({call.a, call.b, call.text});
        return result;
    }

    System system;
    std::unique_ptr<Shell> shell;
    size_t mark = 0;
};

// ---- Construction and output rules ----

TEST_F(Console, StartsWithTheBannerAtTheRoot) {
    // These two lines are present in every test that does not clear the screen, so the first
    // command is echoed at index 2 and totals elsewhere include them.
    EXPECT_EQ(lines(), (std::vector<std::string>{"DIDED komut kabugu", "Komutlar icin help yazin."}));
    // SetUp() filled the object with 0x5A bytes, so each value checked from here on must have been
    // stored by shell_init().
    EXPECT_STREQ(shell->cwd, "/");
    EXPECT_STREQ(shell->previous_dir, "");
    EXPECT_EQ(shell->history_count, 0u);
    EXPECT_EQ(shell->child_pid, 0u);
    EXPECT_EQ(shell->log_position, 0u);
    EXPECT_EQ(shell->input.capacity, console::INPUT_CAPACITY);
    EXPECT_EQ(shell->lock.word, 0u);
    EXPECT_TRUE(shell->changed);
}

TEST_F(Console, PrintLineWrapsAt119AndCleansBytes) {
    // Ctrl+L removes the banner, so lines() holds just what the test prints.
    console::shell_key(*shell, abi::KEY_CONTROL_L);
    // 130 characters become a full line of 119 and a second one with the remaining 11.
    console::print_line(*shell, std::string(130, 'a').c_str());
    console::print_line(*shell, "");
    // The literal is split because the hex escape would otherwise take the c as another digit. The
    // tab and the 0x7F byte each become one space; the tab is not expanded to a column.
    console::print_line(*shell, "a\tb\x7f" "c");
    EXPECT_EQ(lines(), (std::vector<std::string>{std::string(119, 'a'), std::string(11, 'a'), "", "a b c"}));
}

TEST_F(Console, KeepsTheLast128Lines) {
    // With the banner this makes 132 lines, four more than are kept. Both banner lines, "satir 0"
    // and "satir 1" drop out, which leaves "satir 2" in front.
    for (int i = 0; i < 130; ++i) console::print_line(*shell, ("satir " + std::to_string(i)).c_str());
    EXPECT_EQ(shell->line_count, console::LINE_LIMIT);
    EXPECT_EQ(lines().front(), "satir 2");
    EXPECT_EQ(last_line(), "satir 129");
}

TEST_F(Console, StreamedOutputFollowsTheLineRules) {
    struct Case {
        std::string bytes;
        std::vector<std::string> expected;
        // Whether the last line is still open, so that the next piece of output would be added to
        // it.
        bool partial;
    };
    // A '\r' throws the open line away instead of moving back over it: "abc\rxy" gives "xy", not
    // "xyc". Each '\b' removes one character, so "abc\b\bd" goes through "ab" and "a" to "ad".
    // Every other unprintable byte becomes one space, which is why the two bytes after the a give
    // two spaces.
    const Case cases[] = {
        {std::string(130, 'x'), {std::string(119, 'x'), std::string(11, 'x')}, true},
        {"abc\rxy\n", {"xy"}, false},
        {"\rab", {"ab"}, true},  // a '\r' without a partial line does nothing
        {"abc\b\bd\n", {"ad"}, false},
        {"\b\bz", {"z"}, true},  // '\b' on an empty line
        {"a\x01\xC3" "b\n\n", {"a  b", ""}, false},
        {"one\ntwo", {"one", "two"}, true},
    };
    for (const Case& c : cases) {
        // Clearing has to end an open partial line as well. The first case leaves one, and the
        // next case must start a fresh line instead of continuing one that is gone.
        console::shell_key(*shell, abi::KEY_CONTROL_L);
        shell->changed = false;
        console::stream_output(*shell, c.bytes.data(), uint32_t(c.bytes.size()));
        // PrintToString shows control bytes as escapes, so a failing case can be recognised.
        EXPECT_EQ(lines(), c.expected) << testing::PrintToString(c.bytes);
        EXPECT_EQ(shell->partial_line, c.partial) << testing::PrintToString(c.bytes);
        EXPECT_TRUE(shell->changed);
    }
    // A partial line goes on with the next piece; a printed line ends it.
    console::stream_output(*shell, "s", 1);
    // The last case ended with the open line "two", and the loop does not clear after it, so this
    // byte completes "twos".
    EXPECT_EQ(last_line(), "twos");
    console::print_line(*shell, "p");
    // Had print_line() left its line open, this would give "pq" instead of a line of its own.
    console::stream_output(*shell, "q", 1);
    EXPECT_EQ(lines(), (std::vector<std::string>{"one", "twos", "p", "q"}));
    shell->changed = false;
    // An empty piece must not ask for a repaint, since nothing on the screen differs.
    console::stream_output(*shell, "", 0);
    EXPECT_FALSE(shell->changed);
}

TEST_F(Console, PrintTextSplitsABlockIntoLines) {
    console::shell_key(*shell, abi::KEY_CONTROL_L);
    // Covers "\r\n" as one line break, an empty line, a control byte turned into a space, a
    // 120-character line wrapped to 119 and 1, and a last line without '\n'.
    const std::string block = "a\r\nb\n\n\x02" "c\n" + std::string(120, 'y') + "\nend";
    console::print_text(*shell, block.data(), uint32_t(block.size()));
    EXPECT_EQ(lines(), (std::vector<std::string>{"a", "b", "", " c", std::string(119, 'y'), "y", "end"}));
    // Unlike stream_output(), print_text() closes a last line that has no '\n', so later output
    // cannot run into it.
    EXPECT_FALSE(shell->partial_line);
}

// ---- Commands ----

TEST_F(Console, CommandsMatchTheWholeLineIgnoringCase) {
    struct Case {
        std::string line;
        std::vector<std::string> expected;
    };
    // Commands without an argument must match the whole line, so "help " is unknown. Commands that
    // require one need the space: "mkdir" is unknown, while "mkdir    " is known and shows its
    // usage. `echo` drops exactly one space and keeps the rest, including the one at the end. "cat
    // " has an empty path, which resolves to the current directory and so is not a file.
    const Case cases[] = {
        {"help ", {UNKNOWN}},
        {"mkdir", {UNKNOWN}},
        {"mkdir    ", {"Kullanim: mkdir <yol>"}},
        {"touch ", {"Kullanim: touch <yol>"}},
        {"cat", {UNKNOWN}},
        {"cdx", {UNKNOWN}},
        {"lsa", {UNKNOWN}},
        {" pwd", {UNKNOWN}},
        {"", {}},
        {"ABOUT", {"DIDED i386 | Kullanici alani terminali | ZARUD"}},
        {"PwD", {"/"}},
        {"echo", {""}},
        {"ECHO  iki  bosluk ", {" iki  bosluk "}},
        {"ticks", {"PIT tik sayisi: 12345"}},
        {"Mem", {"Kernel heap bayt: 777"}},
        {"uptime", {"123"}},
        {"threads", {"Thread id=3 aktif=7 gecis=99"}},
        {"date", {"2024-03-05 09:07:02"}},
        {"ps", {"PID      Uygulama", "1        DIDED masaustu", "12       Terminal"}},
        {"dmesg", {"boot line one", "boot line two"}},
        {"cat ", {"Bu yol bir dosya degil."}},
        {"run ", {"Bu yol bir dosya degil."}},
    };
    // All cases share one shell. That works because none of them changes the directory or attaches
    // a program, and their output stays well below the 128 lines kept.
    for (const Case& c : cases) EXPECT_EQ(run(c.line), c.expected) << '"' << c.line << '"';
}

TEST_F(Console, HelpPrintsTheWholeTable) {
    const std::vector<std::string> help = run("HeLp");
    ASSERT_EQ(help.size(), 34u);
    // Index 2 follows the two banner lines. The echo keeps the letters as typed, although the
    // command is matched without regard to case.
    EXPECT_EQ(lines()[2], "dided:/> HeLp");
    EXPECT_EQ(help[0], "DOSYA VE DIZIN");
    EXPECT_EQ(help[2], "  cd [yol]     Dizin degistir (.., /, -)");
    EXPECT_EQ(help[7], "  rm <yol>     Dosya veya bos dizin sil");
    EXPECT_EQ(help[8], "  mv <a> <b>   Tasi veya yeniden adlandir");
    EXPECT_EQ(help[9], "");
    EXPECT_EQ(help[11], "  run <yol> [arguman...] Uygulama baslat");
    EXPECT_EQ(help[12], "  ps           Progressleri listele");
    EXPECT_EQ(help[13], "  kill <pid>   Sureci sonlandir");
    EXPECT_EQ(help[22], "  uptime       Calisma suresi (saniye)");
    EXPECT_EQ(help[27], "");
    EXPECT_EQ(help[29], "  Ctrl+C       Uygulamayi / satiri iptal et");
    EXPECT_EQ(help[33], "  PgUp/PgDn    Ciktiyi kaydir");
}

TEST_F(Console, CountersAndTheClockWhenCallsFail) {
    // A nonzero result is a failure; the handler then leaves the buffer alone and the command must
    // print the message instead of a date.
    system.clock_result = -19;
    EXPECT_EQ(run("date"), std::vector<std::string>{"Saat okunamadi."});
    system.log.clear();
    EXPECT_EQ(run("dmesg"), std::vector<std::string>{"Kernel gunlugu bos."});
    // Every field except the year now has two digits, or in the case of the seconds reaches ten,
    // so padding must add nothing.
    system.date[1] = 12;
    system.date[2] = 31;
    system.date[3] = 23;
    system.date[4] = 59;
    system.date[5] = 10;
    system.clock_result = 0;
    EXPECT_EQ(run("date"), std::vector<std::string>{"2024-12-31 23:59:10"});
    // threads lets the scheduler run first.
    fake::reset();
    // The handler is installed again after the reset; without it the scripted thread counters and
    // the yield count would not be used.
    fake::set_handler([this](const fake::Call& call) { return system.answer(call); });
    system.yields = 0;
    run("threads");
    // The reset above emptied the call list, so the single sleep and the single yield both belong
    // to `threads`.
    ASSERT_EQ(fake::calls_of(abi::SYSCALL_SLEEP).size(), 1u);
    EXPECT_EQ(fake::calls_of(abi::SYSCALL_SLEEP)[0].a, 2u);
    EXPECT_EQ(system.yields, 1u);
}

TEST_F(Console, ClearAndCtrlLEmptyTheScreenButKeepTheInput) {
    // The echoed prompt line goes too, so the screen is completely empty and not left with the
    // line that held the command.
    run("clear");
    EXPECT_EQ(shell->line_count, 0u);
    type("abc");
    console::shell_key(*shell, abi::KEY_CONTROL_L);
    EXPECT_EQ(shell->line_count, 0u);
    EXPECT_EQ(input(), "abc");
}

TEST_F(Console, ExitEndsTheProgramWithStatusZero) {
    type("EXIT");
    try {
        // The exception thrown by dided::exit() passes through shell_key(), so the next line is
        // reached only if the command returned.
        console::shell_key(*shell, abi::KEY_ENTER);
        FAIL() << "exit returned";
    } catch (const ProgramExited& exited) {
        EXPECT_EQ(exited.status, 0);
    }
    EXPECT_EQ(fake::calls_of(abi::SYSCALL_EXIT).size(), 1u);
    // A lock still held at this point would block every later user of the shell.
    EXPECT_EQ(shell->lock.word, 0u);
}

// ---- Directories and files ----

TEST_F(Console, ChangesDirectory) {
    struct Case {
        std::vector<std::string> commands;
        std::string cwd;
        // A successful `cd` prints nothing, so this is the echoed command with the prompt of the
        // directory before the change. After a failure it is the message.
        std::string last;  // the last line printed
    };
    // `cd -` swaps the current and the previous directory, so doing it twice leads back to /apps.
    // A file followed by ".." fails because each step is looked up; shortening the text alone
    // would have given /home. Names are case-sensitive and a space at the end belongs to the name,
    // so "/apps " is not found.
    const Case cases[] = {
        {{"cd -"}, "/", PATH_FAILED},
        {{"cd /apps", "cd -"}, "/", "dided:/apps> cd -"},
        {{"cd /apps", "cd -", "cd -"}, "/apps", "dided:/> cd -"},
        {{"cd /apps", "cd"}, "/", "dided:/apps> cd"},
        {{"cd /apps/../apps/./"}, "/apps", "dided:/> cd /apps/../apps/./"},
        {{"CD .."}, "/", "dided:/> CD .."},
        {{"cd home", "cd ../apps"}, "/apps", "dided:/home> cd ../apps"},
        {{"cd //home//"}, "/home", "dided:/> cd //home//"},
        {{"cd /home/notes.txt"}, "/", "Bu yol bir dizin degil."},
        {{"cd /home/notes.txt/.."}, "/", PATH_FAILED},
        {{"cd /Apps"}, "/", PATH_FAILED},
        {{"cd /apps "}, "/", PATH_FAILED},
    };
    for (const Case& c : cases) {
        // Each case needs a shell at the root without a previous directory; the first `cd -` fails
        // only because of that.
        SetUp();
        for (const std::string& command : c.commands) run(command);
        EXPECT_STREQ(shell->cwd, c.cwd.c_str()) << c.commands.back();
        EXPECT_EQ(last_line(), c.last) << c.commands.back();
    }
}

TEST_F(Console, ListsDirectoriesAndFiles) {
    fake::add_directory("/home/photos");
    EXPECT_EQ(run("ls"), (std::vector<std::string>{"apps/", "home/", "system/"}));
    EXPECT_EQ(run("LS /home"), (std::vector<std::string>{"notes.txt", "photos/"}));
    // For a file, `ls` prints just its name, without the directory and without the slash that
    // marks directories.
    EXPECT_EQ(run("ls /home/notes.txt"), std::vector<std::string>{"notes.txt"});
    EXPECT_EQ(run("ls /nothing"), std::vector<std::string>{PATH_FAILED});
    run("cd /apps");
    // An argument of blanks counts as none, so the current directory is listed.
    EXPECT_EQ(run("ls   "), std::vector<std::string>{"echo.bin"});
    EXPECT_EQ(run("ls .."), (std::vector<std::string>{"apps/", "home/", "system/"}));
}

TEST_F(Console, ShowsTextFiles) {
    EXPECT_EQ(run("cat /home/notes.txt"), (std::vector<std::string>{"ilk satir", "ikinci satir"}));
    fake::add_file("/home/open.txt", "yarim");
    EXPECT_EQ(run("cat /home/open.txt"), std::vector<std::string>{"yarim"});
    // The file does not end in '\n', so the open line has to be closed, or the next output would
    // continue "yarim".
    EXPECT_FALSE(shell->partial_line);
    EXPECT_EQ(run("cat /home"), std::vector<std::string>{"Bu yol bir dosya degil."});
    EXPECT_EQ(run("cat /home/none"), std::vector<std::string>{PATH_FAILED});
    // Counts over all the `cat` runs so far: no path through the command may leave a handle open.
    EXPECT_EQ(fake::open_files(), 0u);

    // Only opening fails; the path still resolves. This tells the "cannot open" message apart from
    // the "not found" one.
    fake::set_handler([this](const fake::Call& call) -> std::optional<long> {
        if (call.number == abi::SYSCALL_FILE_OPEN) return -24;
        return system.answer(call);
    });
    EXPECT_EQ(run("cat /home/notes.txt"), std::vector<std::string>{"Dosya acilamadi."});

    // Lets the first read through and fails the next. The text already read must stay on the
    // screen, with the error after it.
    bool first = true;
    fake::set_handler([&](const fake::Call& call) -> std::optional<long> {
        // This test has to come before the line that clears the flag; the other way round, the
        // first read would fail as well.
        if (call.number == abi::SYSCALL_READ && !first) return -5;
        if (call.number == abi::SYSCALL_READ) first = false;
        return system.answer(call);
    });
    EXPECT_EQ(run("cat /home/notes.txt"), (std::vector<std::string>{"ilk satir", "ikinci satir", "Dosya okunamadi."}));
    // The file must also be closed when a read fails halfway.
    EXPECT_EQ(fake::open_files(), 0u);
}

TEST_F(Console, CreatesDirectoriesAndFiles) {
    EXPECT_EQ(run("mkdir /home/x"), std::vector<std::string>{"Dizin olusturuldu."});
    EXPECT_TRUE(fake::is_directory("/home/x"));
    EXPECT_EQ(run("ls /home"), (std::vector<std::string>{"notes.txt", "x/"}));
    run("cd /home");
    // Blanks around the argument are removed here, unlike in `cd`, where a blank at the end is
    // part of the name.
    EXPECT_EQ(run("MKDIR   sub  "), std::vector<std::string>{"Dizin olusturuldu."});
    EXPECT_TRUE(fake::is_directory("/home/sub"));
    EXPECT_EQ(run("touch yeni.txt"), std::vector<std::string>{"Bos dosya olusturuldu."});
    // An empty string means the file exists and has no contents; a missing file would compare as
    // an empty optional.
    EXPECT_EQ(fake::file_contents("/home/yeni.txt"), std::optional<std::string>(""));
    EXPECT_EQ(run("mkdir /yok/x"), std::vector<std::string>{"Dizin olusturulamadi."});
    EXPECT_EQ(run("touch /yok/x"), std::vector<std::string>{"Dosya olusturulamadi."});
    // "." and ".." are passed on as written.
    run("mkdir ../top");
    // Stops the test before back() is called on an empty vector, which would be undefined.
    ASSERT_FALSE(system.created.empty());
    EXPECT_EQ(system.created.back(), "/home/../top");
}

TEST(ConsolePaths, JoinKeepsWithinTheLimit) {
    struct Case {
        std::string argument, cwd;
        bool ok;
        std::string joined;
    };
    // A joined path may have at most 127 characters, the leading slash included. From "/" that
    // leaves 126 for a relative name; from "/home" the prefix "/home/" takes 6, so 121 fit and 122
    // do not. Blanks at the end are dropped, and an argument with nothing else is refused.
    const Case cases[] = {
        {"a", "/", true, "/a"},
        {"a  ", "/home", true, "/home/a"},
        {"/abs", "/home", true, "/abs"},
        {"   ", "/", false, ""},
        {"", "/", false, ""},
        {std::string(126, 'n'), "/", true, "/" + std::string(126, 'n')},
        {std::string(127, 'n'), "/", false, ""},
        {"/" + std::string(126, 'n'), "/", true, "/" + std::string(126, 'n')},
        {"/" + std::string(127, 'n'), "/", false, ""},
        {std::string(121, 'n'), "/home", true, "/home/" + std::string(121, 'n')},
        {std::string(122, 'n'), "/home", false, ""},
    };
    for (const Case& c : cases) {
        char joined[console::PATH_CAPACITY] = {};
        EXPECT_EQ(console::join_path(c.argument.c_str(), c.cwd.c_str(), joined), c.ok) << c.argument.size();
        // The output is compared only on success; the test makes no promise about the buffer after
        // a failure.
        if (c.ok) {
            EXPECT_EQ(std::string(joined), c.joined);
        }
    }
}

TEST(ConsolePaths, ResolutionLimits) {
    // These tests do not use the Console fixture, so the tree has to be cleared and built here.
    fake::reset();
    // Three levels of a slash and 40 characters make 123. Adding "/abc" gives 127, the longest
    // path allowed, and "/abcd" gives 128, one too many.
    const std::string forty(40, 'd');
    fake::add_directory("/" + forty);
    fake::add_directory("/" + forty + "/" + forty);
    fake::add_directory("/" + forty + "/" + forty + "/" + forty);
    fake::add_file("/" + forty + "/" + forty + "/" + forty + "/abc", "");
    fake::add_file("/" + forty + "/" + forty + "/" + forty + "/abcd", "");
    fake::add_file("/" + std::string(47, 'f'), "");
    fake::add_file("/" + std::string(48, 'g'), "");
    const std::string deep = "/" + forty + "/" + forty + "/" + forty;
    struct Case {
        std::string argument;
        bool ok;
        std::string canonical;
    };
    // Three limits show here: 127 characters for the resulting path, 47 for one name and 255 for
    // the argument as written. The first "./" case has 1 + 2 * 127 = 255 characters and shrinks to
    // "/". The next has 256 and fails, although it too would shrink to "/". Going up from the root
    // stays at the root.
    const Case cases[] = {
        {deep + "/abc", true, deep + "/abc"},  // 127 characters
        {deep + "/abcd", false, ""},           // 128 would not fit
        {"/" + std::string(47, 'f'), true, "/" + std::string(47, 'f')},
        {"/" + std::string(48, 'g'), false, ""},
        {"/" + [] { std::string s; for (int i = 0; i < 127; ++i) s += "./"; return s; }(), true, "/"},
        {"/." + [] { std::string s; for (int i = 0; i < 127; ++i) s += "./"; return s; }(), false, ""},
        {"../../..", true, "/"},
        {"", true, "/"},
    };
    for (const Case& c : cases) {
        char canonical[console::PATH_CAPACITY] = {};
        abi::DirectoryEntry entry = {};
        EXPECT_EQ(console::resolve_path(c.argument.c_str(), "/", canonical, entry), c.ok) << c.argument.size();
        if (c.ok) {
            EXPECT_EQ(std::string(canonical), c.canonical);
        }
    }
    fake::set_mounted(false);
    char canonical[console::PATH_CAPACITY] = {};
    abi::DirectoryEntry entry = {};
    // Even "/" needs a mounted file system; the root is not accepted merely because of its
    // spelling.
    EXPECT_FALSE(console::resolve_path("/", "/", canonical, entry));
}

// ---- History ----

TEST_F(Console, HistoryKeepsSixteenDistinctCommands) {
    // Fills the history exactly, so the next new command must push out the oldest.
    for (int i = 0; i < 16; ++i) run("echo " + std::to_string(i));
    EXPECT_EQ(shell->history_count, 16u);
    run("ECHO 15");  // the newest again, in another case
    EXPECT_EQ(shell->history_count, 16u);
    run("");
    EXPECT_EQ(shell->history_count, 16u);
    run("pwd");
    EXPECT_EQ(shell->history_count, 16u);
    // `pwd` took the last place and "echo 0" was dropped. The repeated "ECHO 15" and the empty
    // line used no place, or "echo 1" would have gone as well.
    EXPECT_STREQ(shell->history[0], "echo 1");
    EXPECT_STREQ(shell->history[15], "pwd");
    // A position equal to the count means that no history entry is being browsed.
    EXPECT_EQ(shell->history_pos, 16u);
    const std::vector<std::string> shown = run("history");
    ASSERT_EQ(shown.size(), 16u);
    // `history` stores itself before it prints, so "echo 1" is already gone and the command is its
    // own last line.
    EXPECT_EQ(shown.front(), "echo 2");
    EXPECT_EQ(shown.back(), "history");
}

TEST_F(Console, BrowsingReturnsToTheSavedLine) {
    run("echo a");
    run("echo b");
    type("yarim");
    // The first Up has to save the unfinished line before replacing it, as it is not in the
    // history and could not be brought back otherwise.
    console::shell_key(*shell, abi::KEY_UP);
    EXPECT_EQ(input(), "echo b");
    // The cursor moves to the end of the recalled line, after its 6 characters, so typing
    // continues it.
    EXPECT_EQ(shell->input.cursor, 6u);
    console::shell_key(*shell, abi::KEY_UP);
    EXPECT_EQ(input(), "echo a");
    console::shell_key(*shell, abi::KEY_UP);  // the oldest stays
    EXPECT_EQ(input(), "echo a");
    console::shell_key(*shell, abi::KEY_DOWN);
    EXPECT_EQ(input(), "echo b");
    console::shell_key(*shell, abi::KEY_DOWN);
    EXPECT_EQ(input(), "yarim");
    console::shell_key(*shell, abi::KEY_DOWN);  // not browsing: nothing
    EXPECT_EQ(input(), "yarim");
    // Ctrl+C ends browsing and forgets the saved line.
    console::shell_key(*shell, abi::KEY_UP);
    console::shell_key(*shell, abi::KEY_CONTROL_C);
    EXPECT_EQ(input(), "");
    // Two commands are stored, so 2 is the resting position. Had it stayed on an entry, the next
    // Up would start from the wrong place.
    EXPECT_EQ(shell->history_pos, 2u);
    EXPECT_STREQ(shell->saved_input, "");
    EXPECT_EQ(last_line(), "^C");
}

// ---- Keys ----

TEST_F(Console, PageKeysScroll) {
    // A page is 8 rows, and paging down at the bottom stays at 0. The keys do not compare the
    // scroll with the text: 16 is accepted with only two lines present, and painting lowers it
    // later.
    const std::pair<uint32_t, uint32_t> steps[] = {
        {abi::KEY_PAGEDOWN, 0}, {abi::KEY_PAGEUP, 8}, {abi::KEY_PAGEUP, 16}, {abi::KEY_PAGEDOWN, 8}};
    for (auto [key, scroll] : steps) {
        console::shell_key(*shell, key);
        EXPECT_EQ(shell->scroll, scroll);
    }
    shell->scroll = 5;
    // 5 is less than a page. An unsigned subtraction would wrap to a huge scroll, so it has to
    // stop at 0.
    console::shell_key(*shell, abi::KEY_PAGEDOWN);
    EXPECT_EQ(shell->scroll, 0u);
    shell->scroll = 9;
    run("pwd");
    EXPECT_EQ(shell->scroll, 0u);
}

TEST_F(Console, EditsTheLineAndIgnoresUnhandledKeys) {
    // "abd" becomes "abcd" by inserting before the d; End and Backspace then remove the d from the
    // end, which leaves "abc".
    type("abd");
    console::shell_key(*shell, abi::KEY_LEFT);
    type("c");
    console::shell_key(*shell, abi::KEY_END);
    console::shell_key(*shell, abi::KEY_BACKSPACE);
    shell->changed = false;
    console::shell_key(*shell, abi::KEY_CONTROL_D);  // nothing attached
    console::shell_key(*shell, 27);
    EXPECT_EQ(input(), "abc");
    // A key that does nothing still marks the view as changed; callers cannot conclude from the
    // flag that the input differs.
    EXPECT_TRUE(shell->changed);
    // Only 124 of the 200 characters fit after "abc"; the rest are ignored and the line stays at
    // 127.
    type(std::string(200, 'z'));
    EXPECT_EQ(shell->input.length, 127u);
}

TEST_F(Console, WaitsForATakenLockWithYield) {
    shell->lock.word = 1;
    console::shell_key(*shell, 'q');
    // One yield is enough because the handler frees the lock. The key must then be handled and not
    // lost.
    EXPECT_EQ(system.yields, 1u);
    EXPECT_EQ(input(), "q");
    EXPECT_EQ(shell->lock.word, 0u);
}

// ---- Programs ----

TEST_F(Console, RunAttachesAndStartsTheProgram) {
    EXPECT_EQ(run("RUN /apps/../apps/echo.bin"), std::vector<std::string>{});
    EXPECT_EQ(shell->child_pid, 21u);
    const auto& calls = fake::calls();
    // Keeps only the two calls whose order matters; those that resolve the path are left out.
    std::vector<uint32_t> order;
    for (const auto& call : calls)
        if (call.number == abi::SYSCALL_TERMINAL_ATTACH || call.number == abi::SYSCALL_SPAWN)
            order.push_back(call.number);
    // The terminal must be attached before the program starts. RunFailures relies on the same
    // order: a refused attach means there is no start at all.
    EXPECT_EQ(order, (std::vector<uint32_t>{abi::SYSCALL_TERMINAL_ATTACH, abi::SYSCALL_SPAWN}));
    // The kernel gets the resolved path, without "..", and its last part as the name.
    EXPECT_EQ(system.spawned, (std::vector<std::string>{"/apps/echo.bin", "echo.bin"}));
}

TEST_F(Console, RunFailures) {
    system.attach_result = -22;
    EXPECT_EQ(run("run /apps/echo.bin"), std::vector<std::string>{"Uygulama baslatilamadi."});
    // After a refused attach nothing may be started, as its output would have no terminal to go
    // to.
    EXPECT_TRUE(fake::calls_of(abi::SYSCALL_SPAWN).empty());
    system.attach_result = 0;
    system.spawn_result = -2;
    EXPECT_EQ(run("run /apps/echo.bin"), std::vector<std::string>{"Uygulama baslatilamadi."});
    EXPECT_EQ(run("run /apps"), std::vector<std::string>{"Bu yol bir dosya degil."});
    EXPECT_EQ(run("run /apps/none.bin"), std::vector<std::string>{PATH_FAILED});
    EXPECT_EQ(shell->child_pid, 0u);
}

TEST_F(Console, RunPassesTheRestOfTheLineAsArguments) {
    run("cd /home");
    // The path is resolved against /home. The argument text starts after the blanks that follow
    // the path and is passed on unchanged, with its quotes and the space at the end; splitting it
    // is not the shell's work.
    EXPECT_EQ(run("run ../apps/echo.bin   /home/notes.txt \"iki kelime\" "), std::vector<std::string>{});
    EXPECT_EQ(shell->child_pid, 21u);
    // With arguments the other start call is used, and only that one; both together would start
    // the program twice.
    EXPECT_TRUE(system.spawned.empty());
    EXPECT_EQ(system.spawned_args,
              (std::vector<std::string>{"/apps/echo.bin", "echo.bin", "/home/notes.txt \"iki kelime\" "}));
}

TEST_F(Console, RunWithArgumentsReportsAFailedStart) {
    system.spawn_result = -22;
    EXPECT_EQ(run("run /apps/echo.bin x"), std::vector<std::string>{"Uygulama baslatilamadi."});
    EXPECT_EQ(system.spawned_args.size(), 3u);
    EXPECT_EQ(run("run /apps/yok.bin x"), std::vector<std::string>{PATH_FAILED});
    // Still the three strings of the first attempt: a path that does not resolve never gets as far
    // as the start call.
    EXPECT_EQ(system.spawned_args.size(), 3u);
    EXPECT_EQ(shell->child_pid, 0u);
}

TEST_F(Console, RemovesEntriesAndSaysWhyNot) {
    struct Case {
        std::string line;
        long result;
        std::vector<std::string> expected;
        std::string deleted;  // the path given to call 59; empty: no call
    };
    // The message names a file or a directory according to the entry found. A missing path, the
    // root and a wrong number of operands are answered by the shell itself without a kernel call;
    // a full directory and a disk error are reported by the kernel.
    const std::vector<Case> cases = {
        {"rm /home/notes.txt", 0, {"Dosya silindi."}, "/home/notes.txt"},
        {"RM system", 0, {"Dizin silindi."}, "/system"},
        {"rm /home", abi::ERROR_NOT_EMPTY, {"Silinemedi: dizin bos degil."}, "/home"},
        {"rm /apps/echo.bin", abi::ERROR_IO, {"Silinemedi: disk okunamadi veya yazilamadi."}, "/apps/echo.bin"},
        {"rm /home/yok.txt", 0, {PATH_FAILED}, ""},
        {"rm /", 0, {"Silinemedi: kok dizin silinemez."}, ""},
        {"rm   ", 0, {"Kullanim: rm <yol>"}, ""},
        {"rm /a /b", 0, {"Kullanim: rm <yol>"}, ""},
    };
    for (const Case& c : cases) {
        // The log of calls grows across cases, so it is emptied to show only what this case did.
        system.deleted.clear();
        system.delete_result = c.result;
        EXPECT_EQ(run(c.line), c.expected) << c.line;
        EXPECT_EQ(system.deleted, c.deleted.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.deleted})
            << c.line;
    }
}

TEST_F(Console, MovesEntriesAndSaysWhyNot) {
    // The space in the name makes quotes necessary; unquoted, it would read as two operands.
    fake::add_file("/home/eski ad.txt", "x");
    struct Case {
        std::string line;
        long result;
        std::vector<std::string> expected;
        std::vector<std::string> renamed;  // from and to given to call 60
    };
    // If the target is an existing directory, the source's name is added: /system becomes
    // /system/notes.txt, and "/" does not get a second slash. An existing file as target and a
    // missing source are refused before the call. A missing parent directory is left to the
    // kernel, so that path is passed on.
    const std::vector<Case> cases = {
        {"mv /home/notes.txt /home/yeni.txt", 0, {"Tasindi: /home/yeni.txt"}, {"/home/notes.txt", "/home/yeni.txt"}},
        {"mv /home/notes.txt /system", 0, {"Tasindi: /system/notes.txt"}, {"/home/notes.txt", "/system/notes.txt"}},
        {"mv \"/home/eski ad.txt\" /", 0, {"Tasindi: /eski ad.txt"}, {"/home/eski ad.txt", "/eski ad.txt"}},
        {"mv /home/notes.txt /apps/echo.bin", 0, {"Tasinamadi: hedef zaten var."}, {}},
        {"mv /home/yok.txt /home/a.txt", 0, {PATH_FAILED}, {}},
        {"mv /home/notes.txt /yok/a.txt", abi::ERROR_NO_ENTRY, {"Tasinamadi: bulunamadi."},
         {"/home/notes.txt", "/yok/a.txt"}},
        {"mv /home /home/alt", abi::ERROR_INVALID_ARGUMENT, {"Tasinamadi: gecersiz ad veya zaten var."},
         {"/home", "/home/alt"}},
        {"mv /home/notes.txt", 0, {"Kullanim: mv <eski yol> <yeni yol>"}, {}},
    };
    // The source file can serve several cases because the scripted rename does not move it in the
    // tree.
    for (const Case& c : cases) {
        system.renamed.clear();
        system.rename_result = c.result;
        EXPECT_EQ(run(c.line), c.expected) << c.line;
        EXPECT_EQ(system.renamed, c.renamed) << c.line;
    }
}

TEST_F(Console, EndsProcessesAndSaysWhyNot) {
    struct Case {
        std::string line;
        long result;
        std::vector<std::string> expected;
        std::vector<uint32_t> ended;
    };
    // Blanks around the number are allowed. Zero, letters and a second operand give the usage line
    // and no call. So does 1234567890, although it would fit in 32 bits. Whether a process exists
    // is not checked first: 7 is in no list and is still passed on.
    const std::vector<Case> cases = {
        {"kill 12", 0, {"Surec 12 sonlandirildi."}, {12}},
        {"KILL  7 ", abi::ERROR_NO_ENTRY, {"Sonlandirilamadi: bulunamadi."}, {7}},
        {"kill 1", abi::ERROR_NOT_PERMITTED, {"Sonlandirilamadi: izin yok."}, {1}},
        {"kill 0", 0, {"Kullanim: kill <pid>"}, {}},
        {"kill abc", 0, {"Kullanim: kill <pid>"}, {}},
        {"kill 1234567890", 0, {"Kullanim: kill <pid>"}, {}},
        {"kill 3 4", 0, {"Kullanim: kill <pid>"}, {}},
    };
    for (const Case& c : cases) {
        system.ended.clear();
        system.end_result = c.result;
        EXPECT_EQ(run(c.line), c.expected) << c.line;
        EXPECT_EQ(system.ended, c.ended) << c.line;
    }
}

TEST_F(Console, InputGoesToTheAttachedProgram) {
    run("run /apps/echo.bin");
    const uint32_t before = shell->line_count;
    type("merhaba");
    // Up would have replaced the input with the `run` command if history were active.
    console::shell_key(*shell, abi::KEY_UP);  // no history while attached
    EXPECT_EQ(input(), "merhaba");
    console::shell_key(*shell, abi::KEY_ENTER);
    type("son");
    // Ctrl+D sends the pending text without '\n' and empties the field. The second press finds it
    // empty and sends a text of length zero, which the program can tell apart from an empty line,
    // "\n".
    console::shell_key(*shell, abi::KEY_CONTROL_D);
    console::shell_key(*shell, abi::KEY_CONTROL_D);
    EXPECT_EQ(system.sent, (std::vector<std::string>{"merhaba\n", "son", ""}));
    // One echo line for each text sent; the empty send adds none.
    EXPECT_EQ(lines().size(), before + 2);
    EXPECT_EQ(lines()[before], "merhaba");
    EXPECT_EQ(lines()[before + 1], "son");
    EXPECT_EQ(input(), "");
    EXPECT_EQ(shell->history_count, 1u);  // lines sent are not commands

    system.send_result = -11;  // refused: the line stays
    type("tekrar");
    // The refused line must neither be echoed nor cleared, so it can be sent again with another
    // Enter.
    console::shell_key(*shell, abi::KEY_ENTER);
    EXPECT_EQ(input(), "tekrar");
    EXPECT_EQ(lines().size(), before + 2);
}

TEST_F(Console, PumpsMoveOutputAndNoticeTheEnd) {
    run("run /apps/echo.bin");
    // The break falls inside a word: the open line "ya" from the first read must be completed by
    // the second.
    system.child_output = {"merhaba\nya", "rim"};
    type("x");
    shell->changed = false;
    console::shell_pump_child(*shell);
    EXPECT_EQ(lines().back(), "yarim");
    EXPECT_EQ(lines()[lines().size() - 2], "merhaba");
    EXPECT_TRUE(shell->changed);
    // The id is still in the process list, so having read all the output does not detach the
    // program.
    EXPECT_EQ(shell->child_pid, 21u);
    system.end_process(21);
    shell->changed = false;
    console::shell_pump_child(*shell);
    EXPECT_EQ(shell->child_pid, 0u);
    // The "x" was meant for the program that ended. It is removed so that it does not become the
    // start of a command.
    EXPECT_EQ(input(), "");
    EXPECT_TRUE(shell->changed);

    // At most 16 program reads and 8 log reads in one pass.
    for (int i = 0; i < 20; ++i) system.child_output.push_back("o");
    for (int i = 0; i < 10; ++i) system.log_feed.push_back("l");
    fake::reset();
    fake::set_handler([this](const fake::Call& call) { return system.answer(call); });
    // No program is attached now and the output is still read, so text left behind by one that has
    // ended is not lost.
    console::shell_pump_child(*shell);
    console::shell_pump_log(*shell);
    // 20 pieces were waiting. The limit keeps a program that writes without pause from holding the
    // loop; the other 4 wait for the next pass.
    EXPECT_EQ(fake::calls_of(abi::SYSCALL_TERMINAL_READ).size(), 16u);
    EXPECT_EQ(fake::calls_of(abi::SYSCALL_LOG_READ).size(), 8u);
    // Eight pieces of one byte each. The position counts bytes, not reads.
    EXPECT_EQ(shell->log_position, 8u);
    EXPECT_EQ(fake::calls_of(abi::SYSCALL_LOG_READ).back().b, 512u);
}

TEST_F(Console, LogFeedAccumulates) {
    system.log_feed = {"[SMP] hazir\nKlav", "ye hazir\n"};
    console::shell_pump_log(*shell);
    EXPECT_EQ(lines(), (std::vector<std::string>{"DIDED komut kabugu", "Komutlar icin help yazin.", "[SMP] hazir",
                                                 "Klavye hazir"}));
    // The pieces have 16 and 9 bytes, line breaks included.
    EXPECT_EQ(shell->log_position, 25u);
}

TEST_F(Console, CtrlCInterruptsTheAttachedProgram) {
    struct Case {
        long result;
        bool stopped;
    };
    // The result -2 is handled like success: the program is detached. The other two leave it
    // attached.
    for (const Case c : {Case{0, true}, Case{-2, true}, Case{-13, false}, Case{-22, false}}) {
        SetUp();
        run("run /apps/echo.bin");
        type("yarim");
        system.interrupt_result = c.result;
        // Output that is still waiting when the key is pressed; it must appear before the "^C"
        // line.
        system.child_output = {"son cikti\n"};
        console::shell_key(*shell, abi::KEY_CONTROL_C);
        ASSERT_EQ(fake::calls_of(abi::SYSCALL_TERMINAL_INTERRUPT).size(), 1u);
        EXPECT_EQ(fake::calls_of(abi::SYSCALL_TERMINAL_INTERRUPT)[0].a, 21u);
        if (c.stopped) {
            EXPECT_EQ(shell->child_pid, 0u) << c.result;
            EXPECT_EQ(lines()[lines().size() - 2], "son cikti") << c.result;
            EXPECT_EQ(last_line(), "^C") << c.result;
            EXPECT_EQ(input(), "");
        } else {
            EXPECT_EQ(shell->child_pid, 21u) << c.result;
            EXPECT_EQ(last_line(), "Uygulama durdurulamadi.") << c.result;
            // The program goes on running, so the line being typed for it is kept.
            EXPECT_EQ(input(), "yarim");
        }
    }
}

// ---- Painting ----

// The canvas is 256 x 192: a full view has 28 columns and 10 rows (9 text
// rows and the prompt row); the text starts at (8, 6).
TEST_F(Console, PaintsTheTextThePromptAndTheInput) {
    console::shell_key(*shell, abi::KEY_CONTROL_L);
    console::print_line(*shell, std::string(30, 'w').c_str());
    type("ab");
    forget_calls();
    console::shell_paint(*shell, 0, 0, 256, 192);
    // The 30 characters wrap at 28 columns into two rows, 18 pixels apart. The prompt has 9
    // characters of 8 pixels, so the input starts at 8 + 72 = 80. With little text the prompt
    // follows directly below it and not at the bottom of the view.
    EXPECT_EQ(texts(), (std::vector<Drawn>{{8, 6, std::string(28, 'w')}, {8, 24, "ww"}, {8, 42, "dided:/> "},
                                           {80, 42, "ab"}}));
    EXPECT_EQ(fake::pixel(80 + 16 + 3, 42 + 8), console::COLOUR_TEXT);  // the block caret after "ab"
    EXPECT_EQ(fake::pixel(4, 100), console::COLOUR_SCREEN);
    // Every clip set while painting must be removed again, or later drawing elsewhere would be cut
    // off.
    EXPECT_EQ(fake::clip_depth(), 0u);
    EXPECT_EQ(shell->lock.word, 0u);
}

TEST_F(Console, CutsThePromptToHalfTheColumns) {
    fake::add_directory("/uzun-bir-dizin-adi");
    run("cd /uzun-bir-dizin-adi");
    forget_calls();
    console::shell_paint(*shell, 0, 0, 256, 192);  // 28 columns: at most 14 prompt characters
    const std::vector<Drawn> drawn = texts();
    ASSERT_GE(drawn.size(), 1u);
    // The end of the prompt is kept, not its start, so the innermost part of the path and the "> "
    // stay visible. These are exactly 14 characters.
    EXPECT_EQ(drawn.back().text, "ir-dizin-adi> ");
    forget_calls();
    console::shell_paint(*shell, 0, 0, 100, 100);  // 9 columns: 4
    EXPECT_EQ(texts().back().text, "di> ");
}

TEST_F(Console, PromptAndInputOnlyWhenNotScrolledBack) {
    for (int i = 0; i < 40; ++i) console::print_line(*shell, ("satir " + std::to_string(i)).c_str());
    console::shell_key(*shell, abi::KEY_PAGEUP);
    forget_calls();
    console::shell_paint(*shell, 0, 0, 256, 192);
    std::vector<Drawn> drawn = texts();
    ASSERT_EQ(drawn.size(), 10u);  // the prompt row shows text as well
    // 42 rows, less 9 text rows, less a scroll of 8, makes row 25 the first. Two of the rows above
    // it are the banner, so it shows "satir 23"; ten rows reach "satir 32".
    EXPECT_EQ(drawn.front().text, "satir 23");
    EXPECT_EQ(drawn.back().text, "satir 32");

    // Scrolled back further than the text reaches: lowered to the top.
    shell->scroll = 1000;
    forget_calls();
    console::shell_paint(*shell, 0, 0, 256, 192);
    // Painting writes the lowered value back. Otherwise many Page Down presses would be needed
    // before the view moved.
    EXPECT_EQ(shell->scroll, 42u - 9u);
    EXPECT_EQ(texts().front().text, "DIDED komut kabugu");

    // With a program attached: no prompt, the field at the left.
    shell->scroll = 0;
    run("run /apps/echo.bin");
    type("girdi");
    forget_calls();
    console::shell_paint(*shell, 0, 0, 256, 192);
    // The field starts at x = 8 because there is no prompt, in the tenth row, below 9 rows of 18
    // pixels.
    EXPECT_EQ(texts().back(), (Drawn{8, 6 + 9 * 18, "girdi"}));
}

TEST_F(Console, ScrollBarThumbFollowsTheScroll) {
    for (int i = 0; i < 38; ++i) console::print_line(*shell, "x");  // 40 rows in all
    const console::ViewLayout layout = console::view_layout(*shell, 256, 192);
    EXPECT_EQ(layout.columns, 28u);
    EXPECT_EQ(layout.rows, 10u);
    EXPECT_EQ(layout.total_rows, 40u);
    // 40 rows less the 9 that fit above the prompt.
    EXPECT_EQ(layout.max_scroll, 31u);
    EXPECT_EQ(layout.track_height, 180u);
    // 40 in whole numbers; the exact value would be 40.5. The checks below rely on this height.
    EXPECT_EQ(layout.thumb_height, 180u * 9 / 40);
    EXPECT_EQ(layout.thumb_top, 180u - 40);  // at the bottom

    struct Case {
        uint32_t scroll;
        uint32_t top;  // of the thumb on the canvas
    };
    // Scroll 0 puts the thumb at the bottom and the largest scroll, 31, puts it at the top; 500 is
    // lowered to 31. For 16 the thumb rises by 2240 / 31 = 72 from 140 to 68, which is 74 on the
    // canvas.
    for (const Case c : {Case{0, 6 + 140}, Case{31, 6}, Case{500, 6}, Case{16, 6 + 140 - 16 * 140 / 31}}) {
        shell->scroll = c.scroll;
        forget_calls();
        console::shell_paint(*shell, 0, 0, 256, 192);
        const uint32_t bar_x = 256 - 13 + 4;
        EXPECT_EQ(fake::pixel(bar_x, c.top + 20), console::COLOUR_THUMB) << c.scroll;
        // With the thumb at the very top there is no track above it to look at.
        if (c.top > 6) {
            EXPECT_EQ(fake::pixel(bar_x, c.top - 1), console::COLOUR_TRACK) << c.scroll;
        }
        // The track ends at 6 + 180 = 186, so a thumb at the bottom has no track below it.
        if (c.top + 40 < 186) {
            EXPECT_EQ(fake::pixel(bar_x, c.top + 40), console::COLOUR_TRACK) << c.scroll;
        }
    }

    // Little text: the thumb fills the track; a tiny thumb is 12 high.
    console::shell_key(*shell, abi::KEY_CONTROL_L);
    EXPECT_EQ(console::view_layout(*shell, 256, 192).thumb_height, 180u);
    // Each line of 119 characters takes 5 rows of 28 columns, 640 rows in all. The share would be
    // 180 * 9 / 640 = 2 pixels, so the minimum of 12 applies.
    for (int i = 0; i < 128; ++i) console::print_line(*shell, std::string(119, 'x').c_str());
    EXPECT_EQ(console::view_layout(*shell, 256, 192).thumb_height, 12u);
}

TEST_F(Console, SmallViewsDrawNothing) {
    // Each pair has one side too small: the view painted at 100 by 100 elsewhere still works,
    // while a width of 99 does not.
    for (auto [w, h] : {std::pair{99u, 192u}, std::pair{256u, 69u}}) {
        forget_calls();
        console::shell_paint(*shell, 0, 0, w, h);
        // No calls at all, not even a background fill or a clip that would have to be undone.
        EXPECT_TRUE(recent_calls().empty()) << w << "x" << h;
    }
}

TEST_F(Console, PaintsTheConsoleScreenInOneFrame) {
    forget_calls();
    console::paint_console_screen(*shell, 1024, 768);
    const std::vector<fake::Call> calls = recent_calls();
    ASSERT_GE(calls.size(), 3u);
    // Begin and end must enclose everything drawn, so that the clear and the text belong to one
    // frame.
    EXPECT_EQ(calls.front().number, abi::SYSCALL_GRAPHICS_BEGIN_FRAME);
    EXPECT_EQ(calls[1].number, abi::SYSCALL_GRAPHICS_CLEAR);
    EXPECT_EQ(calls[1].a, console::COLOUR_SCREEN);
    EXPECT_EQ(calls.back().number, abi::SYSCALL_GRAPHICS_END_FRAME);
    const std::vector<Drawn> drawn = texts();
    ASSERT_GE(drawn.size(), 3u);
    EXPECT_EQ(drawn[0], (Drawn{12, 8, "DIDED KONSOLU - ESC: masaustune don"}));
    // The view starts at (8, 30), and the text keeps its usual offset of (8, 6) within it.
    EXPECT_EQ(drawn[1], (Drawn{16, 36, "DIDED komut kabugu"}));
    EXPECT_EQ(drawn[2], (Drawn{16, 54, "Komutlar icin help yazin."}));
    // The view is (8, 30, 1008, 728): its panel is the first fill.
    const auto fills = recent_calls(abi::SYSCALL_GRAPHICS_FILL_RECT);
    ASSERT_FALSE(fills.empty());
    EXPECT_EQ((std::vector<uint32_t>{fills[0].a, fills[0].b, fills[0].c, fills[0].d}),
              (std::vector<uint32_t>{8, 30, 1008, 728}));
    // Painting uses up the flag, so a loop that tests it does not draw the same content again.
    EXPECT_FALSE(shell->changed);
}

}  // namespace
