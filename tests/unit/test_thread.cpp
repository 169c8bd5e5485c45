// Thread and process tables: growth, slot reuse, naming and the information
// records handed to user programs.
#include "thread_fixture.h"

#include <string>
#include <vector>

namespace {

using namespace thread_test;
using kernel::ProcessTable;
using kernel::Thread;
using kernel::ThreadTable;

// Stops at the first byte that differs. Comparing raw bytes covers padding and the memory behind a
// record as well as the named fields; a size of 0 gives true.
bool all_bytes(const void* data, unsigned long size, unsigned char value) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (unsigned long i = 0; i < size; ++i) {
        if (bytes[i] != value) return false;
    }
    return true;
}

void body(void*) {}

TEST_F(ThreadTest, FirstSlotGivesCapacityEightAndAZeroFilledRecordWithItsStack) {
    ThreadTable table;
    // Index 0 is past the empty table's capacity, so the pointer array is allocated first and then
    // the record. The count becomes the index plus one.
    ASSERT_TRUE(table.ensure_slot(0));
    EXPECT_EQ(table.capacity, 8u);
    EXPECT_EQ(table.count, 1u);
    ASSERT_TRUE(table.has(0));
    // Slot 1 lies within the capacity of 8 but has no record, so has() must answer by the record
    // and not by the room in the array.
    EXPECT_FALSE(table.has(1));
    // The heap hands out 0xCD-filled blocks: the fields and the kernel stack
    // behind them must have been cleared.
    EXPECT_TRUE(all_bytes(table[0], sizeof(Thread) + kernel::STACK_SIZE, 0));
    for (unsigned long i = 1; i < table.capacity; ++i) EXPECT_EQ(table.items[i], nullptr);
}

TEST_F(ThreadTest, GrowingToSixteenKeepsEveryRecordInPlace) {
    ThreadTable table;
    // Record addresses taken before the growth. Growing may move the pointer array, but a Thread
    // pointer obtained earlier has to stay valid.
    Thread* before[8];
    for (unsigned long i = 0; i < 8; ++i) {
        ASSERT_TRUE(table.ensure_slot(i));
        before[i] = table[i];
    }
    Thread** old_items = table.items;
    unsigned long blocks = fake::live_allocations();
    // Index 8 is the first that does not fit a capacity of 8, so this call doubles the array to 16
    // and then adds the record.
    ASSERT_TRUE(table.ensure_slot(8));
    EXPECT_EQ(table.capacity, 16u);
    EXPECT_EQ(table.count, 9u);
    EXPECT_NE(table.items, old_items);
    for (unsigned long i = 0; i < 8; ++i) EXPECT_EQ(table[i], before[i]) << "slot " << i;
    // New array and one new record; the old array went back to the heap.
    EXPECT_EQ(fake::live_allocations(), blocks + 1);
    // Ensuring an existing slot again changes nothing.
    ASSERT_TRUE(table.ensure_slot(3));
    EXPECT_EQ(table[3], before[3]);
    EXPECT_EQ(table.count, 9u);
}

TEST_F(ThreadTest, AFarIndexDoublesPastItAndLeavesTheGapUnused) {
    ProcessTable table;
    // The capacity must exceed the index: 8 and 16 are too small for 20, 32 is enough. The count
    // is 21, the highest used index plus one, although slots 0 to 19 hold no record.
    ASSERT_TRUE(table.ensure_slot(20));
    EXPECT_EQ(table.capacity, 32u);
    EXPECT_EQ(table.count, 21u);
    EXPECT_TRUE(table.has(20));
    EXPECT_FALSE(table.has(3));
    EXPECT_TRUE(all_bytes(table[20], sizeof(kernel::Process), 0));
}

TEST_F(ThreadTest, ImpossibleOrUnaffordableSlotsLeaveTheTableUnchanged) {
    struct Case {
        unsigned long index;
        const char* why;
    };
    const Case cases[] = {
        {0xFFFFFFFF, "the no-thread index"},
        {0x40000000, "capacity would double past 0x1FFFFFFF"},
        {0x20000000, "capacity must exceed the index"},
        {0x1FFFFFFF, "a 2 GiB pointer array cannot be allocated"},
    };
    ThreadTable table;
    // Gives a known state to compare with: capacity 8 and count 3, which a refused call must leave
    // alone.
    ASSERT_TRUE(table.ensure_slot(2));
    Thread** items = table.items;
    for (const Case& c : cases) {
        // Sampled before the call, so a block that a refused request allocated and did not give
        // back would show as a difference.
        unsigned long blocks = fake::live_allocations();
        EXPECT_FALSE(table.ensure_slot(c.index)) << c.why;
        EXPECT_EQ(table.items, items) << c.why;
        EXPECT_EQ(table.capacity, 8u) << c.why;
        EXPECT_EQ(table.count, 3u) << c.why;
        EXPECT_EQ(fake::live_allocations(), blocks) << c.why;
    }
}

TEST_F(ThreadTest, HeapExhaustionFailsGrowthOrRecordAllocation) {
    ThreadTable table;
    // Index 7 is the last one that fits a capacity of 8, so the next slot needs a larger array
    // before its record.
    ASSERT_TRUE(table.ensure_slot(7));
    Thread** items = table.items;

    fake::set_allocations_left(0);  // the larger array cannot be had
    EXPECT_FALSE(table.ensure_slot(8));
    EXPECT_EQ(table.items, items);
    EXPECT_EQ(table.capacity, 8u);
    EXPECT_EQ(table.count, 8u);

    fake::set_allocations_left(1);  // the array can, the record cannot
    EXPECT_FALSE(table.ensure_slot(8));
    // The array has grown and stays grown although the record failed. The count remains 8, so slot
    // 8 does not look used.
    EXPECT_EQ(table.capacity, 16u);
    EXPECT_EQ(table.count, 8u);
    EXPECT_FALSE(table.has(8));

    fake::set_unlimited_heap();
    // The retry finds room for 16 pointers and needs just the record, after which the count moves
    // to 9.
    EXPECT_TRUE(table.ensure_slot(8));
    EXPECT_EQ(table.count, 9u);
}

TEST_F(ThreadTest, NamesKeepTwentyThreeCharactersAndDefaultByKind) {
    struct Case {
        const char* name;
        bool is_user;
        const char* stored;
    };
    // The first name has exactly 23 characters and fits; the second has 30 and is cut after the
    // 'w'. Null and the empty string are both replaced by the default.
    const Case cases[] = {
        {"abcdefghijklmnopqrstuvw", false, "abcdefghijklmnopqrstuvw"},
        {"abcdefghijklmnopqrstuvwxyz0123", true, "abcdefghijklmnopqrstuvw"},
        {"Masaustu", true, "Masaustu"},
        {"", true, "Kullanici thread"},
        {"", false, "Kernel thread"},
        {nullptr, true, "Kullanici thread"},
        {nullptr, false, "Kernel thread"},
    };
    for (const Case& c : cases) {
        Thread thread{};
        // The filler makes a missing terminator visible: the comparison would run on into the X
        // characters.
        std::memset(thread.name, 'X', sizeof thread.name);
        // Has to be set before set_name, which picks the default name by this flag.
        thread.is_user = c.is_user;
        kernel::set_name(thread, c.name);
        EXPECT_STREQ(thread.name, c.stored) << (c.name ? c.name : "(null)");
    }
}

TEST_F(ThreadTest, SlotAvailabilityByState) {
    start();
    int k = kernel::thread_create(body, nullptr);
    // start() has already taken slots 0 and 1, so the first thread created here lands in slot 2.
    ASSERT_EQ(k, 2);
    const struct {
        unsigned char state;
        bool available;
    } cases[] = {
        {kernel::THREAD_FREE, true},         {kernel::THREAD_READY, false},
        {kernel::THREAD_RUNNING, false},     {kernel::THREAD_SLEEPING, false},
        {kernel::THREAD_DEAD, true},         {kernel::THREAD_WAITING_INPUT, false},
    };
    for (const auto& c : cases) {
        record(2).state = c.state;
        EXPECT_EQ(kernel::slot_available(2), c.available) << int(c.state);
    }
    EXPECT_TRUE(kernel::slot_available(3));  // never used
    // An index far beyond the table counts as available too, so the check must not read the array
    // there.
    EXPECT_TRUE(kernel::slot_available(500));
}

TEST_F(ThreadTest, DeadThreadStillCurrentElsewhereKeepsItsSlotUntilSwitchedAway) {
    start();
    fake::set_current_cpu(1);
    ASSERT_TRUE(kernel::thread_attach_cpu(0x00200000));  // processor 1's idle thread: slot 2
    int k = kernel::thread_create(body, nullptr);
    ASSERT_EQ(k, 3);
    // Processor 1's idle loop is preempted and picks the new thread.
    kernel::Registers idle = kernel_frame(0x1234);
    kernel::thread_schedule(&idle, true);
    ASSERT_EQ(kernel::current_threads[1], 3u);

    record(3).state = kernel::THREAD_DEAD;  // ended, but processor 1 still runs on its stack
    fake::set_current_cpu(0);
    // Being dead is not enough while a processor still has the thread as its current one: a new
    // thread in this slot would overwrite the stack in use. Creation therefore passes over slot 3
    // and takes slot 4.
    EXPECT_FALSE(kernel::slot_available(3));
    int other = kernel::thread_create(body, nullptr);
    EXPECT_EQ(other, 4);

    // Processor 1 yields away from the dead thread.
    fake::set_current_cpu(1);
    kernel::Registers dying = kernel_frame(0x5678);
    kernel::thread_schedule(&dying, false);
    EXPECT_EQ(kernel::current_threads[1], 4u);
    // Switching away must not put the dead thread back among the ready ones. From here on no
    // processor has slot 3 as its current thread, so it can be reused.
    EXPECT_EQ(record(3).state, kernel::THREAD_DEAD);

    fake::set_current_cpu(0);
    EXPECT_TRUE(kernel::slot_available(3));
    EXPECT_EQ(kernel::thread_create(body, nullptr), 3);
}

TEST_F(ThreadTest, ThreadInfoDescribesLiveThreads) {
    start();
    // The stack runs from 0x401E0000 to 0x40200000, which is 0x20000 bytes or the 32 pages passed;
    // 7 is the process id.
    int user = kernel::thread_create_user(0x40000000, 0x40200000, 0x401E0000, 32, 0x00300000, 7,
                                          "Masaustu");
    ASSERT_EQ(user, 2);
    record(2).run_ticks = 41;
    fake::set_current_cpu(3);
    ASSERT_TRUE(kernel::thread_attach_cpu(0x00210000));  // slot 3, running on processor 3
    fake::set_current_cpu(0);

    abi::ThreadInfo info;
    // The filler exposes a field that thread_get_info leaves unwritten.
    std::memset(&info, 0xEE, sizeof info);
    ASSERT_TRUE(kernel::thread_get_info(2, &info));
    EXPECT_EQ(info.id, 2u);
    EXPECT_EQ(info.process_id, 7u);
    EXPECT_EQ(info.state, 1u);
    EXPECT_EQ(info.flags, abi::THREAD_INFO_USER);
    EXPECT_EQ(info.run_ticks, 41u);
    // The 32 user stack pages plus the 8192-byte kernel stack, which is 2 more pages. A kernel
    // thread, such as slot 0 below, reports the 8192 bytes alone.
    EXPECT_EQ(info.stack_bytes, 34u * 4096);
    // This value says that no processor is running the thread.
    EXPECT_EQ(info.cpu, 0xFFFFFFFFu);
    EXPECT_EQ(0, std::memcmp(info.name, record(2).name, sizeof info.name));

    ASSERT_TRUE(kernel::thread_get_info(0, &info));
    EXPECT_EQ(info.state, 2u);
    EXPECT_EQ(info.flags, 0u);
    EXPECT_EQ(info.stack_bytes, 8192u);
    EXPECT_EQ(info.cpu, 0u);
    EXPECT_STREQ(info.name, "Kernel ana");

    ASSERT_TRUE(kernel::thread_get_info(3, &info));
    EXPECT_EQ(info.flags, abi::THREAD_INFO_IDLE);
    EXPECT_EQ(info.state, 2u);
    EXPECT_EQ(info.cpu, 3u);
    EXPECT_STREQ(info.name, "Bos bekleme");

    EXPECT_EQ(kernel::thread_active_count(), 4u);
    EXPECT_EQ(kernel::thread_slot_count(), 4u);
    record(2).state = kernel::THREAD_DEAD;
    EXPECT_FALSE(kernel::thread_get_info(2, &info));
    EXPECT_EQ(kernel::thread_active_count(), 3u);
    // A dead thread drops out of the active count but its slot stays in the table, so a caller
    // walking the slots must expect thread_get_info to fail for some.
    EXPECT_EQ(kernel::thread_slot_count(), 4u);
    EXPECT_FALSE(kernel::thread_get_info(4, &info));
    EXPECT_FALSE(kernel::thread_get_info(0, nullptr));
}

// Puts a process record into process slot `slot`.
void add_process(unsigned long slot, unsigned long id, unsigned long parent, bool active,
                 const char* name) {
    ASSERT_TRUE(kernel::processes.ensure_slot(slot));
    kernel::Process& p = *kernel::processes[slot];
    p.id = id;
    p.parent_id = parent;
    p.main_thread = kernel::NO_THREAD;
    p.active = active;
    // Copies at most one byte less than the field holds, so the terminator comes from the record
    // having been zero-filled.
    std::strncpy(p.name, name, sizeof p.name - 1);
}

TEST_F(ThreadTest, ProcessInfoCountsLiveProcessesAndTheirLiveThreads) {
    start();
    // Ids differ from slot numbers, for example id 5 in slot 1, so mixing the two up gives a wrong
    // result.
    add_process(0, 1, 0, false, "bitti");
    add_process(1, 5, 1, true, "Dosyalar");
    add_process(2, 6, 1, false, "kapandi");
    add_process(3, 9, 5, true, "Hesap");
    kernel::processes[1]->main_thread = 2;
    const struct {
        unsigned long process;
        unsigned char state;
        unsigned long ticks;
    } members[] = {
        {5, kernel::THREAD_READY, 10},   {5, kernel::THREAD_SLEEPING, 5},
        {5, kernel::THREAD_DEAD, 1000},  {9, kernel::THREAD_WAITING_INPUT, 3},
        {6, kernel::THREAD_READY, 2000},
    };
    std::vector<int> indices;
    for (const auto& t : members) {
        indices.push_back(kernel::thread_create_user(0x40000000, 0x40200000, 0x401E0000, 32,
                                                     0x00300000, t.process, nullptr));
        ASSERT_GE(indices.back(), 2);
    }
    // States are set after the last creation. A thread marked dead earlier would free its slot,
    // and the next creation could take it.
    for (unsigned long i = 0; i < indices.size(); ++i) {
        record(indices[i]).state = members[i].state;
        record(indices[i]).run_ticks = members[i].ticks;
    }
    EXPECT_EQ(kernel::process_active_count(), 2u);

    abi::ProcessInfo info;
    ASSERT_TRUE(kernel::process_get_info(0, &info));  // slot 0 is inactive: slot 1 is reported
    EXPECT_EQ(info.id, 5u);
    EXPECT_EQ(info.parent_id, 1u);
    EXPECT_EQ(info.main_thread, 2u);
    EXPECT_EQ(info.thread_count, 2u);
    // The ready and sleeping threads give 10 + 5; the dead thread's 1000 ticks are left out, as it
    // is from the thread count.
    EXPECT_EQ(info.run_ticks, 15u);
    EXPECT_STREQ(info.name, "Dosyalar");

    ASSERT_TRUE(kernel::process_get_info(1, &info));
    EXPECT_EQ(info.id, 9u);
    EXPECT_EQ(info.main_thread, 0xFFFFFFFFu);
    EXPECT_EQ(info.thread_count, 1u);
    EXPECT_EQ(info.run_ticks, 3u);

    // The index counts active processes: 0 is slot 1, 1 is slot 3, and 2 is past the end. The
    // inactive process 6 is not listed even though it has a ready thread.
    EXPECT_FALSE(kernel::process_get_info(2, &info));
    EXPECT_FALSE(kernel::process_get_info(0, nullptr));
}

}  // namespace

namespace {

using thread_test::ThreadTest;

// The table's entry points ask for the kernel lock (the real check panics
// without it once the other processors run; kernel/smp's tests show that).
TEST_F(ThreadTest, TheTableEntryPointsCheckForTheKernelLock) {
    start();
    fake::set_lock_depth(0, 1);
    const unsigned long before = fake::lock_checks_made().size();
    ASSERT_GE(kernel::thread_create([](void*) {}, nullptr), 0);
    ASSERT_GE(kernel::thread_create_user(0x40000000, 0x40001000, 0x40000000, 1, 0x1000, 5, "u"), 0);
    kernel::Registers frame = thread_test::kernel_frame(0x1234);
    kernel::thread_schedule(&frame, false);
    const unsigned long pid = kernel::process_create("p", 0);
    kernel::process_finish(pid);
    const std::vector<fake::LockCheck>& checks = fake::lock_checks_made();
    ASSERT_EQ(checks.size() - before, 5u);
    for (unsigned long i = before; i < checks.size(); ++i) {
        EXPECT_EQ(checks[i].where, "Threads: kernel lock not held");
        EXPECT_TRUE(checks[i].owned);
    }
}

}  // namespace
