// Terminal attachment and the standard streams over the rings of the
// processes' spaces; the terminal interrupt ends a program and its
// descendants on the same terminal through the one process tear-down.
#include "task/terminal.h"

#include "abi/errors.h"
#include "abi/records.h"
#include "lib/kernel_log.h"
#include "task/address_space.h"
#include "task/process.h"
#include "task/thread.h"

namespace kernel {

namespace {

constexpr unsigned long MAX_INTERRUPT_TARGETS = 1024;

// Processes picked by a terminal interrupt (too large for a kernel stack).
unsigned long interrupt_targets[MAX_INTERRUPT_TARGETS];

// The calling thread's space, or null.
UserProcessSpace* current_space() { return find_process_space(thread_current_process_id()); }

// Ring bookkeeping: `count` bytes stored from `head` in a ring of `size`.
unsigned long ring_take(const char* ring, unsigned long size, unsigned long& head,
                        unsigned long& count, char* buffer, unsigned long length) {
    unsigned long taken = 0;
    while (taken < length && count > 0) {
        buffer[taken++] = ring[head];
        // The head wraps at the end of the ring: with a size of 512, head 511 is followed by 0.
        head = (head + 1) % size;
        --count;
    }
    return taken;
}

unsigned long ring_put(char* ring, unsigned long size, unsigned long head, unsigned long& count,
                       const char* buffer, unsigned long length) {
    unsigned long put = 0;
    // A full ring stops the copy, so unread bytes are not overwritten and the result may be
    // smaller than `length`.
    while (put < length && count < size) {
        // The write position is derived from head and count, so no tail is stored. With size 512,
        // head 510 and count 3 the byte goes to 513 % 512 = 1.
        ring[(head + count) % size] = buffer[put++];
        ++count;
    }
    return put;
}

bool in_list(const unsigned long* list, unsigned long count, unsigned long id) {
    for (unsigned long i = 0; i < count; ++i) {
        if (list[i] == id) return true;
    }
    return false;
}

}  // namespace

int user_mode_terminal_attach() {
    UserProcessSpace* space = current_space();
    if (!space) return ERROR_INVALID_ARGUMENT;
    space->is_terminal = true;
    // Its own id replaces the terminal it may have inherited. From then on the process counts as
    // its own terminal, which is why send and interrupt have to exclude the caller explicitly.
    space->terminal_id = space->process_id;
    return 0;
}

int user_mode_terminal_read(char* buffer, unsigned long length) {
    UserProcessSpace* space = current_space();
    if (!space || !space->is_terminal) return ERROR_BAD_HANDLE;
    return static_cast<int>(ring_take(space->output, TERMINAL_OUTPUT_BYTES, space->output_head,
                                      space->output_count, buffer, length));
}

int user_mode_terminal_send(unsigned long process_id, const char* buffer, unsigned long length) {
    UserProcessSpace* space = current_space();
    UserProcessSpace* target = find_process_space(process_id);
    if (!space || !space->is_terminal || !target || target->terminal_id != space->process_id || target == space)
        return ERROR_NOT_PERMITTED;
    if (length == 0) {
        // Bytes already in the ring stay readable, because user_mode_stream_read empties the ring
        // before it looks at this flag.
        target->input_closed = true;
        return 0;
    }
    if (target->input_closed) return ERROR_BROKEN_PIPE;
    // Checking the room first makes the send all or nothing. The subtraction cannot wrap, since
    // ring_put never lets the count pass the ring size. With 500 of 512 bytes held, 12 more fit
    // and 13 are refused.
    if (TERMINAL_INPUT_BYTES - target->input_count < length) return ERROR_TRY_AGAIN;
    ring_put(target->input, TERMINAL_INPUT_BYTES, target->input_head, target->input_count, buffer, length);
    return static_cast<int>(length);
}

int user_mode_terminal_interrupt(unsigned long process_id) {
    UserProcessSpace* target = find_process_space(process_id);
    if (!target) return ERROR_NO_ENTRY;
    UserProcessSpace* space = current_space();
    if (!space || !space->is_terminal || target == space || target->terminal_id != space->process_id ||
        target->is_terminal)
        return ERROR_NOT_PERMITTED;
    unsigned long caller_id = space->process_id;

    // The target and its descendants on this terminal, breadth first.
    unsigned long listed = 0;
    interrupt_targets[listed++] = process_id;
    // The list is also the work queue: `at` walks over it while the children found are appended
    // behind, until no entry is left to expand.
    for (unsigned long at = 0; at < listed; ++at) {
        abi::ProcessInfo info;
        for (unsigned long n = 0; listed < MAX_INTERRUPT_TARGETS && process_get_info(n, &info); ++n) {
            if (info.parent_id != interrupt_targets[at] || info.id == caller_id) continue;
            UserProcessSpace* child = find_process_space(info.id);
            // A process refused here is not queued, so its own children are not reached through
            // it. A nested terminal therefore keeps its programs.
            if (!child || child->is_terminal || child->terminal_id != caller_id) continue;
            // Without this check an id could be listed twice and torn down twice.
            if (in_list(interrupt_targets, listed, info.id)) continue;
            interrupt_targets[listed++] = info.id;
        }
    }

    // The most recently added first, the target last.
    while (listed > 0) process_tear_down(interrupt_targets[--listed]);
    // Ending the targets may have handed the focus to some other window's owner, so it is given to
    // the terminal only after the last tear-down.
    process_set_input_focus(caller_id);
    return 0;
}

int user_mode_stream_write(const char* buffer, unsigned long length) {
    UserProcessSpace* space = current_space();
    if (!space) return ERROR_BAD_HANDLE;
    if (space->terminal_id == 0) {
        for (unsigned long i = 0; i < length; ++i) lib::kernel_log_write_char(buffer[i]);
        return static_cast<int>(length);
    }
    UserProcessSpace* terminal = find_process_space(space->terminal_id);
    if (!terminal || !terminal->is_terminal) return ERROR_BROKEN_PIPE;
    unsigned long put = ring_put(terminal->output, TERMINAL_OUTPUT_BYTES, terminal->output_head,
                                 terminal->output_count, buffer, length);
    // A partly accepted write reports its count, and the caller sends the rest later. Only a write
    // that placed nothing gets the retry code; an empty write gives 0.
    if (put == 0 && length != 0) return ERROR_TRY_AGAIN;
    return static_cast<int>(put);
}

int user_mode_stream_read(char* buffer, unsigned long length) {
    UserProcessSpace* space = current_space();
    if (!space) return ERROR_BAD_HANDLE;
    // An empty request has to leave early, otherwise the zero bytes taken would be read below as
    // an empty ring.
    if (length == 0) return 0;
    unsigned long taken = ring_take(space->input, TERMINAL_INPUT_BYTES, space->input_head, space->input_count,
                                    buffer, length);
    if (taken > 0) return static_cast<int>(taken);
    // A terminal that has gone counts as end of input. Otherwise the reader would be told to try
    // again for bytes that nobody can send.
    if (space->input_closed || !find_process_space(space->terminal_id)) return 0;
    return ERROR_TRY_AGAIN;
}

bool user_mode_has_terminal() {
    UserProcessSpace* space = current_space();
    return space && space->terminal_id != 0;
}

unsigned long user_mode_terminal_owner(unsigned long process_id) {
    UserProcessSpace* space = find_process_space(process_id);
    if (!space) return 0;
    UserProcessSpace* terminal = find_process_space(space->terminal_id);
    // The stored id can outlive the terminal, so it is reported only while it still names a
    // terminal's space.
    return terminal && terminal->is_terminal ? space->terminal_id : 0;
}

}  // namespace kernel
