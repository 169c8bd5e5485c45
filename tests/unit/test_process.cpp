// Process bookkeeping: ids, creation and finishing, the input focus, minimise
// and focus rules, and the role switches of the current thread.
#include "thread_fixture.h"

#include <string>
#include <vector>

namespace {

using namespace thread_test;
using Calls = std::vector<std::string>;

constexpr unsigned long USER_ENTRY = 0x40000000;
constexpr unsigned long USER_TOP = 0x40060FF0;
// The 32 pages passed along with this base end at 0x40041000 + 0x20000 = 0x40061000, so USER_TOP
// lies 16 bytes below the end of the stack.
constexpr unsigned long USER_BASE = 0x40041000;
constexpr unsigned long DIRECTORY = 0x00C00000;

// SetUp does not call start(), so a test can first check what the calls do before the thread
// system exists. Every other test has to call start() itself.
class ProcessTest : public ThreadTest {
protected:
    void SetUp() override {
        ThreadTest::SetUp();
        // The focus and the id counter are kernel globals that outlive a test. Without the reset
        // the fixed ids used throughout, such as 1 to 4 in family(), would depend on which tests
        // ran before.
        kernel::focused_process_id = 0;
        kernel::next_process_id = 1;
    }

    // A ready user thread of `pid`.
    unsigned long user_thread(unsigned long pid) {
        int index = kernel::thread_create_user(USER_ENTRY, USER_TOP, USER_BASE, 32, DIRECTORY, pid, "u");
        // Index 0 is the thread that runs the test and index 1 the idle thread, so a new thread
        // gets 2 or more.
        EXPECT_GE(index, 2);
        return static_cast<unsigned long>(index);
    }
    // A kernel thread blocked in an input wait.
    unsigned long input_waiter() {
        int index = kernel::thread_create([](void*) {}, nullptr);
        EXPECT_GE(index, 1);
        // The state is set by hand, as the thread never runs here. A wake-up of the input waiters
        // then shows as a change to THREAD_READY.
        record(index).state = kernel::THREAD_WAITING_INPUT;
        return static_cast<unsigned long>(index);
    }
    // Parent 1 with children 2 and 3; child 2 has child 4.
    void family() {
        // The ids are only right if these are the first processes of the test, hence the check on
        // each. An ASSERT here leaves only this helper, not the calling test.
        ASSERT_EQ(kernel::process_create("desk", 0), 1u);
        ASSERT_EQ(kernel::process_create("a", 1), 2u);
        ASSERT_EQ(kernel::process_create("b", 1), 3u);
        ASSERT_EQ(kernel::process_create("c", 2), 4u);
        // Forgets the window and file calls recorded so far, so a test sees only those of its own
        // step.
        fake::clear_process_side_calls();
    }
};

TEST_F(ProcessTest, IdsStartAtOneAndAreNeverReused) {
    // 0 means failure. The refused call must not use up an id either: the next process still gets
    // 1.
    EXPECT_EQ(kernel::process_create("early", 0), 0u);  // no thread system yet
    start();
    EXPECT_EQ(kernel::process_create("one", 0), 1u);
    EXPECT_EQ(kernel::process_create("two", 1), 2u);
    kernel::process_finish(1);
    // The freed slot 0 is reused, the id is not.
    EXPECT_EQ(kernel::process_create("three", 2), 3u);
    EXPECT_EQ(kernel::processes[0]->id, 3u);
    // Two live processes in two slots: a third slot would mean that the freed one was not taken
    // again.
    EXPECT_EQ(kernel::processes.count, 2u);

    abi::ProcessInfo info{};
    ASSERT_TRUE(kernel::process_get_info(0, &info));
    EXPECT_EQ(info.id, 3u);
    EXPECT_EQ(info.parent_id, 2u);
    // A process that was only created has no thread yet. That is NO_THREAD and not 0, because 0 is
    // the index of a real thread.
    EXPECT_EQ(info.main_thread, kernel::NO_THREAD);
    EXPECT_STREQ(info.name, "three");
}

TEST_F(ProcessTest, TheIdCounterSkipsZeroWhenItWraps) {
    start();
    // The highest id is still given out. The counter would then become 0, which stands for failure
    // and for nobody having the focus, so the next process must get 1.
    kernel::next_process_id = 0xFFFFFFFF;
    EXPECT_EQ(kernel::process_create("last", 0), 0xFFFFFFFFu);
    EXPECT_EQ(kernel::process_create("wrapped", 0), 1u);
    EXPECT_EQ(kernel::process_create("next", 0), 2u);
}

TEST_F(ProcessTest, NamesAreCutTo23CharactersAndANullNameIsEmpty) {
    start();
    unsigned long long_name = kernel::process_create("abcdefghijklmnopqrstuvwxyz0123", 0);
    unsigned long no_name = kernel::process_create(nullptr, 0);
    ASSERT_NE(long_name, 0u);
    ASSERT_NE(no_name, 0u);
    // Of the 30 characters the first 23 remain, up to "w", followed by the terminator.
    EXPECT_STREQ(kernel::processes[0]->name, "abcdefghijklmnopqrstuvw");
    EXPECT_STREQ(kernel::processes[1]->name, "");
}

TEST_F(ProcessTest, CreationFailsWithoutMemoryForANewSlot) {
    start();
    // The heap is cut off only after start(), so the refused allocation is the one for the
    // process.
    fake::set_allocations_left(0);
    EXPECT_EQ(kernel::process_create("none", 0), 0u);
    EXPECT_EQ(kernel::process_active_count(), 0u);
    // The failure did not use up an id.
    fake::set_unlimited_heap();
    EXPECT_EQ(kernel::process_create("first", 0), 1u);
}

TEST_F(ProcessTest, StartMakesTheCallerTheMainThreadAndFocusesWithoutWaking) {
    start();
    unsigned long waiter = input_waiter();
    unsigned long id = kernel::process_start("Masaustu");
    ASSERT_EQ(id, 1u);
    EXPECT_EQ(kernel::process_main_thread_id(id), 0u);
    EXPECT_EQ(record(0).process_id, id);
    EXPECT_EQ(kernel::process_input_focus(), id);
    // Unlike process_set_input_focus() with a live id, starting a process moves the focus without
    // waking the waiters.
    EXPECT_EQ(record(waiter).state, kernel::THREAD_WAITING_INPUT);
}

TEST_F(ProcessTest, MainThreadLookupsOnlySeeLiveProcesses) {
    start();
    unsigned long id = kernel::process_create("p", 0);
    kernel::process_set_main_thread(id, 7);
    EXPECT_EQ(kernel::process_main_thread_id(id), 7u);
    kernel::process_set_main_thread(99, 8);  // no such process: nothing
    EXPECT_EQ(kernel::process_main_thread_id(99), kernel::NO_THREAD);
    EXPECT_EQ(kernel::process_main_thread_id(0), kernel::NO_THREAD);
    // The main thread must not be found through an ended process, even though its id was valid a
    // moment ago.
    kernel::process_finish(id);
    EXPECT_EQ(kernel::process_main_thread_id(id), kernel::NO_THREAD);
}

TEST_F(ProcessTest, FinishReleasesWindowsAndFilesAndKillsOnlyTheProcessUserThreads) {
    start();
    family();
    unsigned long a1 = user_thread(2);
    unsigned long a2 = user_thread(2);
    unsigned long b1 = user_thread(3);
    int worker = kernel::thread_create([](void*) {}, nullptr);
    ASSERT_GT(worker, 0);

    kernel::process_finish(2);
    // The order is part of the check: the window goes first, then the files.
    EXPECT_EQ(fake::process_side_calls(), (Calls{"remove 2", "files 2"}));
    EXPECT_EQ(record(a1).state, kernel::THREAD_DEAD);
    EXPECT_EQ(record(a2).state, kernel::THREAD_DEAD);
    EXPECT_EQ(record(b1).state, kernel::THREAD_READY);
    // The worker is a kernel thread and belongs to no process, so ending one must leave it ready.
    EXPECT_EQ(record(worker).state, kernel::THREAD_READY);
    // Only process 2 ends. Its child 4 stays alive without its parent, next to 1 and 3.
    EXPECT_EQ(kernel::process_active_count(), 3u);
    EXPECT_FALSE(kernel::process_is_minimized(2));

    fake::clear_process_side_calls();
    // Kernel threads carry process id 0, so finishing 0 must not be taken as a request to end
    // them.
    kernel::process_finish(0);
    EXPECT_TRUE(fake::process_side_calls().empty());
}

TEST_F(ProcessTest, FinishReleasesFilesAndWindowThroughTheRecordAndANewRecordHoldsNone) {
    start();
    family();
    // The pointer is kept across process_finish() on purpose: the record's memory stays in place
    // after the process ends, and the test reads there what was released. Inside this test the
    // name hides the fixture's record() function.
    kernel::Process* record = kernel::process_find(2);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->open_files, 0u);
    EXPECT_EQ(record->window_slot, 0u);
    // Non-zero marks, so that the zeros expected after the finish prove that the release worked on
    // this very record.
    record->open_files = 0x5;
    record->window_slot = 3;
    kernel::process_finish(2);
    EXPECT_EQ(fake::process_side_calls(), (Calls{"remove 2", "files 2"}));
    EXPECT_EQ(record->open_files, 0u) << "the files went through the record";
    EXPECT_EQ(record->window_slot, 0u) << "the window went through the record";
    EXPECT_EQ(kernel::process_find(2), nullptr);

    // An id without a live record has nothing to release.
    fake::clear_process_side_calls();
    kernel::process_finish(2);
    kernel::process_finish(77);
    EXPECT_TRUE(fake::process_side_calls().empty());

    // The ended record's slot is taken again, with nothing of the old one.
    record->open_files = 0xFF;
    // Dirt written into the ended record: if creation did not clear the fields, the new process
    // would own files and a window it never opened.
    record->window_slot = 5;
    const unsigned long id = kernel::process_create("d", 1);
    // The same address shows that the slot was taken again. Without this the checks below would
    // say nothing about clearing.
    ASSERT_EQ(kernel::process_find(id), record);
    EXPECT_EQ(record->open_files, 0u);
    EXPECT_EQ(record->window_slot, 0u);
    EXPECT_EQ(record->space, nullptr);
}

TEST_F(ProcessTest, TheCurrentThreadFindsTheRecordOfItsOwnLiveProcessOnly) {
    EXPECT_EQ(kernel::process_current(), nullptr) << "before initialization";
    start();
    EXPECT_EQ(kernel::process_current(), nullptr) << "a kernel thread";
    const unsigned long first = kernel::process_start("Masaustu");
    ASSERT_NE(kernel::process_current(), nullptr);
    EXPECT_EQ(kernel::process_current(), kernel::process_find(first));

    const unsigned long other = kernel::process_create("b", first);
    // Changes the thread's process id without going through process_start(), so a link kept from
    // the first process would now be out of date.
    kernel::thread_set_current_user(other, "b", USER_BASE, 32);
    EXPECT_EQ(kernel::process_current(), kernel::process_find(other)) << "the link follows a new id";
    kernel::Process* ended = kernel::process_current();

    // The record's slot goes to a new process: the thread still carries the
    // ended id, so the slot's new owner is not its process.
    kernel::process_finish(other);
    EXPECT_EQ(kernel::process_current(), nullptr);
    const unsigned long reuse = kernel::process_create("c", first);
    // Needed for the next check: only if the new process sits in the ended one's slot does a null
    // result prove that the id is compared and not just the slot.
    ASSERT_EQ(kernel::process_find(reuse), ended);
    EXPECT_EQ(kernel::process_current(), nullptr);

    // A thread whose id is changed behind the link finds the right record.
    record(0).process_id = reuse;
    EXPECT_EQ(kernel::process_current(), ended);
    kernel::thread_set_current_kernel("k");
    EXPECT_EQ(kernel::process_current(), nullptr);
    EXPECT_EQ(kernel::process_find(0), nullptr);
}

TEST_F(ProcessTest, ASpaceIsBoundToOneRecordAndUnboundThroughItsOwnLink) {
    start();
    family();
    // Zeroed spaces have no owner, which is the state that binding requires.
    kernel::UserProcessSpace first{};
    kernel::UserProcessSpace second{};
    EXPECT_TRUE(kernel::process_bind_space(2, &first));
    EXPECT_EQ(first.owner, kernel::process_find(2));
    EXPECT_EQ(first.process_id, 2u);
    EXPECT_EQ(kernel::process_space(2), &first);
    // The binding is one to one and checked from both sides: neither a record with a space nor a
    // space with an owner takes another.
    EXPECT_FALSE(kernel::process_bind_space(2, &second)) << "the record already owns a space";
    EXPECT_FALSE(kernel::process_bind_space(3, &first)) << "the space already has an owner";
    EXPECT_FALSE(kernel::process_bind_space(99, &second)) << "no such process";
    // A refused bind must leave the space untouched, or the valid bind to process 3 below would
    // fail.
    EXPECT_EQ(second.owner, nullptr);
    EXPECT_TRUE(kernel::process_bind_space(3, &second));

    // The record ends before its space is torn down; the link still goes.
    kernel::Process* record = kernel::process_find(2);
    kernel::process_finish(2);
    // Finishing does not clear the link to the space; that is left to process_unbind_space(). By
    // then process_find(2) returns nothing, so the unbinding has to go through the owner stored in
    // the space.
    EXPECT_EQ(record->space, &first);
    kernel::process_unbind_space(&first);
    EXPECT_EQ(record->space, nullptr);
    EXPECT_EQ(first.owner, nullptr);
    EXPECT_EQ(kernel::process_space(3), &second) << "another process keeps its space";
    kernel::process_unbind_space(&first);  // twice: nothing
    kernel::process_unbind_space(nullptr);
    EXPECT_EQ(kernel::process_space(3), &second);
}

TEST_F(ProcessTest, FinishSparesTheCallingThreadEvenIfItBelongsToTheProcess) {
    start();
    family();
    unsigned long mine = user_thread(3);
    unsigned long sibling = user_thread(3);
    // The finishing call runs on thread `mine`, as an exit call would.
    kernel::current_threads[0] = mine;
    record(mine).state = kernel::THREAD_RUNNING;
    kernel::process_finish(3);
    EXPECT_EQ(record(mine).state, kernel::THREAD_RUNNING);
    EXPECT_EQ(record(sibling).state, kernel::THREAD_DEAD);
}

// The ids are those of family(): 1 is the parent of 2 and 3, and 2 the parent of 4. In the focus
// columns 0 means nobody.
struct FinishFocusCase {
    unsigned long focused;
    unsigned long finished;
    unsigned long focus_after;
    unsigned long front_window = 0;  // owner of the front-most visible window left
};

class FinishFocus : public ProcessTest, public ::testing::WithParamInterface<FinishFocusCase> {};

// The focus of a finished process goes to the front-most visible window
// left, else to the parent.
TEST_P(FinishFocus, FocusPassesOnOnlyIfTheFinishedProcessHadIt) {
    start();
    family();
    // Written directly, so that the starting focus depends on neither the focus rules nor a
    // wake-up.
    kernel::focused_process_id = GetParam().focused;
    fake::set_front_window(GetParam().front_window);
    kernel::process_finish(GetParam().finished);
    EXPECT_EQ(kernel::process_input_focus(), GetParam().focus_after);
}

// In {4, 4, 2, 9} the front window names process 9, which does not exist, so the focus falls back
// to 2, the parent of 4. In {1, 1, 2, 2} the parent is 0, and the front window still decides.
INSTANTIATE_TEST_SUITE_P(Cases, FinishFocus,
                         ::testing::Values(FinishFocusCase{4, 4, 2},    // focused child -> its parent
                                           FinishFocusCase{2, 2, 1},    // focused -> parent 1
                                           FinishFocusCase{1, 1, 0},    // first process -> nobody
                                           FinishFocusCase{3, 4, 3},    // unfocused: unchanged
                                           FinishFocusCase{0, 2, 0},    // nobody focused: unchanged
                                           FinishFocusCase{4, 4, 3, 3},  // the front window's owner
                                           FinishFocusCase{2, 2, 3, 3},  // not the parent: the window
                                           FinishFocusCase{3, 4, 3, 1},  // unfocused: unchanged
                                           FinishFocusCase{4, 4, 2, 9},  // a stale owner: the parent
                                           FinishFocusCase{1, 1, 2, 2}));  // first process -> a window

struct FocusCase {
    const char* what;
    unsigned long caller;
    unsigned long target;
    bool allowed;
};

class FocusRules : public ProcessTest, public ::testing::WithParamInterface<FocusCase> {};

// The target is minimised first, so an allowed focus has something to restore and a refused one
// something to leave alone.
TEST_P(FocusRules, OnlyTheCallerItselfOrItsChildrenCanBeFocused) {
    const FocusCase& c = GetParam();
    start();
    family();
    unsigned long waiter = input_waiter();
    kernel::focused_process_id = 3;
    ASSERT_TRUE(kernel::process_minimize(c.target) || c.target > 4);
    // Minimising has itself moved the focus and woken the waiter. Both are put back, and the
    // recorded calls cleared, so that what follows is the work of process_focus() alone.
    kernel::focused_process_id = 3;
    record(waiter).state = kernel::THREAD_WAITING_INPUT;
    fake::clear_process_side_calls();

    EXPECT_EQ(kernel::process_focus(c.caller, c.target), c.allowed) << c.what;
    if (c.allowed) {
        std::string t = std::to_string(c.target);
        // The window is made visible before it is raised, and nothing else happens to the windows.
        EXPECT_EQ(fake::process_side_calls(), (Calls{"visible " + t + " 1", "raise " + t}));
        EXPECT_EQ(kernel::process_input_focus(), c.target);
        EXPECT_FALSE(kernel::process_is_minimized(c.target));
        EXPECT_EQ(record(waiter).state, kernel::THREAD_READY);
    } else {
        EXPECT_TRUE(fake::process_side_calls().empty()) << c.what;
        EXPECT_EQ(kernel::process_input_focus(), 3u) << c.what;
        // For the sibling the target is 3, which already holds the focus, so only this check and
        // the lack of window calls tell a refusal from a success. Process 9 does not exist and has
        // no minimised state.
        if (c.target <= 4) {
            EXPECT_TRUE(kernel::process_is_minimized(c.target)) << c.what;
        }
        EXPECT_EQ(record(waiter).state, kernel::THREAD_WAITING_INPUT) << c.what;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FocusRules,
                         ::testing::Values(FocusCase{"itself", 2, 2, true},
                                           FocusCase{"its child", 2, 4, true},
                                           FocusCase{"desktop child", 1, 3, true},
                                           FocusCase{"its parent", 2, 1, false},
                                           FocusCase{"a sibling", 2, 3, false},
                                           FocusCase{"a grandchild", 1, 4, false},
                                           FocusCase{"no such process", 2, 9, false}));

TEST_F(ProcessTest, MinimizeHidesTheWindowAndGivesTheFocusToTheParentEvenIfUnfocused) {
    start();
    family();
    unsigned long waiter = input_waiter();
    kernel::focused_process_id = 3;
    EXPECT_TRUE(kernel::process_minimize(4));
    EXPECT_TRUE(kernel::process_is_minimized(4));
    EXPECT_FALSE(kernel::process_is_minimized(2));
    // Process 3 had the focus and 4 did not, yet the focus moves to 2, the parent of 4. Finishing
    // a process differs here: an unfocused one leaves the focus where it is.
    EXPECT_EQ(kernel::process_input_focus(), 2u);
    EXPECT_EQ(fake::process_side_calls(), (Calls{"visible 4 0"}));
    EXPECT_EQ(record(waiter).state, kernel::THREAD_READY);

    fake::clear_process_side_calls();
    // With a front window set, minimising 2 must pass the focus to its owner 3 and not to 1, the
    // parent of 2.
    fake::set_front_window(3);
    kernel::focused_process_id = 2;
    EXPECT_TRUE(kernel::process_minimize(2));
    EXPECT_EQ(kernel::process_input_focus(), 3u) << "the front-most visible window takes the focus";
    fake::set_front_window(0);

    fake::clear_process_side_calls();
    EXPECT_FALSE(kernel::process_minimize(0));
    EXPECT_FALSE(kernel::process_minimize(77));
    EXPECT_FALSE(kernel::process_is_minimized(77));
    EXPECT_TRUE(fake::process_side_calls().empty());
    EXPECT_EQ(kernel::process_input_focus(), 3u) << "refused minimises move no focus";
}

struct InputFocusCase {
    unsigned long given;
    unsigned long focus_after;
    bool wakes;
};

class InputFocus : public ProcessTest, public ::testing::WithParamInterface<InputFocusCase> {};

TEST_P(InputFocus, SetsLiveIdsAndZeroAndIgnoresUnknownOnes) {
    start();
    family();
    unsigned long waiter = input_waiter();
    // The starting focus is 2, so the unknown id 42 is seen to change nothing: the focus stays at
    // 2 and the waiter sleeps on. Zero is accepted, takes the focus from everybody and still
    // wakes.
    kernel::focused_process_id = 2;
    kernel::process_set_input_focus(GetParam().given);
    EXPECT_EQ(kernel::process_input_focus(), GetParam().focus_after);
    EXPECT_EQ(record(waiter).state, GetParam().wakes ? kernel::THREAD_READY : kernel::THREAD_WAITING_INPUT);
}

INSTANTIATE_TEST_SUITE_P(Cases, InputFocus,
                         ::testing::Values(InputFocusCase{3, 3, true}, InputFocusCase{0, 0, true},
                                           InputFocusCase{42, 2, false}));

TEST_F(ProcessTest, RoleSwitchesTurnTheCurrentThreadIntoAUserThreadAndBack) {
    start();
    // No process 5 was created: the switch stores the id as given. The empty name is replaced by
    // the default checked below.
    kernel::thread_set_current_user(5, "", 0x40041000, 32);
    EXPECT_TRUE(kernel::thread_current_is_user());
    EXPECT_EQ(kernel::thread_current_process_id(), 5u);
    EXPECT_EQ(kernel::thread_current_user_stack_base(), 0x40041000u);
    EXPECT_EQ(kernel::thread_current_user_stack_pages(), 32u);
    EXPECT_STREQ(record(0).name, "Kullanici thread");

    kernel::thread_set_current_name("Masaustu");
    EXPECT_STREQ(record(0).name, "Masaustu");

    kernel::thread_set_current_kernel("Kernel ana");
    EXPECT_FALSE(kernel::thread_current_is_user());
    // Going back to a kernel thread must clear the process id and the stack values too, or later
    // queries would still answer with those of the user role.
    EXPECT_EQ(kernel::thread_current_process_id(), 0u);
    EXPECT_EQ(kernel::thread_current_user_stack_base(), 0u);
    EXPECT_EQ(kernel::thread_current_user_stack_pages(), 0u);
    EXPECT_STREQ(record(0).name, "Kernel ana");
    kernel::thread_set_current_kernel("");
    EXPECT_STREQ(record(0).name, "Kernel thread");
}

TEST_F(ProcessTest, QueriesAndSwitchesDoNothingWithoutACurrentThread) {
    // These calls come before start(), so no current thread exists yet. They must return without
    // recording a role or loading a stack.
    kernel::thread_set_current_user(5, "x", 1, 1);
    kernel::thread_set_current_ring0_stack(0x1234);
    EXPECT_FALSE(kernel::thread_current_is_user());
    EXPECT_EQ(kernel::thread_current_process_id(), 0u);
    EXPECT_TRUE(fake::kernel_stack_loads().empty());
    start();
    // The second way to have no current thread: the system runs, but the processor's entry is
    // empty. Record 0 exists now, so a switch that fell back to index 0 would show.
    kernel::current_threads[0] = kernel::NO_THREAD;
    kernel::thread_set_current_user(5, "x", 1, 1);
    EXPECT_FALSE(record(0).is_user);
    EXPECT_EQ(kernel::process_start("p"), 0u);
}

TEST_F(ProcessTest, Ring0StackIsRecordedAndLoadedButNotForZero) {
    start();
    kernel::thread_set_current_ring0_stack(0);
    EXPECT_TRUE(fake::kernel_stack_loads().empty());
    kernel::thread_set_current_ring0_stack(0x00200000);
    EXPECT_EQ(record(0).kernel_stack_top, 0x00200000u);
    // Exactly one load, so the earlier call with 0 left no entry. The recorded stack top and the
    // loaded one must agree.
    EXPECT_EQ(fake::kernel_stack_loads(), (std::vector<unsigned long>{0x00200000}));
}

TEST_F(ProcessTest, TerminateUsersKillsEveryUserThreadButThreadZero) {
    start();
    // Thread 0 is turned into a user thread first. Otherwise it would survive as a kernel thread,
    // and its exemption would not be tested.
    kernel::thread_set_current_user(1, "Masaustu", USER_BASE, 32);
    unsigned long a = user_thread(2);
    unsigned long b = user_thread(3);
    int worker = kernel::thread_create([](void*) {}, nullptr);
    kernel::thread_terminate_users();
    EXPECT_EQ(record(0).state, kernel::THREAD_RUNNING);
    EXPECT_EQ(record(a).state, kernel::THREAD_DEAD);
    EXPECT_EQ(record(b).state, kernel::THREAD_DEAD);
    EXPECT_EQ(record(worker).state, kernel::THREAD_READY);
    EXPECT_EQ(record(1).state, kernel::THREAD_READY);  // the idle thread
}

}  // namespace
