// Checks and process helpers shared by the ring-3 test programs.
//
// A program counts its checks in a Checks record on its own stack (user
// programs have no writable static data). Failures are printed as one line
// each; the summary line is "N passed, N failed". A program whose standard
// output does not reach the kernel log (one attached to a terminal) reports
// instead through its thread name, which the parent reads with thread_info:
// "R <passed> <failed> <mask>", the mask having bit i set when check i
// (counting from 0, the first 32) failed.
#pragma once

#include <stdint.h>

#include "runtime/program.h"

namespace test {

struct Checks {
    const char* prefix;  // start of every printed line, e.g. "[usermode] "
    bool print;          // failures go to standard output
    uint32_t passed = 0;
    uint32_t failed = 0;
    uint32_t failed_mask = 0;  // checks 0..31 that failed

    explicit Checks(const char* line_prefix, bool print_failures = true)
        : prefix(line_prefix), print(print_failures) {}

    // Counts one check; prints "FAIL what" when it failed.
    bool check(bool ok, const char* what);
    // Counts one check of got == want; prints both values when they differ.
    bool equal(long got, long want, const char* what);
    // Adds the outcome of another program's report (see read_report).
    void add_report(const char* who, bool reported, uint32_t passed, uint32_t failed, uint32_t mask);
    // Prints "N passed, N failed".
    void summary();
    // Puts "R <passed> <failed> <mask>" into the calling thread's name.
    void report_in_name();
    // Prints one line: the prefix and `text`.
    void note(const char* text);
};

// Id of the calling process (from its thread's record).
uint32_t own_pid();
// The record of the live process `pid`; false if there is none.
bool find_process(uint32_t pid, abi::ProcessInfo& info);
bool process_alive(uint32_t pid);
// The calling process's own record.
bool own_process(abi::ProcessInfo& info);
// The id of a live process with that parent and name, 0 if none.
uint32_t find_child(uint32_t parent, const char* name);
// Waits in bounded rounds: round n yields for the first 1000 rounds and
// sleeps one tick after that. Every wait below gives up after `rounds`.
void pause_round(uint32_t round);
// Waits until `pid` is gone; false if it is still there after `rounds`.
bool wait_gone(uint32_t pid, uint32_t rounds);
// Copies the name of the main thread of live process `pid`; false if none.
bool main_thread_name(uint32_t pid, char name[24]);
// Waits until the main thread of `pid` is named `name`; false if the
// process ends first or `rounds` pass.
bool wait_name(uint32_t pid, const char* name, uint32_t rounds);
// Waits for the report of `pid` in its main thread's name and parses it;
// false if the process ends first or `rounds` pass.
bool read_report(uint32_t pid, uint32_t rounds, uint32_t& passed, uint32_t& failed, uint32_t& mask);
// A bound for waits on another program: 1000 yields, then 30 seconds of
// one-tick sleeps (generous for a loaded host running the guest).
constexpr uint32_t WAIT_ROUNDS = 4000;
// Decimal number at text[position...]; advances position past it.
uint32_t parse_number(const char* text, uint32_t& position);
// Sleeps for ever (the process ends when the user task ends).
[[noreturn]] void idle_for_ever();

}  // namespace test
