// The console's public routines: construction, the pumps, the key handler
// and the painting entry points, each holding the Shell's spin lock for its
// whole duration while it calls the unlocked parts (output, history,
// commands, view).
#include "abi/keys.h"
#include "console/shell.h"

#include "console/commands.h"
#include "console/history.h"
#include "console/output.h"
#include "console/view.h"
#include "runtime/memory.h"
#include "runtime/process.h"
#include "runtime/syscalls.h"

namespace console {

namespace {

// Bounds one pump to 8 x 512 = 4096 bytes, so a long log cannot keep the lock held; what is left
// waits for the next call.
constexpr uint32_t LOG_READS = 8;
constexpr uint32_t CHILD_READS = 16;
constexpr uint32_t READ_CHUNK = 512;
constexpr long NO_SUCH_PROCESS = abi::ERROR_NO_ENTRY;

// Holds the lock for its scope: test-and-set by atomic exchange, yielding
// (call 21) while another holder has it.
class Locked {
public:
    // Not re-entrant: a routine that already holds the lock and calls another public one
    // (print_line from shell_key, say) would yield forever. That is why the code here calls
    // output_line and its siblings. The acquire exchange pairs with the release store in the
    // destructor, so the next holder sees every write of the previous one.
    explicit Locked(Shell& shell) : lock_(shell.lock) {
        while (__atomic_exchange_n(&lock_.word, 1u, __ATOMIC_ACQUIRE) != 0) dided::yield();
    }
    ~Locked() { __atomic_store_n(&lock_.word, 0u, __ATOMIC_RELEASE); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

private:
    SpinLock& lock_;
};

// Callers have already ruled out results of 0 and below. The clamp keeps output_stream inside the
// 512-byte chunk whatever count was reported: 600 becomes 512.
uint32_t count_of(long result) { return static_cast<uint32_t>(result) > READ_CHUNK ? READ_CHUNK : static_cast<uint32_t>(result); }

// Up to `reads` terminal reads into the screen, stopping at the first empty
// or failed one.
void drain_terminal(Shell& shell, uint32_t reads) {
    char chunk[READ_CHUNK];
    for (uint32_t i = 0; i < reads; ++i) {
        const long count = dided::terminal_read(chunk, READ_CHUNK);
        if (count <= 0) break;
        output_stream(shell, chunk, count_of(count));
    }
}

// Ctrl+C works with or without a program. "No such process" counts as stopped, since the program
// has already ended; any other error leaves the program attached and the typed input untouched.
void interrupt_key(Shell& shell) {
    if (shell.child_pid != 0) {
        const long result = dided::terminal_interrupt(shell.child_pid);
        if (result < 0 && result != NO_SUCH_PROCESS) {
            output_line(shell, "Uygulama durdurulamadi.");
            return;
        }
        shell.child_pid = 0;
        // Fetches what the program had still written before "^C" is added, so its last output
        // stands above that mark.
        drain_terminal(shell, CHILD_READS);
    }
    output_line(shell, "^C");
    ui::field_clear(shell.input);
    history_stop(shell);
    shell.scroll = 0;
}

// Ctrl+D (with_newline false) and Enter (true) while a program is attached.
void send_input(Shell& shell, bool with_newline) {
    // One byte more than the input buffer, for the newline that is sent or the NUL that ends the
    // echo.
    char text[INPUT_CAPACITY + 1];
    const uint32_t length = shell.input.length;
    memcpy(text, shell.input_buffer, length);
    uint32_t sent = length;
    if (with_newline) text[sent++] = '\n';
    // On failure the input stays in the field, so the same line can be sent again.
    if (dided::terminal_send(shell.child_pid, text, sent) < 0) return;
    // Ctrl+D on an empty line still makes the zero-length send above, but echoes nothing.
    if (!with_newline && length == 0) return;
    // Overwrites the newline, if there was one, so the echo is one plain line.
    text[length] = '\0';
    output_line(shell, text);
    ui::field_clear(shell.input);
}

}  // namespace

// Sets what shell_reset leaves alone. The lock word must be 0 before shell_reset takes the lock,
// and the field must be tied to its buffer before it is cleared there.
void shell_init(Shell& shell) {
    shell.lock.word = 0;
    shell.cwd[0] = '/';
    shell.cwd[1] = '\0';
    shell.previous_dir[0] = '\0';
    shell.log_position = 0;
    shell.unfocused = false;
    ui::field_init(shell.input, shell.input_buffer, INPUT_CAPACITY);
    shell_reset(shell);
}

// The current and previous directory, the log position and `unfocused` survive a reset.
void shell_reset(Shell& shell) {
    Locked locked(shell);
    output_clear(shell);
    for (uint32_t i = 0; i < HISTORY_LIMIT; ++i) shell.history[i][0] = '\0';
    shell.history_count = 0;
    shell.history_pos = 0;
    shell.saved_input[0] = '\0';
    shell.child_pid = 0;
    ui::field_clear(shell.input);
    output_line(shell, "DIDED komut kabugu");
    output_line(shell, "Komutlar icin help yazin.");
    shell.changed = true;
}

void shell_pump_log(Shell& shell) {
    Locked locked(shell);
    char chunk[READ_CHUNK];
    for (uint32_t i = 0; i < LOG_READS; ++i) {
        const long count = dided::log_read(chunk, READ_CHUNK, &shell.log_position);
        if (count <= 0) break;
        output_stream(shell, chunk, count_of(count));
    }
}

void shell_pump_child(Shell& shell) {
    Locked locked(shell);
    // Runs even with no program attached: output written between this drain and the check below,
    // after which the pid is forgotten, is picked up by the next pump.
    drain_terminal(shell, CHILD_READS);
    if (shell.child_pid != 0 && !dided::process_alive(shell.child_pid)) {
        shell.child_pid = 0;
        ui::field_clear(shell.input);
        shell.changed = true;
    }
}

void shell_key(Shell& shell, uint32_t code) {
    Locked locked(shell);
    shell.changed = true;
    const bool attached = shell.child_pid != 0;
    switch (code) {
        case abi::KEY_CONTROL_C:
            interrupt_key(shell);
            return;
        case abi::KEY_CONTROL_L:
            output_clear(shell);
            return;
        case abi::KEY_UP:
            if (!attached) history_previous(shell);
            return;
        case abi::KEY_DOWN:
            if (!attached) history_next(shell);
            return;
        case abi::KEY_PAGEUP:
            // May go past the top of the text; paint_view lowers it to max_scroll at the next
            // painting.
            shell.scroll += PAGE_ROWS;
            return;
        case abi::KEY_PAGEDOWN:
            // Subtracts without wrapping below zero: 20 becomes 12, and 5 becomes 8 - 8 = 0.
            shell.scroll = (shell.scroll > PAGE_ROWS ? shell.scroll : PAGE_ROWS) - PAGE_ROWS;
            return;
        case abi::KEY_CONTROL_D:
            if (attached) send_input(shell, false);
            return;
        case abi::KEY_ENTER:
            if (attached) {
                send_input(shell, true);
            } else {
                run_command_line(shell);
            }
            return;
        default:
            // Also reached while a program is attached, so its input line is edited in the same
            // field as a command.
            ui::field_key(shell.input, code);
            return;
    }
}

void shell_paint(Shell& shell, int32_t x, int32_t y, uint32_t width, uint32_t height) {
    Locked locked(shell);
    paint_view(shell, x, y, width, height);
}

void paint_console_screen(Shell& shell, uint32_t screen_width, uint32_t screen_height) {
    Locked locked(shell);
    ui::begin_frame();
    dided::graphics_clear(COLOUR_SCREEN);
    ui::draw_text(12, 8, "DIDED KONSOLU - ESC: masaustune don", COLOUR_TEXT);
    // A screen 600 high gives a view of 560. One of 40 or less gives 1, which is under
    // VIEW_MIN_HEIGHT, so paint_view draws nothing instead of getting a wrapped height.
    const uint32_t height = (screen_height > 41 ? screen_height : 41) - 40;
    paint_view(shell, 8, 30, screen_width - 16, height);
    // Cleared under the lock that covered the painting, so no change made in between is lost.
    // shell_paint leaves the flag as it is.
    shell.changed = false;
    ui::end_frame();
}

void print_line(Shell& shell, const char* text) {
    Locked locked(shell);
    output_line(shell, text);
}

void print_text(Shell& shell, const char* bytes, uint32_t length) {
    Locked locked(shell);
    output_text(shell, bytes, length);
}

void stream_output(Shell& shell, const char* bytes, uint32_t length) {
    Locked locked(shell);
    output_stream(shell, bytes, length);
}

}  // namespace console
