// Processes in user mode: spawning, extra threads, the end of a thread or a
// process, and the one tear-down of an ended process.
#include "task/process.h"

#include "abi/errors.h"
#include "lib/kprint.h"
#include "lib/mem.h"
#include "fs/zarud.h"
#include "memory/vmm.h"
#include "syscalls/graphics.h"
#include "task/address_space.h"
#include "task/ring3.h"
#include "task/thread.h"

namespace kernel {

namespace {

// Initial words of an extra thread's stack: return address 0 and the two
// arguments, ending 16 bytes below the slot's end.
constexpr unsigned long THREAD_FRAME_OFFSET = 0x7FE4;

unsigned char spawn_image[USER_CODE_MAX_SIZE];

// The one tear-down: the space is taken from the record before the record
// ends; CR3 ends as the kernel directory when the caller ends itself
// (`self`), else as it was.
void tear_down(unsigned long process_id, bool self) {
    if (process_id == 0) return;
    UserProcessSpace* space = find_process_space(process_id);
    process_finish(process_id);
    if (space) cleanup_process_space(space, self);
}

}  // namespace

int user_mode_spawn_process(const char* path, const char* name, const char* arguments) {
    if (!user_mode_is_active() || !thread_current_is_user() || !path || !name || !fs::zarud_is_mounted())
        return ERROR_INVALID_ARGUMENT;

    fs::ZarudEntry entry;
    memset(&entry, 0, sizeof entry);
    if (!fs::zarud_find(path, &entry)) return ERROR_NO_ENTRY;
    if (entry.type == fs::ZarudNodeType::Directory) return ERROR_IS_DIRECTORY;
    // From here on the file exists: why it cannot run goes into the log.
    auto refuse = [path](const char* why, int error) {
        _kprintf("[Surec] %s yuklenemedi: %s.\n", path, why);
        return error;
    };
    if (entry.size == 0) return refuse("dosya bos", ERROR_INVALID_ARGUMENT);
    if (entry.size > USER_CODE_MAX_SIZE) return refuse("program alanindan buyuk", ERROR_INVALID_ARGUMENT);

    uint32_t read = 0;
    if (!fs::zarud_read_file(entry.inode, spawn_image, USER_CODE_MAX_SIZE, &read) || read != entry.size)
        return refuse("dosya diskten okunamadi", ERROR_NO_ENTRY);

    UserProcessSpace* space = reserve_process_space();
    if (!space) return refuse("adres alani kalmadi", ERROR_NO_MEMORY);
    if (!load_flat_image(space, spawn_image, read)) {
        cleanup_process_space(space, false);
        return refuse("bellek yetersiz", ERROR_NO_MEMORY);
    }
    for (unsigned long i = 0; arguments && i < abi::ARGUMENTS_MAX_LENGTH && arguments[i]; ++i)
        space->arguments[i] = arguments[i];

    unsigned long parent_id = thread_current_process_id();
    unsigned long id = process_create(name, parent_id);
    if (id == 0) {
        cleanup_process_space(space, false);
        return refuse("surec tablosu buyutulemedi", ERROR_NO_MEMORY);
    }
    process_bind_space(id, space);
    UserProcessSpace* parent = find_process_space(parent_id);
    space->terminal_id = parent ? parent->terminal_id : 0;

    int thread = thread_create_user(USER_CODE_ADDRESS, USER_STACK_TOP, USER_STACK_ADDRESS, USER_STACK_PAGES,
                                    space->page_directory, id, name);
    if (thread < 0) {
        process_tear_down(id);
        return refuse("ana thread olusturulamadi", thread);
    }
    process_set_main_thread(id, static_cast<unsigned long>(thread));
    if (space->terminal_id == 0) process_set_input_focus(id);
    return static_cast<int>(id);
}

int user_mode_create_thread(unsigned long entry, unsigned long first_argument,
                            unsigned long second_argument, const char* name) {
    UserProcessSpace* space = process_caller_space();
    mem::Vmm& vmm = address_space_vmm();
    if (!space || !vmm.is_user_range(entry, 1, false) || !vmm.is_user_range(first_argument, 1, false))
        return ERROR_BAD_ADDRESS;

    unsigned long slot = 0;
    while (slot < USER_THREAD_STACK_COUNT && space->thread_stack_used[slot]) ++slot;
    if (slot == USER_THREAD_STACK_COUNT) return ERROR_NO_MEMORY;

    unsigned long base = thread_stack_base(slot);
    for (unsigned long page = 0; page < USER_THREAD_STACK_PAGES; ++page) {
        if (!map_user_page(space, base + page * USER_PAGE_BYTES, USER_PAGE_FLAGS, nullptr)) {
            unmap_thread_stack(space, slot, page);
            return ERROR_NO_MEMORY;
        }
    }

    unsigned long stack_pointer = base + THREAD_FRAME_OFFSET;
    {
        DirectoryScope scope(space->page_directory);
        auto* words = reinterpret_cast<volatile unsigned long*>(stack_pointer);
        words[0] = 0;
        words[1] = first_argument;
        words[2] = second_argument;
    }

    space->thread_stack_used[slot] = true;
    int thread = thread_create_user(entry, stack_pointer, base, USER_THREAD_STACK_PAGES, space->page_directory,
                                    space->process_id, name);
    if (thread < 0) {
        unmap_thread_stack(space, slot, USER_THREAD_STACK_PAGES);
        space->thread_stack_used[slot] = false;
    }
    return thread;
}

void user_mode_thread_exit() {
    unsigned long pid = thread_current_process_id();
    int self = thread_current_id();
    if (self >= 0 && process_main_thread_id(pid) == static_cast<unsigned long>(self)) exit_current_process(0);

    // A frame open while the thread ends would keep the kernel lock on this
    // processor for ever (thread_exit could not switch away).
    syscall_graphics_abandon_frame();
    UserProcessSpace* space = find_process_space(pid);
    unsigned long slot = thread_stack_slot(thread_current_user_stack_base());
    if (space && slot < USER_THREAD_STACK_COUNT && space->thread_stack_used[slot]) {
        unmap_thread_stack(space, slot, USER_THREAD_STACK_PAGES);
        space->thread_stack_used[slot] = false;
    }
    thread_exit();
}

void exit_current_process(int status) {
    // Thread 0 carries the first process: its end is the end of the user task.
    if (thread_current_id() == 0 && user_mode_is_active()) user_mode_end_task_in_place(status);
    tear_down(thread_current_process_id(), true);
    thread_exit();
}

UserProcessSpace* process_caller_space() {
    if (!user_mode_is_active() || !thread_current_is_user()) return nullptr;
    return find_process_space(thread_current_process_id());
}

void process_tear_down(unsigned long process_id) { tear_down(process_id, false); }

void process_end_all_but(unsigned long keep_id) {
    for (unsigned long id = process_other_with_space(keep_id); id != 0; id = process_other_with_space(keep_id))
        process_tear_down(id);
}

bool process_end(unsigned long process_id, int status) {
    const char* name = process_name(process_id);
    if (process_id == 0 || name == nullptr) return false;
    const bool self = process_id == thread_current_process_id();
    if (!self && process_main_thread_id(process_id) == 0) return false;
    _kprintf("[Islem] %u (%s) sonlandirildi: durum %d\n", process_id, name, status);
    if (self) exit_current_process(status);
    process_tear_down(process_id);
    return true;
}

}  // namespace kernel
