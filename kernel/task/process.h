// Processes in user mode: spawning a program file as a child process, the
// extra threads of a process and their stack slots, the end of a thread or
// of the calling process, and the one tear-down every ended process goes
// through (its window and open files go, its threads are marked dead, its
// address space with its heap is torn down). process_end offers that
// tear-down by process id, as for a fault.
#pragma once

namespace kernel {

struct UserProcessSpace;

// Spawns the program file at `path` as a child of the calling user process,
// started with the argument string `arguments` (null: none; at most
// abi::ARGUMENTS_MAX_LENGTH characters are kept); the new process id, or
// -22, -2, -21, -12 (see the call interface).
int user_mode_spawn_process(const char* path, const char* name, const char* arguments = nullptr);
// New thread of the calling process running entry(first_argument,
// second_argument) on its own 32 KiB stack slot; the thread index, -14 if
// entry or first_argument is not user memory (or no user task), -12 if no
// slot or memory.
int user_mode_create_thread(unsigned long entry, unsigned long first_argument,
                            unsigned long second_argument, const char* name);
// Ends the calling thread (the whole process for its main thread).
[[noreturn]] void user_mode_thread_exit();
// Ends the calling process: windows, files, other threads, address space.
// For the first process (on thread 0) it is the end of the user task.
[[noreturn]] void exit_current_process(int status);

// The space of the calling thread's process when that thread is a user
// thread of the running user task, else null.
UserProcessSpace* process_caller_space();
// The one tear-down of a process other than the caller's: its space is
// taken from its record, then process_finish (window, files, threads) and
// the space torn down (CR3 stays as it is). Nothing but process_finish when
// it has no space; nothing at all for id 0.
void process_tear_down(unsigned long process_id);
// Tears down every live process with a space except `keep_id`.
void process_end_all_but(unsigned long keep_id);
// Ends the live process `process_id` exactly as if its main thread had
// faulted: one log line "[Islem] <id> (<name>) sonlandirildi: durum
// <status>", then the tear-down. The calling process ends itself this way
// (the call does not return). False, with nothing done, for id 0, an id
// that names no live process, or the first process (on thread 0) asked by
// another process: its end is the end of the user task.
bool process_end(unsigned long process_id, int status);

}  // namespace kernel
