// The task manager's snapshot over a handler that answers the process,
// thread and system calls as the kernel does, its rows as text and the
// scrolling of its tables.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "abi/errors.h"
#include "abi/syscalls.h"
#include "apps/system_info/system_text.h"
#include "apps/task_manager/task_list.h"
#include "fake_user_calls.h"

using namespace task_manager;
namespace fake = fake_user_calls;

namespace {

// Starting from a zeroed record and copying at most one byte less than the field leaves the name
// ended by a NUL; a longer name is cut.
abi::ProcessInfo process(uint32_t id, const char* name, uint32_t threads, uint32_t ticks) {
    abi::ProcessInfo info = {};
    info.id = id;
    info.thread_count = threads;
    info.run_ticks = ticks;
    std::strncpy(info.name, name, sizeof(info.name) - 1);
    return info;
}

// Fields without a parameter, run_ticks among them, stay 0 from the initialiser. The name is cut
// and ended as in process().
abi::ThreadInfo thread(uint32_t id, uint32_t pid, uint32_t state, uint32_t cpu, uint32_t stack, const char* name) {
    abi::ThreadInfo info = {};
    info.id = id;
    info.process_id = pid;
    info.state = state;
    info.cpu = cpu;
    info.stack_bytes = stack;
    std::strncpy(info.name, name, sizeof(info.name) - 1);
    return info;
}

// A kernel's tables: process_count may claim more processes than call 32
// still reports (one ended meanwhile); thread slots without a record are
// free or dead and call 28 refuses them with -2.
struct Kernel {
    // Kept apart from processes.size() so that a test can claim more processes than it has
    // records, or return a negative error as the count.
    long process_count = 0;
    std::vector<abi::ProcessInfo> processes;
    // The number of slots to ask about, used or not; it is independent of how many entries
    // `threads` has.
    long slots = 0;
    std::map<uint32_t, abi::ThreadInfo> threads;
    // Anything but 0 is returned as the error, and the caller's record is then left unwritten.
    long system_result = 0;
    abi::SystemInfo system = {};
    long end_result = 0;
    std::vector<uint32_t> ended;  // call 61: the process ids
    // A positive value is the new process id and appears in the "Baslatildi" message; a negative
    // one is the error of the spawn.
    long spawn_result = 7;
    std::vector<std::string> spawned;  // calls 33 and 57: "path|name" or "path|name|arguments"

    // The handler captures `this` and reads the fields at each call. Tests can therefore change a
    // field after install() and see it in the next snapshot, but the Kernel must stay at its
    // address for as long as the handler is in use.
    void install() {
        fake::set_handler([this](const fake::Call& call) -> std::optional<long> {
            switch (call.number) {
                case abi::SYSCALL_PROCESS_COUNT: return process_count;
                case abi::SYSCALL_PROCESS_INFO:
                    // An index past the records is refused even when process_count covers it: with
                    // a count of 3 and two records, index 2 gets -2.
                    if (call.a >= processes.size()) return -2;
                    std::memcpy(reinterpret_cast<void*>(uintptr_t(call.b)), &processes[call.a], sizeof(abi::ProcessInfo));
                    return 0;
                case abi::SYSCALL_SPAWN:
                case abi::SYSCALL_SPAWN_ARGS: {
                    // Addresses arrive as 32-bit values, so a string given to a spawn call has to
                    // lie within the first 4 GiB for this to find it.
                    const auto text = [](uint32_t address) { return std::string(reinterpret_cast<const char*>(uintptr_t(address))); };
                    std::string record = text(call.a) + "|" + text(call.b);
                    // Only the call with arguments has its third value read as a string. The
                    // number of '|' in a record thus tells which of the two calls was made.
                    if (call.number == abi::SYSCALL_SPAWN_ARGS) record += "|" + text(call.c);
                    spawned.push_back(record);
                    return spawn_result;
                }
                case abi::SYSCALL_PROCESS_END:
                    // Recorded before the result is returned, so refused attempts are listed as
                    // well.
                    ended.push_back(call.a);
                    return end_result;
                case abi::SYSCALL_THREAD_SLOT_COUNT: return slots;
                case abi::SYSCALL_THREAD_INFO: {
                    // The key is the slot number asked for; the fixture gives each thread an id
                    // equal to its slot.
                    auto found = threads.find(call.a);
                    if (found == threads.end()) return -2;
                    std::memcpy(reinterpret_cast<void*>(uintptr_t(call.b)), &found->second, sizeof(abi::ThreadInfo));
                    return 0;
                }
                case abi::SYSCALL_SYSTEM_INFO:
                    if (system_result == 0)
                        std::memcpy(reinterpret_cast<void*>(uintptr_t(call.a)), &system, sizeof(system));
                    return system_result;
                // An empty optional declines the call: these tables have no answer for other
                // numbers.
                default: return std::nullopt;
            }
        });
    }
};

// Each test gets this small system anew: it adjusts `kernel`, calls the task manager's functions,
// and checks the snapshot, the texts or the calls that the kernel recorded.
class TaskManager : public ::testing::Test {
protected:
    void SetUp() override {
        // Clears the calls recorded so far, since the tests count them, and has to come before
        // install() sets the handler for this test.
        fake::reset();
        snapshot = std::make_unique<Snapshot>();
        // One more than the two records below, as if a process had ended between the count and the
        // query.
        kernel.process_count = 3;
        kernel.processes = {process(1, "Masaustu", 1, 500), process(4, "Gorev Yoneticisi", 1, 7)};
        // Slots 0, 1 and 5 have records; 2, 3 and 4 are holes that a snapshot must skip without
        // stopping.
        kernel.slots = 6;
        kernel.threads[0] = thread(0, 1, 2, 0, 131072 + 8192, "DIDED masaustu");
        kernel.threads[1] = thread(1, 0, 1, abi::THREAD_INFO_NO_CPU, 8192, "Bos bekleme");
        kernel.threads[5] = thread(5, 4, 5, abi::THREAD_INFO_NO_CPU, 139264, "Gorev Yoneticisi");
        kernel.system.total_pages = 65536;
        // With 4096-byte pages, 51200 pages are exactly 200 MiB. The 255 extra pages are one short
        // of another MiB, so the totals line shows whether the figure is rounded down.
        kernel.system.free_pages = 51200 + 255;
        kernel.system.kernel_heap_used = 12345;
        kernel.system.cpu_count = 4;
        kernel.install();
    }

    Kernel kernel;
    std::unique_ptr<Snapshot> snapshot;
};

// Refused indexes leave no gap in either table, and two snapshots compare equal as long as nothing
// on display has changed.
TEST_F(TaskManager, SnapshotHoldsLiveProcessesAndUsedThreadSlots) {
    take_snapshot(*snapshot);
    EXPECT_FALSE(snapshot->processes_failed);
    ASSERT_EQ(snapshot->process_rows, 2u);  // the third index was refused
    // The total counts the processes that were reported, not the 3 that the kernel claimed.
    EXPECT_EQ(snapshot->process_total, 2u);
    EXPECT_EQ(snapshot->processes[1].id, 4u);
    EXPECT_STREQ(snapshot->processes[1].name, "Gorev Yoneticisi");

    // Six slots give three rows, packed in slot order: slot 5 lands in row 2.
    ASSERT_EQ(snapshot->thread_rows, 3u);
    EXPECT_EQ(snapshot->threads[0].id, 0u);
    EXPECT_EQ(snapshot->threads[1].id, 1u);
    EXPECT_EQ(snapshot->threads[2].id, 5u);
    // Every slot below the count was asked, and none above it.
    const auto asked = fake::calls_of(abi::SYSCALL_THREAD_INFO);
    ASSERT_EQ(asked.size(), 6u);
    for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(asked[i].a, i);
    EXPECT_TRUE(snapshot->system_ok);
    EXPECT_EQ(snapshot->system.cpu_count, 4u);

    auto again = std::make_unique<Snapshot>();
    take_snapshot(*again);
    EXPECT_TRUE(same_snapshot(*snapshot, *again));
    // What is not shown does not count; what is shown does.
    kernel.threads[5].run_ticks = 1;
    kernel.system.ticks = 500;
    kernel.system.switches = 77;
    take_snapshot(*again);
    EXPECT_TRUE(same_snapshot(*snapshot, *again));
    // The kernel's record now says 1, yet the snapshot holds 0: the unshown counter is dropped
    // when the snapshot is taken, so it cannot make two snapshots differ.
    EXPECT_EQ(again->threads[2].run_ticks, 0u);
    kernel.threads[5].state = 2;
    take_snapshot(*again);
    EXPECT_FALSE(same_snapshot(*snapshot, *again));
    // Puts the thread's state back, so that the tick count of process 1, 500 against 501, is the
    // one shown difference left.
    kernel.threads[5].state = 5;
    kernel.processes[0].run_ticks = 501;
    take_snapshot(*again);
    EXPECT_FALSE(same_snapshot(*snapshot, *again));
}

TEST_F(TaskManager, FailedCallsAndFullTablesAreMarked) {
    // A negative count is an error code and must not be used as a number of rows. The records are
    // still there, so the zero rows below come from the failed count alone.
    kernel.process_count = -38;
    kernel.slots = -38;
    kernel.system_result = -14;
    take_snapshot(*snapshot);
    EXPECT_TRUE(snapshot->processes_failed);
    EXPECT_TRUE(snapshot->threads_failed);
    EXPECT_FALSE(snapshot->system_ok);
    EXPECT_EQ(snapshot->process_rows, 0u);
    EXPECT_EQ(snapshot->thread_rows, 0u);
    dided::Text text;
    // Without system information there are no figures to show, and one message takes the place of
    // the whole line.
    format_totals(*snapshot, text);
    EXPECT_STREQ(text.data(), "Sistem bilgisi okunamadi.");

    kernel.process_count = 2;
    // More used slots than the snapshot has rows for. The system call still fails here, which does
    // not keep the tables from being filled.
    kernel.slots = 300;
    for (uint32_t i = 0; i < 300; ++i) kernel.threads[i] = thread(i, 1, 1, abi::THREAD_INFO_NO_CPU, 8192, "t");
    take_snapshot(*snapshot);
    // The rows stop at the capacity while the total goes on to 300, so the difference tells how
    // many threads are not listed.
    EXPECT_EQ(snapshot->thread_rows, MAX_THREADS);
    EXPECT_EQ(snapshot->thread_total, 300u);
    // The first slots are the ones kept: ids equal slots here, so the last row holds the id
    // MAX_THREADS - 1.
    EXPECT_EQ(snapshot->threads[MAX_THREADS - 1].id, MAX_THREADS - 1);
}

// Headers and rows are compared as whole strings because the columns are made with spaces: one
// space more or less in either would shift every column after it.
TEST_F(TaskManager, RowsLineUpUnderTheirHeaders) {
    dided::Text text;
    format_process_header(text);
    EXPECT_STREQ(text.data(), "No    Ad                       Thread  Tik");
    text.clear();
    format_process(kernel.processes[1], text);
    EXPECT_STREQ(text.data(), "4     Gorev Yoneticisi         1       7");

    text.clear();
    format_thread_header(text);
    EXPECT_STREQ(text.data(), "No   Surec  Durum           CPU  Yigin    Ad");
    // The rows cover the special cells: process id 0 and a missing CPU are shown as "-", an
    // unknown state such as 9 has its own word, and an empty name leaves the padding of the column
    // before it.
    struct {
        abi::ThreadInfo info;
        const char* row;
    } rows[] = {
        {thread(0, 1, 2, 0, 139264, "DIDED masaustu"), "0    1      Calisiyor       0    139264   DIDED masaustu"},
        {thread(1, 0, 1, abi::THREAD_INFO_NO_CPU, 8192, "Bos bekleme"), "1    -      Hazir           -    8192     Bos bekleme"},
        {thread(12, 7, 3, abi::THREAD_INFO_NO_CPU, 12288, "uyku"), "12   7      Uyuyor          -    12288    uyku"},
        {thread(3, 2, 5, abi::THREAD_INFO_NO_CPU, 8192, ""), "3    2      Girdi bekliyor  -    8192     "},
        {thread(4, 2, 9, 31, 8192, "x"), "4    2      Bilinmiyor      31   8192     x"},
    };
    for (const auto& row : rows) {
        text.clear();
        format_thread(row.info, text);
        EXPECT_STREQ(text.data(), row.row);
    }
    // A name that fills all 24 bytes without a NUL is shown whole, no further.
    abi::ThreadInfo full = thread(2, 1, 1, abi::THREAD_INFO_NO_CPU, 8192, "");
    // Overwrites the terminating NUL that thread() left, which a formatter looking only for a NUL
    // would run past.
    std::memset(full.name, 'z', sizeof(full.name));
    text.clear();
    format_thread(full, text);
    // The name starts at offset 42, the sum of the column widths before it: 5 + 7 + 16 + 5 + 9.
    EXPECT_EQ(std::string(text.data()).substr(42), std::string(24, 'z'));
}

TEST_F(TaskManager, TotalsShowMemoryHeapAndProcessors) {
    take_snapshot(*snapshot);
    dided::Text text;
    format_totals(*snapshot, text);
    // 65536 pages of 4096 bytes are 256 MiB; the free pages, 51455, come to just under 201 MiB and
    // are shown as 200.
    EXPECT_STREQ(text.data(), "Bellek: 256 MiB toplam, 200 MiB bos | Cekirdek heap: 12345 bayt | Islemci: 4");
}

// The first row may go up to total - visible, here 20 - 7 = 13, or stays 0 when everything fits. A
// delta of 0 still pulls an outdated position back: 9 in a table of 8 becomes 8 - 7 = 1. Large
// negative deltas must stop at 0 and not wrap round in the unsigned row number.
TEST_F(TaskManager, ScrollingStaysInsideTheTable) {
    struct {
        uint32_t first;
        int32_t delta;
        uint32_t total, visible, expected;
    } cases[] = {
        {0, -1, 20, 7, 0},   {0, 1, 20, 7, 1},       {12, 1, 20, 7, 13},  {13, 1, 20, 7, 13},
        {13, 7, 20, 7, 13},  {10, -7, 20, 7, 3},     {3, -7, 20, 7, 0},   {0, 5, 5, 7, 0},
        {9, 0, 8, 7, 1},     {0, 0x10000, 20, 7, 13}, {13, -0x10000, 20, 7, 0}, {0, 1, 0, 7, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(scroll_by(c.first, c.delta, c.total, c.visible), c.expected)
            << c.first << " " << c.delta << " " << c.total;
}

// The selection is kept as a process id together with its last row, because rows shift when
// processes start or end.
TEST_F(TaskManager, SelectionFollowsItsProcessAndStaysInTheTable) {
    kernel.process_count = 4;
    kernel.processes = {process(1, "Masaustu", 1, 0), process(4, "Gorev Yoneticisi", 1, 0),
                        process(9, "Not Defteri", 1, 0), process(12, "loop.bin", 1, 0)};
    take_snapshot(*snapshot);
    EXPECT_EQ(process_row(*snapshot, 9), 2u);
    // An id that is not in the table gives the number of rows, 4, which is one past the last valid
    // index.
    EXPECT_EQ(process_row(*snapshot, 5), 4u);
    EXPECT_EQ(process_row(*snapshot, 0), 4u);
    // A listed id decides the starting row: 9 is in row 2, so a delta of 1 gives 3 whatever `row`
    // says. Otherwise `row` is the start, and the result is limited to 0..3.
    struct {
        uint32_t id, row;
        int32_t delta;
        uint32_t expected;
    } cases[] = {
        {9, 0, 1, 3},        // from the row of its process, not `row`
        {9, 0, -1, 1},
        {1, 3, -1, 0},       // kept at the top
        {12, 0, 5, 3},       // and at the bottom
        {0, 0, 0, 0},        // nothing selected yet: the first row
        {7, 2, 0, 2},        // an ended process: where it was
        {7, 9, 0, 3},        // ... kept inside a shorter table
        {7, 9, -0x10000, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(move_selection(*snapshot, c.id, c.row, c.delta), c.expected) << c.id << ' ' << c.delta;
    }
    kernel.process_count = 0;
    kernel.processes.clear();
    take_snapshot(*snapshot);
    // An empty table gives 0 although there is no row 0, so the row count has to be checked before
    // the result is used as an index.
    EXPECT_EQ(move_selection(*snapshot, 9, 2, 1), 0u);
}

// The question and the result name the process by id and name, both taken from the record passed
// in.
TEST_F(TaskManager, EndingAProcessSaysWhatCameOfIt) {
    const abi::ProcessInfo target = process(12, "loop.bin", 1, 0);
    dided::Text text;
    format_end_question(target, text);
    EXPECT_STREQ(text.data(), "Surec 12 (loop.bin) sonlandirilsin mi?");
    struct {
        long result;
        const char* expected;
    } cases[] = {
        {0, "Surec 12 (loop.bin) sonlandirildi."},
        {abi::ERROR_NOT_PERMITTED, "Sonlandirilamadi: izin yok (yalnizca baslatan program veya masaustu)."},
        {abi::ERROR_NO_ENTRY, "Sonlandirilamadi: bulunamadi."},
        {-99, "Sonlandirilamadi: bilinmeyen hata."},
    };
    for (const auto& c : cases) {
        kernel.end_result = c.result;
        text.clear();
        // The kernel's code is returned unchanged and the text explains it; a code without a
        // wording of its own, like -99, gets the general message.
        EXPECT_EQ(end_process(target, text), c.result);
        EXPECT_STREQ(text.data(), c.expected);
    }
    EXPECT_EQ(kernel.ended, (std::vector<uint32_t>{12, 12, 12, 12}));
}

// The line is split at its first spaces into a path and optional arguments, and the part after the
// path's last '/' becomes the process name.
TEST_F(TaskManager, StartsATaskFromATypedLine) {
    struct {
        const char* line;
        long result;
        const char* spawned;  // empty: no call
        const char* text;
    } cases[] = {
        {"/tests/loop.bin", 7, "/tests/loop.bin|loop.bin", "Baslatildi: loop.bin (surec 7)"},
        {"  /apps/notepad.bin   /home/not.txt x", 9, "/apps/notepad.bin|notepad.bin|/home/not.txt x",
         "Baslatildi: notepad.bin (surec 9)"},
        {"/apps/yok.bin", abi::ERROR_NO_ENTRY, "/apps/yok.bin|yok.bin", "Baslatilamadi: bulunamadi."},
        {"apps/loop.bin", 0, "", "Baslatilamadi: /apps/... gibi tam bir yol yazin."},
        {"   ", 0, "", "Baslatilamadi: /apps/... gibi tam bir yol yazin."},
    };
    for (const auto& c : cases) {
        // Emptied for each case, so that the comparison below sees only the calls of this line.
        kernel.spawned.clear();
        kernel.spawn_result = c.result;
        dided::Text text;
        // Where no call is expected, the case's own result is unused: the line must be refused
        // before the kernel is asked.
        EXPECT_EQ(start_task(c.line, text), *c.spawned ? c.result : abi::ERROR_INVALID_ARGUMENT) << c.line;
        EXPECT_STREQ(text.data(), c.text) << c.line;
        EXPECT_EQ(kernel.spawned, *c.spawned ? std::vector<std::string>{c.spawned} : std::vector<std::string>{})
            << c.line;
    }
    dided::Text text;
    // A path of 128 characters, the '/' and 127 letters, is refused as well. The last case above
    // made no call, so the list is still empty when this starts.
    EXPECT_EQ(start_task(("/" + std::string(127, 'a')).c_str(), text), abi::ERROR_INVALID_ARGUMENT);
    EXPECT_TRUE(kernel.spawned.empty());
}

// Both the gap at 4 and the values on either side of the known states must give the word for
// unknown, so a plain range check would not be enough.
TEST(SystemText, ThreadStatesHaveNames) {
    struct {
        uint32_t state;
        const char* name;
    } cases[] = {{0, "Bilinmiyor"}, {1, "Hazir"}, {2, "Calisiyor"}, {3, "Uyuyor"},
                 {4, "Bilinmiyor"}, {5, "Girdi bekliyor"}, {6, "Bilinmiyor"}};
    for (const auto& c : cases) EXPECT_STREQ(system_text::thread_state_name(c.state), c.name) << c.state;
}

}  // namespace
