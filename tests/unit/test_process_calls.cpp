// The process group's calls of arguments and ending (kernel/syscalls/
// process.cpp): spawning with an argument string (57), reading it back (58)
// and ending another process (61), through the group's handler with real
// frames, over the real process, thread and address-space code of the
// user-mode fixture; and the rule of who may end whom.
#include "user_mode_fixture.h"

#include <string>

#include "abi/errors.h"
#include "abi/syscalls.h"
#include "lib/kernel_log.h"
#include "syscalls/common.h"
#include "syscalls/process.h"

namespace {

using namespace user_mode_test;

// A page of the desktop's for the strings it passes, a page of a child's for
// the buffer it reads into; the pages after both are absent.
constexpr unsigned long STRINGS = 0x50000000;
// The two pages lie 16 MiB apart, so an access that runs off the end of one page can't land in the
// other.
constexpr unsigned long CHILD_BUFFER = 0x51000000;

constexpr long NO_ENTRY = abi::ERROR_NO_ENTRY;
constexpr long BAD_HANDLE = abi::ERROR_BAD_HANDLE;
constexpr long NOT_PERMITTED = abi::ERROR_NOT_PERMITTED;
constexpr long BAD_ADDRESS = abi::ERROR_BAD_ADDRESS;
constexpr long INVALID = abi::ERROR_INVALID_ARGUMENT;
constexpr long IS_DIRECTORY = abi::ERROR_IS_DIRECTORY;

// Byte i is (i * 7 + 1) mod 256, giving 1, 8, 15 and so on. As 7 is odd, the pattern repeats only
// after 256 bytes. A size of 0 gives an empty image.
std::vector<unsigned char> image_of(unsigned long size) {
    std::vector<unsigned char> image(size);
    for (unsigned long i = 0; i < size; ++i) image[i] = static_cast<unsigned char>(i * 7 + 1);
    return image;
}

// The buffer has one byte more than the log's capacity, for the NUL. It is static and overwritten
// on each call, but the returned string is a copy, so an earlier snapshot can be compared with a
// later one.
std::string kernel_log_text() {
    static char log[lib::KERNEL_LOG_CAPACITY + 1];
    lib::kernel_log_snapshot(log, sizeof log);
    return log;
}

// Call `number` of the process group made by the current thread.
long call(unsigned long number, unsigned long ebx = 0, unsigned long ecx = 0, unsigned long edx = 0) {
    kernel::Registers frame = ring3_frame(0x80, kernel::USER_CODE_ADDRESS);
    frame.eax = number;
    frame.ebx = ebx;
    frame.ecx = ecx;
    frame.edx = edx;
    kernel::syscalls::handle_process(&frame);
    // The result comes back in eax, where the call number went in. Read as signed, it compares
    // directly with the error constants above, and a started process can be told by a value above
    // 0.
    return static_cast<long>(frame.eax);
}

// Each test starts with the desktop as the current process, its page directory loaded, one
// startable file and the STRINGS page mapped. Tests that act as another process switch with
// become, or with act_as_child when the call must also see that process's memory.
class ProcessCalls : public UserModeTest {
protected:
    // The base fixture comes first because the rest builds on it. The desktop has to be the first
    // process started, since the ending rule is tied to its id. Its page directory is loaded
    // before STRINGS is mapped, so that put can write through the plain address.
    void SetUp() override {
        UserModeTest::SetUp();
        kernel::syscalls::active_virtual_memory = &paging;
        desktop = start_user_task();
        ASSERT_EQ(desktop, kernel::syscalls::DESKTOP_PROCESS_ID);
        add_file("/apps", fs::ZarudNodeType::Directory, {});
        add_file("/apps/ok", fs::ZarudNodeType::File, image_of(5000));
        fake::set_cr3(space_of(desktop)->page_directory);
        ASSERT_TRUE(kernel::map_user_page(space_of(desktop), STRINGS, 6, nullptr));
    }
    void TearDown() override {
        // Cleared before the base fixture is taken down, so the system call code keeps no pointer
        // to this test's paging object.
        kernel::syscalls::active_virtual_memory = nullptr;
        UserModeTest::TearDown();
    }

    // `text` with its NUL at STRINGS + offset.
    static unsigned long put(unsigned long offset, const std::string& text) {
        // The copy includes the NUL. Strings that one call uses together need offsets far enough
        // apart, because a longer string overwrites whatever follows it in the page.
        std::memcpy(reinterpret_cast<void*>(STRINGS + offset), text.c_str(), text.size() + 1);
        return STRINGS + offset;
    }
    // Call 57 from the desktop for /apps/ok named "ok".
    long spawn_args(const std::string& arguments) {
        // The compiler may evaluate the three put calls in any order, which is harmless as their
        // ranges don't meet: the path takes bytes 0 to 8, the name 256 to 258, and the arguments
        // start at 512. Even 1000 characters with their NUL end at byte 1511 or 1512, still inside
        // the page.
        return call(abi::SYSCALL_SPAWN_ARGS, put(0, "/apps/ok"), put(256, "ok"), put(512, arguments));
    }
    // The argument string kept for process `pid`.
    static std::string arguments_of(unsigned long pid) {
        // A missing space yields a marker text instead of a null dereference, and the marker can't
        // be mistaken for an empty argument string.
        const kernel::UserProcessSpace* space = space_of(pid);
        return space ? std::string(space->arguments) : "<no space>";
    }
    // Acts as `pid` from now on, with its space current and, for a child, a
    // page of its own at CHILD_BUFFER filled with 0x77.
    void act_as_child(unsigned long pid) {
        become(pid);
        // Changing the current process alone is not enough: the test's own reads and the kernel's
        // copies go through the loaded page directory. From here on STRINGS is out of reach, as it
        // is mapped only in the desktop's space.
        fake::set_cr3(space_of(pid)->page_directory);
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_TRUE(kernel::map_user_page(space_of(pid), CHILD_BUFFER, 6, nullptr));
        std::memset(reinterpret_cast<void*>(CHILD_BUFFER), 0x77, PAGE);
    }

    unsigned long desktop = 0;
};

// ---------------------------------------------------------------- spawn_args

TEST_F(ProcessCalls, SpawnArgsHandsTheNewProcessItsArgumentString) {
    struct Case {
        const char* what;
        std::string arguments;
        bool starts;
    };
    const std::vector<Case> cases = {
        {"empty", "", true},
        {"two words, one quoted", "/home/a.txt \"/home/b c.txt\"", true},
        {"255 characters", std::string(abi::ARGUMENTS_MAX_LENGTH, 'a'), true},
        {"256 characters", std::string(abi::ARGUMENTS_MAX_LENGTH + 1, 'a'), false},
        {"1000 characters", std::string(1000, 'b'), false},
    };
    for (const Case& c : cases) {
        // Both counts are taken anew for each case, so a refused call is measured against the
        // state just before it.
        const unsigned long processes = kernel::process_active_count();
        const unsigned long spaces = spaces_reserved();
        const long child = spawn_args(c.arguments);
        if (!c.starts) {
            EXPECT_EQ(child, INVALID) << c.what;
            EXPECT_EQ(kernel::process_active_count(), processes) << c.what << ": nothing started";
            EXPECT_EQ(spaces_reserved(), spaces) << c.what;
            continue;
        }
        ASSERT_GT(child, 0) << c.what;
        EXPECT_EQ(arguments_of(child), c.arguments) << c.what;
        EXPECT_STREQ(kernel::process_name(child), "ok");
        // Ending the child here lets the next case begin with the desktop alone.
        kernel::process_tear_down(child);
    }
}

TEST_F(ProcessCalls, SpawnArgsRefusesWhatCall33RefusesAndUnreadableArguments) {
    // "abc" in the last three bytes of the page, its NUL would lie in the absent page.
    std::memcpy(reinterpret_cast<void*>(STRINGS + PAGE - 3), "abc", 3);
    add_file("/apps/empty", fs::ZarudNodeType::File, {});
    struct Case {
        const char* what;
        unsigned long path, name, arguments;
        long result;
    };
    // These three are valid, and each case below replaces just one of them, so the expected error
    // can be traced to that argument. The other strings sit at offsets of their own, because all
    // of them must still be intact when the loop runs.
    const unsigned long ok = put(0, "/apps/ok"), name = put(256, "ok"), words = put(512, "a b");
    const std::vector<Case> cases = {
        {"null arguments", ok, name, 0, BAD_ADDRESS},
        {"arguments in the absent page", ok, name, STRINGS + PAGE, BAD_ADDRESS},
        {"arguments running into the absent page", ok, name, STRINGS + PAGE - 3, BAD_ADDRESS},
        {"arguments below user space", ok, name, reinterpret_cast<unsigned long>("a b"), BAD_ADDRESS},
        {"empty path", put(1024, ""), name, words, BAD_ADDRESS},
        {"name of 24 characters", ok, put(1100, std::string(24, 'n')), words, BAD_ADDRESS},
        {"missing file", put(1200, "/apps/none"), name, words, NO_ENTRY},
        {"a directory", put(1300, "/apps"), name, words, IS_DIRECTORY},
        {"an empty file", put(1400, "/apps/empty"), name, words, INVALID},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(call(abi::SYSCALL_SPAWN_ARGS, c.path, c.name, c.arguments), c.result) << c.what;
        // The one process and the one space left are the desktop's.
        EXPECT_EQ(kernel::process_active_count(), 1u) << c.what << ": nothing started";
        EXPECT_EQ(spaces_reserved(), 1u) << c.what;
    }
}

TEST_F(ProcessCalls, Call33StartsWithAnEmptyStringEvenInASpaceThatHadOne) {
    const long first = spawn_args("x y z");
    ASSERT_GT(first, 0);
    kernel::process_tear_down(first);
    // No third argument is given, so edx is 0. Call 57 refuses that value as a null string, while
    // call 33 has to start the process anyway. A leftover from the first child would show up as "x
    // y z".
    const long second = call(abi::SYSCALL_SPAWN, put(0, "/apps/ok"), put(256, "ok"));
    ASSERT_GT(second, 0);
    EXPECT_EQ(arguments_of(second), "");
}

// ---------------------------------------------------------------- process_arguments

TEST_F(ProcessCalls, ProcessArgumentsCopiesTheStringWithItsNulWhenItFits) {
    const long child = spawn_args("eins \"zwei drei\"");
    ASSERT_GT(child, 0);
    act_as_child(child);
    const std::string expected = "eins \"zwei drei\"";
    const auto* bytes = reinterpret_cast<const unsigned char*>(CHILD_BUFFER);
    struct Case {
        const char* what;
        unsigned long buffer, capacity;
        long result;
    };
    // The string is 16 characters long, so it needs 17 bytes: capacity 16 is refused and 17 is
    // enough. The buffer 8 bytes before the page's end has a large enough capacity but too little
    // mapped memory.
    const std::vector<Case> cases = {
        {"capacity one short", CHILD_BUFFER, expected.size(), INVALID},
        {"capacity 0", CHILD_BUFFER, 0, INVALID},
        {"buffer in the absent page", CHILD_BUFFER + PAGE, 256, BAD_ADDRESS},
        {"buffer running into the absent page", CHILD_BUFFER + PAGE - 8, 256, BAD_ADDRESS},
        {"null buffer", 0, 256, BAD_ADDRESS},
        {"buffer in the parent's page", STRINGS, 256, BAD_ADDRESS},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(call(abi::SYSCALL_PROCESS_ARGUMENTS, c.buffer, c.capacity), c.result) << c.what;
        EXPECT_EQ(bytes[0], 0x77) << c.what << ": nothing written";
    }
    EXPECT_EQ(call(abi::SYSCALL_PROCESS_ARGUMENTS, CHILD_BUFFER, expected.size() + 1), long(expected.size()));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes)), expected);
    // The text fills bytes 0 to 15 and the NUL byte 16, so byte 17 must still hold the fill value.
    EXPECT_EQ(bytes[expected.size() + 1], 0x77) << "nothing past the NUL";
    // Refilled so that the next check can't pass on bytes left by the previous read. The read at
    // offset 1 touches bytes 1 to 17, well within these 64.
    std::memset(reinterpret_cast<void*>(CHILD_BUFFER), 0x77, 64);
    EXPECT_EQ(call(abi::SYSCALL_PROCESS_ARGUMENTS, CHILD_BUFFER + 1, 256), long(expected.size())) << "any alignment";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes + 1)), expected);
}

TEST_F(ProcessCalls, TheLongestStringReadsBackWhole) {
    const std::string longest(abi::ARGUMENTS_MAX_LENGTH, 'q');
    const long child = spawn_args(longest);
    ASSERT_GT(child, 0);
    act_as_child(child);
    // 255 characters and the NUL fill the capacity of 256 exactly.
    EXPECT_EQ(call(abi::SYSCALL_PROCESS_ARGUMENTS, CHILD_BUFFER, 256), long(longest.size()));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(CHILD_BUFFER)), longest);
}

TEST_F(ProcessCalls, WithoutArgumentsTheStringIsEmptyAndWithoutASpaceTheCallIsRefused) {
    // Capacity 1 is just enough for the NUL, and the result 0 is the length of the empty string,
    // not a failure.
    EXPECT_EQ(call(abi::SYSCALL_PROCESS_ARGUMENTS, STRINGS + 2048, 1), 0) << "the desktop started without any";
    EXPECT_EQ(reinterpret_cast<const char*>(STRINGS)[2048], '\0');
    // This process is created without an address space. The desktop's page directory stays loaded,
    // so the buffer itself is still mapped and the refusal comes from the missing space.
    const unsigned long bare = kernel::process_create("bare", desktop);
    ASSERT_NE(bare, 0u);
    become(bare);
    EXPECT_EQ(call(abi::SYSCALL_PROCESS_ARGUMENTS, STRINGS + 2048, 256), BAD_HANDLE);
}

// ---------------------------------------------------------------- process_end

TEST(ProcessEndRule, TheDesktopEndsAnyOtherProcessOthersOnlyTheirChildren) {
    struct Case {
        const char* what;
        unsigned long caller, target, target_parent;
        bool allowed;
    };
    // The ids form one tree: 5 and 6 are children of the desktop 1, 7 is a child of 5, and 9 a
    // child of 7. In the last row caller and parent are both 0, so comparing those two alone would
    // wrongly allow it.
    const Case cases[] = {
        {"the desktop, its child", 1, 5, 1, true},
        {"the desktop, a grandchild", 1, 7, 5, true},
        {"a parent, its child", 5, 7, 5, true},
        {"a child, its parent", 7, 5, 1, false},
        {"a sibling", 6, 7, 5, false},
        {"a grandparent", 5, 9, 7, false},
        {"a process itself", 5, 5, 1, false},
        {"the desktop itself", 1, 1, 0, false},
        {"the desktop, by its child", 5, 1, 0, false},
        {"id 0", 1, 0, 0, false},
        {"a caller of no process", 0, 5, 0, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kernel::syscalls::may_end_process(c.caller, c.target, c.target_parent), c.allowed) << c.what;
    }
}

TEST_F(ProcessCalls, EndingThroughCall61FollowsTheRuleAndLogsOneLine) {
    // The tree is desktop over a and c, with b under a. This gives a parent, a child, a sibling
    // and an unrelated process to act as.
    const unsigned long a = make_process(desktop, "a");
    const unsigned long b = make_process(a, "b");
    const unsigned long c = make_process(desktop, "c");
    const std::string log_before = kernel_log_text();
    struct Refusal {
        const char* what;
        unsigned long caller, target;
        long result;
    };
    // An id that names no process gives NO_ENTRY whoever asks, even the desktop; NOT_PERMITTED is
    // for targets that exist.
    const Refusal refusals[] = {
        {"a child, its parent", b, a, NOT_PERMITTED},
        {"not its child", c, b, NOT_PERMITTED},
        {"a sibling", a, c, NOT_PERMITTED},
        {"itself", a, a, NOT_PERMITTED},
        {"the desktop, by a child", a, desktop, NOT_PERMITTED},
        {"the desktop, by itself", desktop, desktop, NOT_PERMITTED},
        {"id 0", a, 0, NO_ENTRY},
        {"no such process", a, 999, NO_ENTRY},
        {"no such process, from the desktop", desktop, 0xFFFFFFFF, NO_ENTRY},
    };
    for (const Refusal& r : refusals) {
        become(r.caller);
        EXPECT_EQ(call(abi::SYSCALL_PROCESS_END, r.target), r.result) << r.what;
    }
    // The four are the desktop, a, b and c.
    EXPECT_EQ(kernel::process_active_count(), 4u) << "nothing ended";
    EXPECT_EQ(kernel_log_text(), log_before) << "nothing logged";

    become(a);
    EXPECT_EQ(call(abi::SYSCALL_PROCESS_END, b), 0) << "a parent, its child";
    EXPECT_EQ(kernel::process_name(b), nullptr);
    EXPECT_EQ(space_of(b), nullptr) << "its space is torn down";
    const std::string line = "[Islem] " + std::to_string(b) + " (b) sonlandirildi: durum -9\n";
    const std::string log = kernel_log_text();
    EXPECT_NE(log.find(line), std::string::npos) << log;
    // The first and last match are at the same place only if the line occurs once.
    EXPECT_EQ(log.find(line), log.rfind(line)) << "one line";
    EXPECT_EQ(call(abi::SYSCALL_PROCESS_END, b), NO_ENTRY) << "ended already";

    const unsigned long grandchild = make_process(a, "g");
    become(desktop);
    EXPECT_EQ(call(abi::SYSCALL_PROCESS_END, grandchild), 0) << "the desktop, a grandchild";
    EXPECT_EQ(call(abi::SYSCALL_PROCESS_END, c), 0) << "the desktop, its child";
    EXPECT_NE(kernel::process_name(a), nullptr) << "the others live on";
    // Of the desktop, a, c and the grandchild, the last two were ended, which leaves two.
    EXPECT_EQ(kernel::process_active_count(), 2u);
}

TEST_F(ProcessCalls, ASpawnedChildIsTornDownWholeByItsParent) {
    // Counted after SetUp has mapped the desktop's page, so the difference at the end comes from
    // the child alone.
    const unsigned long frames_before = frames_in_use();
    const long child = spawn_args("a");
    ASSERT_GT(child, 0);
    // The thread id is fetched while the process still exists, because the thread's record is
    // examined after the process is gone.
    const unsigned long main = kernel::process_main_thread_id(child);
    ASSERT_NE(main, kernel::NO_THREAD);
    EXPECT_EQ(call(abi::SYSCALL_PROCESS_END, child), 0);
    EXPECT_EQ(thread_test::record(main).state, kernel::THREAD_DEAD);
    EXPECT_EQ(space_of(child), nullptr);
    EXPECT_EQ(frames_in_use(), frames_before) << "code, stack and page tables given back";
    EXPECT_EQ(kernel::process_active_count(), 1u);
}

TEST_F(ProcessCalls, FileNumbersAreNotTheGroups) {
    // The path and name are valid strings, so the refusal can only come from the number.
    for (unsigned long number : {abi::SYSCALL_FILE_DELETE, abi::SYSCALL_FILE_RENAME, abi::SYSCALL_COUNT}) {
        EXPECT_EQ(call(number, put(0, "/apps/ok"), put(256, "/x")), abi::ERROR_NO_SYSCALL) << number;
    }
    EXPECT_EQ(kernel::process_active_count(), 1u);
}

}  // namespace
