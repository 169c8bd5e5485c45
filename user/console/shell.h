// The command console: a scrolling text screen with a prompt, a line
// editor with history, the built-in commands, running a program with its
// standard streams attached, and the kernel-log feed. The desktop shows it
// full-screen; the terminal application shows it in its window.
//
// All state is one Shell record owned by the caller (no writable static
// data); every routine below takes the record's lock for its whole
// duration. The record points into itself (the input field's buffer), so it
// is built in place with shell_init and never copied.
#pragma once

#include <stdint.h>

#include "abi/keys.h"
#include "ui/widgets.h"

namespace console {

constexpr uint32_t LINE_LIMIT = 128;      // lines kept
constexpr uint32_t LINE_CAPACITY = 120;   // bytes per line, NUL included
constexpr uint32_t LINE_LENGTH = LINE_CAPACITY - 1;  // characters per line
constexpr uint32_t HISTORY_LIMIT = 16;    // commands kept
constexpr uint32_t PATH_CAPACITY = 128;   // cwd, history entries, input
constexpr uint32_t INPUT_CAPACITY = 128;

// Display rows moved by one page key.
constexpr uint32_t PAGE_ROWS = 8;

// Colours of the console view.
constexpr uint32_t COLOUR_SCREEN = ui::COLOUR_BLACK;
constexpr uint32_t COLOUR_TEXT = ui::COLOUR_CONSOLE_TEXT;
constexpr uint32_t COLOUR_TRACK = ui::COLOUR_CONSOLE_TRACK;
constexpr uint32_t COLOUR_THUMB = ui::COLOUR_FACE;

// Test-and-set lock; a taken lock is waited for with yield (call 21).
struct SpinLock {
    volatile uint32_t word;
};

struct Shell {
    char cwd[PATH_CAPACITY];           // canonical, "/" at first
    char previous_dir[PATH_CAPACITY];  // before the last successful cd; empty at first
    char lines[LINE_LIMIT][LINE_CAPACITY];  // oldest first, printable ASCII only
    char history[HISTORY_LIMIT][PATH_CAPACITY];  // oldest first
    char saved_input[PATH_CAPACITY];   // the line being typed when browsing began
    uint32_t line_count;
    uint32_t history_count;
    uint32_t history_pos;              // == history_count when not browsing
    uint32_t scroll;                   // display rows scrolled back from the bottom
    uint32_t child_pid;                // program attached by run; 0 = none
    uint32_t log_position;             // read position in the kernel log (call 47)
    bool partial_line;                 // the last line is still being streamed into
    ui::TextField input;               // over input_buffer
    char input_buffer[INPUT_CAPACITY];
    SpinLock lock;
    bool changed;                      // what the console shows has changed since painted
    bool unfocused;                    // keys go elsewhere: the input line shows no caret
};

// Construction: cwd "/", no previous directory, log position 0, the lock
// free, the input field over input_buffer; then shell_reset.
void shell_init(Shell& shell);
// Clears lines, history, child, scroll and input and prints the banner
// "DIDED komut kabugu" / "Komutlar icin help yazin."; sets `changed`.
void shell_reset(Shell& shell);
// Moves new kernel-log text in: up to 8 reads of 512 bytes (call 47) into
// stream_output, stopping at the first empty or failed read.
void shell_pump_log(Shell& shell);
// Moves attached-program output in (up to 16 reads of 512 bytes, call 45)
// and forgets an attached program that is no longer alive (the input is
// emptied then).
void shell_pump_child(Shell& shell);
// Handles one character code typed into the console: Ctrl+C, Ctrl+L,
// history, page scrolling, Ctrl+D and Enter (sent to an attached program,
// else Enter runs the command line), everything else to the line editor.
// Always sets `changed`.
void shell_key(Shell& shell, uint32_t code);
// Draws the console view into (x, y, width, height): the text rows with
// wrapping and scrolling, the prompt and input line, the scroll bar.
// Nothing unless width >= 100 and height >= 70. Lowers `scroll` to what
// the text allows.
void shell_paint(Shell& shell, int32_t x, int32_t y, uint32_t width, uint32_t height);
// The full-screen console picture in one frame: black screen, the header
// at (12, 8), the view at (8, 30, width - 16, max(height, 41) - 40);
// clears `changed`.
void paint_console_screen(Shell& shell, uint32_t screen_width, uint32_t screen_height);

// Adds `text` as lines of at most 119 characters (an empty text adds one
// empty line); bytes outside 32..126 become spaces. Ends a streamed line.
void print_line(Shell& shell, const char* text);
// Adds a block of text (a kernel-log snapshot) as lines: '\n' ends a line,
// '\r' is dropped, a line of 119 characters is ended and continued, a last
// unterminated piece becomes a line of its own.
void print_text(Shell& shell, const char* bytes, uint32_t length);
// Appends streamed bytes (program output, the log feed, cat) to the
// partial last line, honouring '\n', '\r' (back to the line's start) and
// '\b' (one character back).
void stream_output(Shell& shell, const char* bytes, uint32_t length);

}  // namespace console
