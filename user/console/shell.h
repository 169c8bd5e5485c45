// The command console: a scrolling text screen with a prompt, a line
// editor with history, the built-in commands, running a program with its
// standard streams attached, and the kernel-log feed. The desktop shows it
// full-screen; the terminal application shows it in its window.
//
// All state is one Shell record owned by the caller (no writable static
// data); every routine takes the record's lock for its whole duration.
#pragma once

#include <stdint.h>

#include "ui/widgets.h"

namespace console {

constexpr uint32_t LINE_LIMIT = 128;      // lines kept
constexpr uint32_t LINE_CAPACITY = 120;   // bytes per line, NUL included
constexpr uint32_t HISTORY_LIMIT = 16;    // commands kept
constexpr uint32_t PATH_CAPACITY = 128;   // cwd, history entries, input
constexpr uint32_t INPUT_CAPACITY = 128;

// Test-and-set lock; a taken lock is waited for with yield.
struct SpinLock {
    volatile uint32_t word;
};

struct Shell {
    char cwd[PATH_CAPACITY];
    char previous_dir[PATH_CAPACITY];
    char lines[LINE_LIMIT][LINE_CAPACITY];
    char history[HISTORY_LIMIT][PATH_CAPACITY];
    char saved_input[PATH_CAPACITY];
    uint32_t line_count;
    uint32_t history_count;
    uint32_t history_pos;
    uint32_t scroll;
    uint32_t child_pid;
    uint32_t log_position;
    bool partial_line;
    ui::TextField input;
    char input_buffer[INPUT_CAPACITY];
    SpinLock lock;
    bool changed;
};

// Construction: cwd "/", no previous directory, log position 0, then
// shell_reset.
void shell_init(Shell& shell);
// Clears lines, history, child, scroll and input and prints the banner.
void shell_reset(Shell& shell);
// Moves new kernel-log text in (up to 8 reads of 512 bytes).
void shell_pump_log(Shell& shell);
// Moves attached-program output in (up to 16 reads of 512 bytes) and
// forgets an attached program that is no longer alive.
void shell_pump_child(Shell& shell);
// Handles one character code typed into the console.
void shell_key(Shell& shell, uint32_t code);
// Draws the console view into (x, y, width, height); nothing unless width
// >= 100 and height >= 70.
void shell_paint(Shell& shell, int32_t x, int32_t y, uint32_t width, uint32_t height);
// The full-screen console picture in one frame; clears `changed`.
void paint_console_screen(Shell& shell, uint32_t screen_width, uint32_t screen_height);

void print_line(Shell& shell, const char* text);
void print_text(Shell& shell, const char* bytes, uint32_t length);
void stream_output(Shell& shell, const char* bytes, uint32_t length);

}  // namespace console
