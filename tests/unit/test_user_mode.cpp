// User address spaces, flat images, the first program on thread 0, spawning
// from the file system, extra threads with their stack slots, exit and
// ring-3 faults.
#include "user_mode_fixture.h"

#include <string>

namespace {

using namespace user_mode_test;
using kernel::USER_CODE_ADDRESS;
using kernel::USER_STACK_ADDRESS;
using kernel::USER_THREAD_STACK_BASE;

// Directory pages lie side by side from here, one page per slot, so the space in slot i has its
// directory at AREA + i * PAGE. Several tests name a directory by that sum instead of asking the
// space.
constexpr unsigned long AREA = kernel::USER_DIRECTORY_AREA;

// The bytes run 1, 8, 15 and so on, modulo 256. Since 7 is odd, all 256 byte values occur before
// the pattern repeats, and the first byte is not 0, so a page that was only zeroed cannot pass for
// a loaded one.
std::vector<unsigned char> image_of(unsigned long size) {
    std::vector<unsigned char> image(size);
    for (unsigned long i = 0; i < size; ++i) image[i] = static_cast<unsigned char>(i * 7 + 1);
    return image;
}

bool directory_is_zero(unsigned long directory) { return all_zero(directory, PAGE); }

// Throws when the address has no entry, so a lookup of an unmapped page fails the test instead of
// giving frame 0.
unsigned long frame_of(unsigned long address) { return pages.at(address).frame; }

// ---- Address spaces and images ----

TEST_F(UserModeTest, SpacesTakeTheLowestFreeDirectorySlotUpTo1024) {
    std::vector<kernel::UserProcessSpace*> spaces;
    // Takes every slot without giving one back. Slot i must then get directory AREA + i * PAGE,
    // which pins both the order of the search and the address formula.
    for (unsigned long i = 0; i < kernel::PROCESS_DIRECTORY_SLOTS; ++i) {
        kernel::UserProcessSpace* space = kernel::reserve_process_space();
        ASSERT_NE(space, nullptr) << i;
        EXPECT_EQ(space->page_directory, AREA + i * PAGE);
        EXPECT_TRUE(space->in_use);
        spaces.push_back(space);
    }
    EXPECT_EQ(kernel::reserve_process_space(), nullptr);
    EXPECT_EQ(kernel::process_space_in_slot(7), spaces[7]);
    // The slot count itself is one past the last valid index and must give null, not a read behind
    // the table.
    EXPECT_EQ(kernel::process_space_in_slot(kernel::PROCESS_DIRECTORY_SLOTS), nullptr);
    // Slot 5 becomes the only hole in a full table, so the next reservation has to find it and can
    // land nowhere else.
    kernel::cleanup_process_space(spaces[5], false);
    kernel::UserProcessSpace* again = kernel::reserve_process_space();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->directory_slot, 5u);
}

TEST_F(UserModeTest, ReservingFailsWithoutKernelMemoryAndKeepsTheSlotFree) {
    // With no heap allocation allowed, the space record cannot be made. The later reservation must
    // still get slot 0, which shows that the failed attempt did not leave the slot marked as
    // taken.
    fake::set_allocations_left(0);
    EXPECT_EQ(kernel::reserve_process_space(), nullptr);
    fake::set_unlimited_heap();
    kernel::UserProcessSpace* space = kernel::reserve_process_space();
    ASSERT_NE(space, nullptr);
    EXPECT_EQ(space->directory_slot, 0u);
}

TEST_F(UserModeTest, ThePreparedDirectorySharesKernelSpaceAndMapsItself) {
    kernel::UserProcessSpace* space = kernel::reserve_process_space();
    ASSERT_NE(space, nullptr);
    kernel::prepare_user_page_directory(space);
    volatile unsigned long* entries = directory_page(space->page_directory);
    // Each of the first four entries maps 4 MiB directly. 0x83 is present, writable and large
    // page, without the user bit, so ring 3 cannot reach this memory. For i = 1 the entry is
    // 0x00400083, and together the four cover the first 16 MiB.
    for (unsigned long i = 0; i < 4; ++i) EXPECT_EQ(entries[i], (i << 22) | 0x83) << i;
    EXPECT_EQ(entries[4], 0u);
    EXPECT_EQ(entries[1022], 0u);
    // The last entry points back at the directory itself, present and writable for the kernel
    // only. Through it the processor shows the page tables of the current space as ordinary memory
    // at the top of the address range.
    EXPECT_EQ(entries[1023], space->page_directory | 3);
}

// One image size with its expected outcome. code_pages is the size rounded up to whole pages, so
// 4097 bytes give 2; it is not looked at when loads is false.
struct ImageCase {
    unsigned long size;
    bool loads;
    unsigned long code_pages;
};

class ImageSizes : public UserModeTest, public ::testing::WithParamInterface<ImageCase> {};

TEST_P(ImageSizes, ImagesOfOneByteTo256KiBLoad) {
    const ImageCase& c = GetParam();
    kernel::UserProcessSpace* space = kernel::reserve_process_space();
    ASSERT_NE(space, nullptr);
    // For size 0 the buffer still holds one byte, so data() is a real pointer and the refusal can
    // only come from the size.
    std::vector<unsigned char> image = image_of(c.size == 0 ? 1 : c.size);
    EXPECT_EQ(kernel::load_flat_image(space, image.data(), c.size), c.loads);
    EXPECT_EQ(fake::cr3(), reinterpret_cast<unsigned long>(kernel_directory));  // restored
    if (!c.loads) {
        // A bad size has to be refused before the first page is mapped, so there is nothing for
        // the caller to undo here.
        EXPECT_EQ(pages.size(), 0u);
        return;
    }
    unsigned long directory = space->page_directory;
    EXPECT_EQ(space->code_pages, c.code_pages);
    // The window of 0x40000 bytes is 64 pages, the largest image allowed. Counting over all of it
    // also catches pages mapped behind the end of a smaller image.
    EXPECT_EQ(mapped_pages(directory, USER_CODE_ADDRESS, 0x40000), c.code_pages);
    EXPECT_EQ(mapped_pages(directory, USER_STACK_ADDRESS, 0x20000), 32u);
    EXPECT_EQ(std::memcmp(reinterpret_cast<void*>(USER_CODE_ADDRESS), image.data(), c.size), 0);
    // The rest of the last code page must be zero. For 4097 bytes that is 2 * 4096 - 4097 = 4095
    // bytes; for a size that is a whole number of pages the range is empty.
    EXPECT_TRUE(all_zero(USER_CODE_ADDRESS + c.size, c.code_pages * PAGE - c.size));
    EXPECT_TRUE(all_zero(USER_STACK_ADDRESS, 0x20000));
    // is_user_range takes no directory argument, so the directory of the process has to be the
    // current one before its ranges are asked about.
    fake::set_cr3(directory);
    EXPECT_TRUE(paging.is_user_range(USER_CODE_ADDRESS, c.size, false));
    EXPECT_FALSE(paging.is_user_range(USER_CODE_ADDRESS, 1, true)) << "code is read-only";
    EXPECT_TRUE(paging.is_user_range(USER_STACK_ADDRESS, 0x20000, true));
    EXPECT_FALSE(is_mapped(USER_STACK_ADDRESS - PAGE)) << "guard page below the stack";
}

// The sizes sit on both sides of each limit: 4096 and 4097 around a page, 0x40000 and 0x40001
// around 256 KiB, and 1 and 0 around the smallest image.
INSTANTIATE_TEST_SUITE_P(Cases, ImageSizes,
                         ::testing::Values(ImageCase{1, true, 1}, ImageCase{4096, true, 1},
                                           ImageCase{4097, true, 2}, ImageCase{0x40000, true, 64},
                                           ImageCase{0x40001, false, 0}, ImageCase{0, false, 0}));

TEST_F(UserModeTest, TearDownFreesEveryFrameAndPageTableAndZeroesTheDirectory) {
    kernel::UserProcessSpace* space = kernel::reserve_process_space();
    ASSERT_NE(space, nullptr);
    // 10000 bytes need 3 code pages. With the 32 stack pages that makes 35 frames, and page tables
    // come on top, hence the check for more than 35 below.
    std::vector<unsigned char> image = image_of(10000);
    ASSERT_TRUE(kernel::load_flat_image(space, image.data(), image.size()));
    unsigned long directory = space->page_directory;
    fake::set_cr3(directory);
    // A second space that is reserved but has no image. It holds no counted frames, so the count
    // can still fall to 0 after the tear-down, and its slot must survive it.
    kernel::UserProcessSpace* other = kernel::reserve_process_space();
    ASSERT_NE(other, nullptr);
    EXPECT_GT(frames_in_use(), 35u);
    fake::set_cr3(reinterpret_cast<unsigned long>(kernel_directory));
    // The counter may have moved during the setup, so the checks below compare with this value and
    // not with 0.
    unsigned long rendezvous_before = rendezvous_count;

    kernel::cleanup_process_space(space, false);
    EXPECT_EQ(frames_in_use(), 0u);
    EXPECT_EQ(pages.size(), 0u);
    EXPECT_TRUE(directory_is_zero(directory));
    // Every page went inside one mapping batch: one remote TLB round in all.
    EXPECT_EQ(unmaps_outside_batch, 0u);
    EXPECT_EQ(batch_depth, 0u);
    // A round for each page would raise the counter by 35 or more. Exactly one shows that the
    // remote flush was put off until the whole batch was done.
    EXPECT_EQ(rendezvous_count, rendezvous_before + 1);
    EXPECT_EQ(rendezvous_depth, 0u);
    EXPECT_EQ(fake::cr3(), reinterpret_cast<unsigned long>(kernel_directory));
    EXPECT_EQ(spaces_reserved(), 1u);
    EXPECT_EQ(kernel::process_space_in_slot(1), other);
    EXPECT_EQ(kernel::process_space_in_slot(0), nullptr);
    // A space that is no longer in use is left alone.
    kernel::UserProcessSpace stale{};
    // The zeroed record has in_use false, so the call must return before it starts a rendezvous;
    // the counter stays where the real tear-down left it.
    kernel::cleanup_process_space(&stale, false);
    EXPECT_EQ(rendezvous_count, rendezvous_before + 1);
}

// Here the directory being torn down is the one in CR3, and the second argument is true. The
// processor must have left that directory by the end, because its page is zeroed and its slot can
// be given out again.
TEST_F(UserModeTest, TearDownOfTheCallersOwnSpaceEndsOnTheKernelDirectory) {
    kernel::UserProcessSpace* space = kernel::reserve_process_space();
    std::vector<unsigned char> image = image_of(100);
    ASSERT_TRUE(kernel::load_flat_image(space, image.data(), image.size()));
    fake::set_cr3(space->page_directory);
    kernel::cleanup_process_space(space, true);
    EXPECT_EQ(fake::cr3(), reinterpret_cast<unsigned long>(kernel_directory));
}

TEST_F(UserModeTest, ALoadThatRunsOutOfFramesFailsAndTheTearDownReturnsThemAll) {
    // An image of 0x3000 bytes needs 3 code pages, 32 stack pages and a page table. 0 frames stop
    // the load at its first request, 34 only among the last pages, so the tear-down meets spaces
    // filled to different degrees.
    for (unsigned long frames : {0ul, 1ul, 5ul, 34ul}) {
        kernel::UserProcessSpace* space = kernel::reserve_process_space();
        ASSERT_NE(space, nullptr);
        // The pool is cut only after the reservation, so it is the load that runs dry.
        pool = frames;
        std::vector<unsigned char> image = image_of(0x3000);
        EXPECT_FALSE(kernel::load_flat_image(space, image.data(), image.size())) << frames;
        kernel::cleanup_process_space(space, false);
        EXPECT_EQ(frames_in_use(), 0u) << frames;
        // Comparing the pool as well as the use count catches a frame that was dropped from the
        // count but not handed back, or handed back twice.
        EXPECT_EQ(pool, frames) << frames;
    }
}

TEST_F(UserModeTest, UnmappingAnUnmappedPageChangesNothing) {
    kernel::UserProcessSpace* space = kernel::reserve_process_space();
    unsigned long physical = 0;
    ASSERT_TRUE(kernel::map_user_page(space, 0x50000000, 6, &physical));
    EXPECT_EQ(frame_of(0x50000000), physical);
    unsigned long in_use = frames_in_use();
    // This neighbour lies in the same 4 MiB region, so its page table exists and only the page
    // entry is empty. Unmapping it must free neither the table nor the page next to it.
    kernel::unmap_user_page(space, 0x50001000);
    EXPECT_EQ(frames_in_use(), in_use);
    EXPECT_TRUE(is_mapped(0x50000000));
    kernel::unmap_user_page(space, 0x50000000);
    EXPECT_EQ(frames_in_use(), in_use - 1);  // the page table stays until tear-down
}

// ---- The first program ----

TEST_F(UserModeTest, InitializationSetsTheRing0StackAndTheCallInterface) {
    EXPECT_EQ(call_setups, 1u);
    ASSERT_FALSE(fake::kernel_stack_loads().empty());
    // The first stack loaded for entries from ring 3 is the top of the static interrupt stack. The
    // top is one past the array's end, as the size check below shows, because the stack grows
    // down.
    EXPECT_EQ(fake::kernel_stack_loads().front(), kernel::user_mode_kernel_stack_top());
    EXPECT_EQ(kernel::user_mode_kernel_stack_top() - reinterpret_cast<unsigned long>(kernel::ring0_interrupt_stack),
              kernel::RING0_INTERRUPT_STACK_SIZE);
    // Thread 0 was created afterwards with that stack as its ring-0 stack.
    EXPECT_EQ(thread_test::record(0).kernel_stack_top, thread_test::BOOT_STACK_TOP);
    // The call changes the record of the running thread, here thread 0, whose ring-0 stack was the
    // boot stack until now.
    kernel::thread_set_current_ring0_stack(kernel::user_mode_kernel_stack_top());
    EXPECT_EQ(thread_test::record(0).kernel_stack_top, kernel::user_mode_kernel_stack_top());
}

TEST_F(UserModeTest, TheDesktopRunsOnThreadZeroAndItsExitStatusComesBack) {
    unsigned long during_pid = 0;
    // The lambda takes the place of the ring-3 code: it runs at the point where the kernel enters
    // user mode, so its checks see the state a real program would start in.
    program = [&] {
        EXPECT_TRUE(kernel::user_mode_is_active());
        during_pid = kernel::thread_current_process_id();
        EXPECT_TRUE(kernel::thread_current_is_user());
        EXPECT_STREQ(thread_test::record(0).name, "Masaustu");
        EXPECT_EQ(kernel::process_input_focus(), during_pid);
        EXPECT_EQ(releases_of_processors, 1u);
        EXPECT_EQ(std::memcmp(reinterpret_cast<void*>(USER_CODE_ADDRESS), dided_user_desktop_start, 2), 0);
        // The frame looks like one made by int 0x80 at the first code address. That instruction is
        // two bytes long, so the saved eip is already two bytes further on.
        kernel::Registers frame = ring3_frame(0x80, USER_CODE_ADDRESS + 2);
        // The exit does not leave at once. It rewrites the interrupt frame so that the return from
        // the interrupt lands in the kernel's trampoline with the status in eax, on the kernel
        // code segment. Flags 0x002 hold only the bit that is always set, so interrupts are off
        // there.
        kernel::user_mode_exit(&frame, 5);
        EXPECT_EQ(frame.eax, 5u);
        EXPECT_EQ(frame.eip, reinterpret_cast<unsigned long>(&user_mode_exit_trampoline));
        EXPECT_EQ(frame.cs, 0x08u);
        EXPECT_EQ(frame.eflags, 0x002u);
        EXPECT_FALSE(kernel::user_mode_is_active());
    };
    EXPECT_EQ(kernel::user_mode_run_desktop(), 5);
    EXPECT_EQ(during_pid, 1u);
    ASSERT_EQ(enter_calls.size(), 1u);
    EXPECT_EQ(enter_calls[0].entry, 0x40000000u);
    // The stack pointer starts 16 bytes below the end of the stack area: 0x40061000 - 0x10.
    EXPECT_EQ(enter_calls[0].stack, 0x40060FF0u);
    // The desktop is the first to reserve a space, so it has slot 0 and the first directory of the
    // area.
    EXPECT_EQ(enter_calls[0].directory, AREA);
    EXPECT_EQ(call_resets, 2u);
    EXPECT_FALSE(kernel::user_mode_is_active());
    EXPECT_FALSE(kernel::thread_current_is_user());
    EXPECT_STREQ(thread_test::record(0).name, "Kernel ana");
    EXPECT_EQ(kernel::process_active_count(), 0u);
    EXPECT_EQ(spaces_reserved(), 0u);
    EXPECT_EQ(frames_in_use(), 0u);
    // The way back does not unwind through the calls made inside the program, so a lock taken
    // there would stay held. The depth has to be 0 again on processor 0.
    EXPECT_EQ(fake::lock_depth(0), 0u);
}

TEST_F(UserModeTest, TheDesktopsExitEndsEveryOtherProcessFirst) {
    program = [&] {
        unsigned long desktop = kernel::thread_current_process_id();
        unsigned long a = make_process(desktop, "a");
        // b is a child of a and only a grandchild of the desktop. The exit therefore has to end
        // the whole set of processes, not just the direct children.
        unsigned long b = make_process(a, "b");
        // AREA + PAGE is the directory in slot 1, taken by a as the first space after the
        // desktop's.
        int thread = kernel::thread_create_user(USER_CODE_ADDRESS, 1, 1, 1, AREA + PAGE, a, "a main");
        ASSERT_GE(thread, 2);
        kernel::Registers frame = ring3_frame(0x80, USER_CODE_ADDRESS);
        kernel::user_mode_exit(&frame, -7);
        EXPECT_EQ(space_of(a), nullptr);
        EXPECT_EQ(space_of(b), nullptr);
        EXPECT_EQ(spaces_reserved(), 1u);  // its own goes when the flow is back
        // The process count is already 0 while one space is still reserved: the desktop is
        // finished as a process, but the code is still running on its directory.
        EXPECT_EQ(kernel::process_active_count(), 0u);
        EXPECT_EQ(thread_test::record(thread).state, kernel::THREAD_DEAD);
    };
    EXPECT_EQ(kernel::user_mode_run_program(dided_user_desktop_start, 2), -7);
    EXPECT_EQ(spaces_reserved(), 0u);
}

TEST_F(UserModeTest, ThreadExitOfTheDesktopEndsTheUserTaskWithStatusZero) {
    program = [&] {
        kernel::user_mode_thread_exit();
        // Reached only if the exit comes back to its caller. The kernel must instead resume inside
        // user_mode_run_desktop, which then returns 0.
        ADD_FAILURE() << "thread exit returned";
    };
    EXPECT_EQ(kernel::user_mode_run_desktop(), 0);
    EXPECT_FALSE(kernel::user_mode_is_active());
    EXPECT_EQ(spaces_reserved(), 0u);
    EXPECT_EQ(fake::lock_depth(0), 0u);
}

TEST_F(UserModeTest, AFaultOfTheDesktopEndsTheUserTaskWithMinus128MinusTheVector) {
    program = [&] {
        // A page fault, vector 14, so the status is -128 - 14 = -142. As with a normal exit, the
        // handler only redirects the frame to the trampoline, and the run returns when the frame
        // is used.
        kernel::Registers frame = ring3_frame(14, 0x40000123);
        frame.err_code = 7;
        kernel::user_mode_handle_exception(&frame);
        EXPECT_EQ(frame.eip, reinterpret_cast<unsigned long>(&user_mode_exit_trampoline));
    };
    EXPECT_EQ(kernel::user_mode_run_desktop(), -142);
    char log[256];
    lib::kernel_log_snapshot(log, sizeof log);
    EXPECT_NE(std::string(log).find("[Ring3] Hata: vector=14 error=0x7 eip=0x40000123\n"), std::string::npos) << log;
}

TEST_F(UserModeTest, RunningAProgramIsRefusedForBadArgumentsAndWhileOneRuns) {
    std::vector<unsigned char> big = image_of(0x40001);
    EXPECT_EQ(kernel::user_mode_run_program(nullptr, 10), -22);
    EXPECT_EQ(kernel::user_mode_run_program(big.data(), 0), -22);
    EXPECT_EQ(kernel::user_mode_run_program(big.data(), big.size()), -22);
    int nested = 0;
    // The inner call has a valid pointer and size, so the only ground for -22 is that a program is
    // already running. The outer run must not notice, and user mode is entered once in all.
    program = [&] { nested = kernel::user_mode_run_program(big.data(), 16); };
    kernel::user_mode_run_program(big.data(), 16);
    EXPECT_EQ(nested, -22);
    EXPECT_EQ(enter_calls.size(), 1u);
    EXPECT_EQ(spaces_reserved(), 0u);
}

TEST_F(UserModeTest, RunningAProgramWithoutFramesGivesMinus12AndUndoesEverything) {
    // One code page would fit into 3 frames, but the 32 stack pages would not. The load therefore
    // fails halfway, and the space, the process and the frames all have to be given back.
    pool = 3;
    std::vector<unsigned char> image = image_of(100);
    EXPECT_EQ(kernel::user_mode_run_program(image.data(), image.size()), -12);
    EXPECT_EQ(pool, 3u);
    EXPECT_EQ(spaces_reserved(), 0u);
    EXPECT_EQ(kernel::process_active_count(), 0u);
    EXPECT_TRUE(enter_calls.empty());
}

// A plain TEST, so no user task has been started. Each EXPECT_DEATH runs its call in a child
// process, which keeps one panic from ending the other check. The null frame must reach the same
// message, so the frame may not be read before the task is checked.
TEST(UserModeDeath, AnExceptionWithoutAUserTaskIsAKernelPanic) {
    kernel::Registers frame{};
    EXPECT_DEATH(kernel::user_mode_handle_exception(&frame), "Unexpected exception from Ring 3");
    EXPECT_DEATH(kernel::user_mode_handle_exception(nullptr), "Unexpected exception from Ring 3");
}

// ---- Spawning ----

class SpawnTest : public UserModeTest {
protected:
    // Leaves a running user task as the caller and a small file tree, with one file for each way a
    // spawn can succeed or fail. Tests count the parent, so one process and one space are the
    // baseline, with no pages mapped.
    void SetUp() override {
        UserModeTest::SetUp();
        parent = start_user_task();
        add_file("/apps/ok", fs::ZarudNodeType::File, image_of(5000));
        add_file("/apps", fs::ZarudNodeType::Directory, {});
        add_file("/apps/empty", fs::ZarudNodeType::File, {});
        add_file("/apps/huge", fs::ZarudNodeType::File, image_of(0x40001));
        add_file("/apps/max", fs::ZarudNodeType::File, image_of(0x40000));
        add_file("/apps/short", fs::ZarudNodeType::File, image_of(100));
        // The node says 200 bytes but only 100 can be read, which gives a short read without a
        // read error.
        files["/apps/short"].claimed_size = 200;
    }
    void end(unsigned long pid) {
        kernel::process_tear_down(pid);
    }
    unsigned long parent = 0;
};

TEST_F(SpawnTest, AChildGetsTheNextIdAMainThreadAndTheFocus) {
    unsigned long expected = kernel::next_process_id;
    int id = kernel::user_mode_spawn_process("/apps/ok", "ok");
    ASSERT_EQ(id, static_cast<int>(expected));
    kernel::UserProcessSpace* space = space_of(id);
    ASSERT_NE(space, nullptr);
    EXPECT_EQ(space->terminal_id, 0u);
    // The parent belongs to no terminal, so the child gets terminal 0 and takes the input focus.
    // The next test covers the other case.
    EXPECT_EQ(kernel::process_input_focus(), static_cast<unsigned long>(id));
    unsigned long main = kernel::process_main_thread_id(id);
    ASSERT_NE(main, kernel::NO_THREAD);
    const kernel::Thread& thread = thread_test::record(main);
    EXPECT_EQ(thread.state, kernel::THREAD_READY);
    EXPECT_TRUE(thread.is_user);
    EXPECT_EQ(thread.process_id, static_cast<unsigned long>(id));
    EXPECT_EQ(thread.page_directory, space->page_directory);
    // The new thread has not run yet. Its saved frame is made up so that the first switch to it
    // starts at the first code byte with an empty stack.
    EXPECT_EQ(thread.saved_frame->eip, USER_CODE_ADDRESS);
    EXPECT_EQ(thread.saved_frame->useresp, kernel::USER_STACK_TOP);
    EXPECT_EQ(thread.user_stack_base, USER_STACK_ADDRESS);
    EXPECT_EQ(thread.user_stack_pages, 32u);
    EXPECT_STREQ(thread.name, "ok");
    abi::ProcessInfo info{};
    // Index 1 is the child, as the parent comes first.
    ASSERT_TRUE(kernel::process_get_info(1, &info));
    EXPECT_EQ(info.parent_id, parent);
    EXPECT_STREQ(info.name, "ok");

    end(id);
    int next = kernel::user_mode_spawn_process("/apps/max", "max");
    // The first child is gone and its places are free, yet the id moves on. An old id must not
    // come to mean a new process.
    EXPECT_EQ(next, id + 1);
    EXPECT_EQ(space_of(next)->code_pages, 64u);
}

TEST_F(SpawnTest, AChildOfATerminalProgramSharesItsTerminalAndLeavesTheFocus) {
    // The parent is made its own terminal by giving it its own id. The child inherits the id but
    // not the is_terminal flag, and the focus stays with the terminal, which goes on receiving the
    // keys.
    space_of(parent)->terminal_id = parent;
    space_of(parent)->is_terminal = true;
    kernel::process_set_input_focus(parent);
    int id = kernel::user_mode_spawn_process("/apps/ok", "ok");
    ASSERT_GT(id, 0);
    EXPECT_EQ(space_of(id)->terminal_id, parent);
    EXPECT_FALSE(space_of(id)->is_terminal);
    EXPECT_EQ(kernel::process_input_focus(), parent);
}

struct SpawnErrorCase {
    const char* what;
    const char* path;
    int result;
};

class SpawnErrors : public SpawnTest, public ::testing::WithParamInterface<SpawnErrorCase> {};

TEST_P(SpawnErrors, NothingIsLeftBehind) {
    // Remembered because a failed spawn must not use up an id either.
    unsigned long next_id = kernel::next_process_id;
    EXPECT_EQ(kernel::user_mode_spawn_process(GetParam().path, "x"), GetParam().result) << GetParam().what;
    EXPECT_EQ(kernel::next_process_id, next_id);
    // The one process and the one space that remain are the parent's.
    EXPECT_EQ(kernel::process_active_count(), 1u);
    EXPECT_EQ(pages.size(), 0u);
    EXPECT_EQ(spaces_reserved(), 1u);
}

// A file that ends early gives the same -2 as a missing one, while a size outside 1 to 0x40000
// bytes gives -22, as a null path does.
INSTANTIATE_TEST_SUITE_P(Cases, SpawnErrors,
                         ::testing::Values(SpawnErrorCase{"missing file", "/apps/none", -2},
                                           SpawnErrorCase{"directory", "/apps", -21},
                                           SpawnErrorCase{"empty file", "/apps/empty", -22},
                                           SpawnErrorCase{"larger than 256 KiB", "/apps/huge", -22},
                                           SpawnErrorCase{"short read", "/apps/short", -2},
                                           SpawnErrorCase{"null path", nullptr, -22}));

// Each condition is broken on its own and put right before the next, so every refusal has a single
// cause. The final count shows that none of the attempts left a process behind.
TEST_F(SpawnTest, SpawnNeedsAUserCallerAMountedDiskAndAReadableFile) {
    EXPECT_EQ(kernel::user_mode_spawn_process("/apps/ok", nullptr), -22);
    read_fails = true;
    EXPECT_EQ(kernel::user_mode_spawn_process("/apps/ok", "x"), -2);
    read_fails = false;
    mounted = false;
    EXPECT_EQ(kernel::user_mode_spawn_process("/apps/ok", "x"), -22);
    mounted = true;
    kernel::thread_set_current_kernel("Kernel ana");
    EXPECT_EQ(kernel::user_mode_spawn_process("/apps/ok", "x"), -22);
    become(parent);
    kernel::user_task_active = false;
    EXPECT_EQ(kernel::user_mode_spawn_process("/apps/ok", "x"), -22);
    EXPECT_EQ(kernel::process_active_count(), 1u);
}

TEST_F(SpawnTest, OutOfMemoryAtAnyStepGivesMinus12AndUndoesEverything) {
    // Out of frames while loading.
    pool = 10;
    // 5000 bytes need 2 code pages and 32 stack pages, far more than 10 frames, so the load stops
    // partway and must return what it took.
    EXPECT_EQ(kernel::user_mode_spawn_process("/apps/ok", "x"), -12);
    EXPECT_EQ(pool, 10u);
    pool = 1u << 20;
    // Out of kernel memory for the thread record (the process slot is reused).
    unsigned long scratch = kernel::process_create("scratch", parent);
    // The finished process leaves a slot whose memory can be used again, so the next spawn needs
    // no allocation for it. The single allocation allowed below then goes to the space record, and
    // the thread record is the one that fails.
    kernel::process_finish(scratch);
    fake::set_allocations_left(1);  // the space record only
    EXPECT_EQ(kernel::user_mode_spawn_process("/apps/ok", "x"), -12);
    fake::set_unlimited_heap();
    EXPECT_EQ(kernel::process_active_count(), 1u);
    EXPECT_EQ(spaces_reserved(), 1u);
    // This failure comes after the image has been loaded, so the code, stack and page table frames
    // had to be freed again.
    EXPECT_EQ(frames_in_use(), 0u);
    // Out of kernel memory for the space record.
    fake::set_allocations_left(0);
    EXPECT_EQ(kernel::user_mode_spawn_process("/apps/ok", "x"), -12);
    fake::set_unlimited_heap();
    EXPECT_EQ(kernel::process_active_count(), 1u);
}

// ---- Extra threads ----

class ThreadSlotTest : public UserModeTest {
protected:
    void SetUp() override {
        UserModeTest::SetUp();
        pid = start_user_task();
        space = space_of(pid);
        // user_mode_create_thread checks its pointers against the current directory, so the task's
        // own has to be in CR3. Just one page is mapped at the code address and one at 0x41000000;
        // the argument cases rely on the neighbours being absent.
        fake::set_cr3(space->page_directory);
        ASSERT_TRUE(kernel::map_user_page(space, USER_CODE_ADDRESS, 6, nullptr));
        ASSERT_TRUE(kernel::map_user_page(space, 0x41000000, 6, nullptr));
    }
    // The defaults are valid, so a test passes only the values it wants to vary.
    int create(unsigned long entry = USER_CODE_ADDRESS + 0x10, unsigned long first = 0x41000020,
               unsigned long second = 0xABCD, const char* name = "worker") {
        return kernel::user_mode_create_thread(entry, first, second, name);
    }
    unsigned long pid = 0;
    kernel::UserProcessSpace* space = nullptr;
};

TEST_F(ThreadSlotTest, AThreadStartsLikeACallWithReturnAddressZeroOnItsOwnSlot) {
    int first = create();
    ASSERT_GE(first, 2);
    int second = create(USER_CODE_ADDRESS, 0x41000000, 0, "");
    ASSERT_GT(second, first);
    // Slots are 0x8000 bytes apart and all 8 pages of a slot are mapped, so neighbouring stacks
    // touch. Slot 2 must still be unmapped after two threads.
    unsigned long base0 = USER_THREAD_STACK_BASE, base1 = USER_THREAD_STACK_BASE + 0x8000;
    EXPECT_EQ(mapped_pages(space->page_directory, base0, 0x8000), 8u);
    EXPECT_EQ(mapped_pages(space->page_directory, base1, 0x8000), 8u);
    EXPECT_FALSE(is_mapped(base1 + 0x8000));

    // The three words fill 0x7FE4 to 0x7FEF and leave 16 bytes free below the slot's end. The
    // entry function finds a return address and two arguments as after a normal call; returning
    // from it would jump to address 0. Reading them as unsigned long needs a 32-bit build.
    const auto* words = reinterpret_cast<const unsigned long*>(base0 + 0x7FE4);
    EXPECT_EQ(words[0], 0u);
    EXPECT_EQ(words[1], 0x41000020u);
    EXPECT_EQ(words[2], 0xABCDu);
    const kernel::Thread& thread = thread_test::record(first);
    EXPECT_EQ(thread.saved_frame->eip, USER_CODE_ADDRESS + 0x10);
    EXPECT_EQ(thread.saved_frame->useresp, base0 + 0x7FE4);
    EXPECT_EQ(thread.user_stack_base, base0);
    EXPECT_EQ(thread.user_stack_pages, 8u);
    EXPECT_EQ(thread.process_id, pid);
    EXPECT_EQ(thread.page_directory, space->page_directory);
    EXPECT_STREQ(thread.name, "worker");
    // An empty name is replaced by a default one.
    EXPECT_STREQ(thread_test::record(second).name, "Kullanici thread");
    abi::ThreadInfo info{};
    ASSERT_TRUE(kernel::thread_get_info(first, &info));
    // 10 pages are 40960 bytes, two pages more than the thread's 8 user stack pages.
    EXPECT_EQ(info.stack_bytes, 10u * 4096);
}

struct ThreadArgumentCase {
    const char* what;
    unsigned long entry, first;
};

class ThreadArguments : public ThreadSlotTest, public ::testing::WithParamInterface<ThreadArgumentCase> {};

TEST_P(ThreadArguments, EntryAndFirstArgumentMustBeUserMemory) {
    EXPECT_EQ(create(GetParam().entry, GetParam().first), -14) << GetParam().what;
    // The addresses are checked before a slot is claimed, so a refusal leaves neither the mark nor
    // any mapped page.
    EXPECT_FALSE(space->thread_stack_used[0]);
    EXPECT_EQ(mapped_pages(space->page_directory, USER_THREAD_STACK_BASE, 0x8000), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, ThreadArguments,
                         ::testing::Values(ThreadArgumentCase{"entry 0", 0, 0x41000000},
                                           ThreadArgumentCase{"unmapped entry", 0x40001000, 0x41000000},
                                           ThreadArgumentCase{"kernel entry", 0x00100000, 0x41000000},
                                           ThreadArgumentCase{"first argument 0", USER_CODE_ADDRESS, 0},
                                           ThreadArgumentCase{"kernel argument", USER_CODE_ADDRESS, 0x1000},
                                           ThreadArgumentCase{"unmapped argument", USER_CODE_ADDRESS, 0x42000000}));

TEST_F(ThreadSlotTest, NoFreeSlotOrNoMemoryGivesMinus12AndUnmapsTheSlot) {
    for (bool& used : space->thread_stack_used) used = true;
    // Only the last slot stays free. After it is taken, the next request finds none.
    space->thread_stack_used[498] = false;
    int last = create();
    ASSERT_GE(last, 2);
    EXPECT_EQ(thread_test::record(last).user_stack_base, USER_THREAD_STACK_BASE + 498 * 0x8000);
    // 499 slots of 0x8000 bytes take 0xF98000, so from 0x40062000 they end at 0x40FFA000. That is
    // 0x6000 short of 0x41000000, too little for another slot.
    EXPECT_EQ(USER_THREAD_STACK_BASE + 499 * 0x8000, 0x40FFA000u);
    EXPECT_EQ(create(), -12);

    // Only the marks are cleared; the stack mapped for slot 498 stays and is part of the count
    // taken next. The following threads go to slot 0.
    for (bool& used : space->thread_stack_used) used = false;
    unsigned long in_use = frames_in_use();
    // Slot 0 shares its 4 MiB region with the code page, so its page table already exists. The
    // frames go to stack pages alone: 5 of 8 fit, the sixth fails, and the count must return to
    // exactly its old value.
    pool = 5;
    EXPECT_EQ(create(), -12);
    EXPECT_EQ(frames_in_use(), in_use);
    pool = 1u << 20;
    // Now there are frames enough but no kernel memory for the thread. Both the slot's mark and
    // its pages have to be undone.
    fake::set_allocations_left(0);
    EXPECT_EQ(create(), -12);
    fake::set_unlimited_heap();
    EXPECT_FALSE(space->thread_stack_used[0]);
    EXPECT_EQ(mapped_pages(space->page_directory, USER_THREAD_STACK_BASE, 0x8000), 0u);
}

TEST_F(ThreadSlotTest, ThreadsNeedARunningUserTask) {
    kernel::user_task_active = false;
    EXPECT_EQ(create(), -14);
}

// Thread exit and faults of spawned processes end in thread_exit, which never
// returns: the checks run inside the yield of the dying thread and report on
// stderr, and the test process then halts for ever (exit status 86).
class ExitDeathTest : public ThreadSlotTest {
protected:
    // Makes the current thread (on processor 0) a fresh user thread of `pid`.
    void run_as(int thread) {
        // Switches the running thread by hand, without the scheduler. Thread 0 is set to ready so
        // that processor 0 does not appear to run two threads.
        kernel::current_threads[0] = static_cast<unsigned long>(thread);
        thread_test::record(thread).state = kernel::THREAD_RUNNING;
        kernel::threads[0]->state = kernel::THREAD_READY;
    }
};

TEST_F(ExitDeathTest, AnExtraThreadFreesOnlyItsOwnStackSlot) {
    int worker = create();
    int other = create();
    ASSERT_GT(other, worker);
    run_as(worker);
    // The hook is set before EXPECT_EXIT so that the child process inherits it. It runs once the
    // dying thread gives up the processor, when its cleanup is done.
    fake::set_yield_hook([&](kernel::Registers*) {
        std::fprintf(stderr, "state=%d slot0=%d pages0=%lu slot1=%d process=%d\n",
                     thread_test::record(worker).state, space->thread_stack_used[0],
                     mapped_pages(space->page_directory, USER_THREAD_STACK_BASE, 0x8000),
                     space->thread_stack_used[1], space_of(pid) != nullptr);
    });
    // Slot 0 has lost its mark and its 8 pages, while slot 1 and the process live on, because the
    // worker is not the main thread.
    EXPECT_EXIT(kernel::user_mode_thread_exit(), ::testing::ExitedWithCode(86),
                "state=4 slot0=0 pages0=0 slot1=1 process=1");
}

TEST_F(ExitDeathTest, TheMainThreadOfASpawnedProcessEndsTheWholeProcess) {
    unsigned long child = make_process(pid, "child");
    kernel::UserProcessSpace* child_space = space_of(child);
    int main = kernel::thread_create_user(USER_CODE_ADDRESS, 1, 1, 1, child_space->page_directory, child, "m");
    int helper = kernel::thread_create_user(USER_CODE_ADDRESS, 1, 1, 1, child_space->page_directory, child, "h");
    // This id decides what an exit means: for the main thread the whole process ends, for any
    // other just that thread.
    kernel::process_set_main_thread(child, main);
    run_as(main);
    fake::set_yield_hook([&](kernel::Registers*) {
        std::fprintf(stderr, "main=%d helper=%d space=%d live=%lu cr3=%s\n", thread_test::record(main).state,
                     thread_test::record(helper).state, space_of(child) != nullptr,
                     kernel::process_active_count(),
                     fake::cr3() == reinterpret_cast<unsigned long>(kernel_directory) ? "kernel" : "other");
    });
    // The helper dies with the main thread although it did not exit itself. The one live process
    // is the user task, and CR3 is on the kernel directory because the child's own has been freed.
    EXPECT_EXIT(kernel::user_mode_thread_exit(), ::testing::ExitedWithCode(86),
                "main=4 helper=4 space=0 live=1 cr3=kernel");
}

class FaultDeathTest : public ExitDeathTest, public ::testing::WithParamInterface<unsigned long> {};

TEST_P(FaultDeathTest, AFaultOfASpawnedMainThreadEndsItsProcessWithMinus128MinusTheVector) {
    unsigned long child = make_process(pid, "child");
    int main = kernel::thread_create_user(USER_CODE_ADDRESS, 1, 1, 1, space_of(child)->page_directory, child, "m");
    kernel::process_set_main_thread(child, main);
    run_as(main);
    fake::set_yield_hook([&](kernel::Registers*) {
        std::fprintf(stderr, "space=%d state=%d\n", space_of(child) != nullptr, thread_test::record(main).state);
    });
    kernel::Registers frame = ring3_frame(GetParam(), 0x40000042);
    // The checks print first; the kernel log follows when the processor halts.
    std::string log = "space=0 state=4(.|\n)*\\[Ring3\\] Hata: vector=" + std::to_string(GetParam()) +
                      " error=0x0 eip=0x40000042";
    // The middle of the pattern accepts any output, line breaks included, between the line from
    // the hook and the kernel log.
    EXPECT_EXIT(kernel::user_mode_handle_exception(&frame), ::testing::ExitedWithCode(86), log);
}

// Divide error, invalid opcode, general protection fault and page fault.
INSTANTIATE_TEST_SUITE_P(Cases, FaultDeathTest,
                         ::testing::Values(0ul, 6ul, 13ul, 14ul));

TEST_F(ExitDeathTest, AFaultOfAnExtraThreadEndsOnlyThatThread) {
    int worker = create();
    run_as(worker);
    fake::set_yield_hook([&](kernel::Registers*) {
        std::fprintf(stderr, "worker=%d slot0=%d process=%d\n", thread_test::record(worker).state,
                     space->thread_stack_used[0], space_of(pid) != nullptr);
    });
    // A page fault with eip 0 is what a thread gets when its entry function returns, since its
    // return address is 0. It must cost the process only that thread.
    kernel::Registers frame = ring3_frame(14, 0);
    EXPECT_EXIT(kernel::user_mode_handle_exception(&frame), ::testing::ExitedWithCode(86),
                "worker=4 slot0=0 process=1");
}

}  // namespace

// ---- Ending a process by id ----

namespace {

// The buffer is static to keep the whole log off the stack, and has one byte more than the log for
// the terminator. The returned string is a copy, so an earlier result survives the next call.
std::string kernel_log_text() {
    static char log[lib::KERNEL_LOG_CAPACITY + 1];
    lib::kernel_log_snapshot(log, sizeof log);
    return log;
}

TEST_F(SpawnTest, EndingAProcessByIdTearsItDownAsAFaultWouldAndLogsOneLine) {
    // Taken before the spawn, so the comparison at the end covers the child's image, its stacks
    // and its page tables.
    const unsigned long frames_before = frames_in_use();
    const int child = kernel::user_mode_spawn_process("/apps/ok", "ok");
    ASSERT_GT(child, 0);
    const unsigned long pid = static_cast<unsigned long>(child);
    // A second thread of the child, made as the child makes it.
    become(pid);
    const unsigned long directory = fake::cr3();
    // The thread call checks addresses in the current directory, so the child's is put in for this
    // one call. The code address also serves as first argument because it is known to be mapped.
    fake::set_cr3(space_of(pid)->page_directory);
    const int extra = kernel::user_mode_create_thread(USER_CODE_ADDRESS, USER_CODE_ADDRESS, 0, "extra");
    fake::set_cr3(directory);
    become(parent);
    ASSERT_GE(extra, 0);
    const unsigned long main = kernel::process_main_thread_id(pid);
    // Drops what the spawn recorded, so the list below holds only the calls made by the ending.
    fake::clear_process_side_calls();

    EXPECT_TRUE(kernel::process_end(pid, -9));

    const std::string line = "[Islem] " + std::to_string(pid) + " (ok) sonlandirildi: durum -9\n";
    const std::string log = kernel_log_text();
    EXPECT_NE(log.find(line), std::string::npos) << log;
    // The first and the last match are at the same place, so the line was logged once.
    EXPECT_EQ(log.find(line), log.rfind(line)) << "one line";
    // Its window and files, its threads, its space with stacks and heap.
    EXPECT_EQ(fake::process_side_calls(),
              (std::vector<std::string>{"remove " + std::to_string(pid), "files " + std::to_string(pid)}));
    EXPECT_EQ(thread_test::record(main).state, kernel::THREAD_DEAD);
    EXPECT_EQ(thread_test::record(static_cast<unsigned long>(extra)).state, kernel::THREAD_DEAD);
    EXPECT_EQ(space_of(pid), nullptr);
    EXPECT_EQ(spaces_reserved(), 1u);
    EXPECT_EQ(frames_in_use(), frames_before);
    EXPECT_EQ(kernel::process_active_count(), 1u);
    EXPECT_EQ(rendezvous_depth, 0u);
    // A second end finds nothing.
    EXPECT_FALSE(kernel::process_end(pid, -9));
}

TEST_F(SpawnTest, EndingIsRefusedForNoProcessAndForTheFirstProcessAskedByAnother) {
    const int child = kernel::user_mode_spawn_process("/apps/ok", "ok");
    ASSERT_GT(child, 0);
    const std::string log_before = kernel_log_text();
    EXPECT_FALSE(kernel::process_end(0, -9));
    EXPECT_FALSE(kernel::process_end(999, -9));
    become(static_cast<unsigned long>(child));
    // The same call is refused for the child but works when the first process ends itself, as the
    // last test shows.
    EXPECT_FALSE(kernel::process_end(parent, -9)) << "the first process runs on thread 0";
    become(parent);
    EXPECT_EQ(kernel::process_active_count(), 2u);
    EXPECT_NE(space_of(parent), nullptr);
    EXPECT_NE(space_of(static_cast<unsigned long>(child)), nullptr);
    // A refused request must not write to the log either.
    EXPECT_EQ(kernel_log_text(), log_before);
}

TEST_F(UserModeTest, TheFirstProcessEndingItselfByIdEndsTheUserTaskWithThatStatus) {
    unsigned long own = 0;
    program = [&] {
        // Kept outside the lambda because the id is needed for the log check after the process has
        // gone.
        own = kernel::thread_current_process_id();
        // Ending itself by id takes the same way out as an exit: control goes back into
        // user_mode_run_desktop, which returns -3, and the line after this call is not reached.
        kernel::process_end(own, -3);
        ADD_FAILURE() << "ending itself returned";
    };
    EXPECT_EQ(kernel::user_mode_run_desktop(), -3);
    EXPECT_NE(kernel_log_text().find("[Islem] " + std::to_string(own) + " (Masaustu) sonlandirildi: durum -3\n"),
              std::string::npos);
    EXPECT_FALSE(kernel::user_mode_is_active());
    EXPECT_EQ(spaces_reserved(), 0u);
    EXPECT_EQ(frames_in_use(), 0u);
    EXPECT_EQ(fake::lock_depth(0), 0u);
}

}  // namespace
