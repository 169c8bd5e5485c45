// What the soak program (the first program of dided-test-soak) and its
// helper (/soak/helper on the soak disk) agree on: paths, the roles the
// helper plays, the gate that holds the helpers of a round until all of them
// exist, the file contents and the window places.
#pragma once

#include <stdint.h>

#include "common/check.h"

namespace soak {

// ---- The disk (user/tests/soak.cmake) ----
constexpr const char* HELPER = "/soak/helper";
// PATTERN_SIZE bytes, pattern_byte(i) at offset i.
constexpr const char* PATTERN = "/soak/data/pattern.bin";
constexpr uint32_t PATTERN_SIZE = 6400;
inline char pattern_byte(uint32_t i) { return "0123456789abcdefghijklmnopqrstuv"[i % 32]; }
// Rewritten by the soak program every round.
constexpr const char* STATE = "/soak/data/state.txt";
// Rewritten by the "files" helper every round.
constexpr const char* CHILD_FILE = "/soak/data/child.txt";
// Where new files (and a few directories) are created; the disk starts with
// 8 inodes in use, the run adds NEW_FILES files and NEW_DIRECTORIES
// directories, well inside the 256 inode records.
constexpr const char* NEW_DIRECTORY = "/soak/new";
constexpr uint32_t NEW_FILE_EVERY = 5;     // rounds
constexpr uint32_t NEW_DIRECTORY_EVERY = 100;

// Byte i of the content written in round `round` to the state file, to a
// new file, or (seed = the helper's variant) to the child file.
inline char content_byte(uint32_t seed, uint32_t i) {
    return static_cast<char>('A' + (seed * 7 + i * 13 + (i >> 5)) % 26);
}
// Length of the state file written in round `round`: 1 to 8192 bytes, so
// both one- and two-block files occur.
inline uint32_t state_length(uint32_t round) { return 1 + (round * 1237) % 8192; }
// Length of the new file created in round `round`.
inline uint32_t new_file_length(uint32_t round) { return 16 + round % 200; }
// Length of the child file written with variant v.
inline uint32_t child_length(uint32_t v) { return 300 + v * 411; }

// ---- The helper's roles ----
// A helper is spawned with the process name "<role> <variant>", the
// variant being the round number modulo 10 (one digit).
//
//   exit     takes some user heap and ends with exit(variant)
//   fault    ends by a fault: FAULT_VECTORS[variant % 5]
//   win      window, two frames, minimised when the variant is odd, exit
//   wend     window, a frame left open: exit (even) or page fault (odd)
//   wmove    window moved inside two frames, exit
//   threads  three threads: one ends, one returns from its entry (page
//            fault at address 0), one sleeps; the main thread ends the
//            process with exit (even) or exit_thread (odd) under the sleeper
//   files    reads the pattern through two descriptors, rewrites the child
//            file and reads it back through a third, exits with all three
//            still open
//   nest     spawns "leaf" before the gate, waits until it is gone, exits
//   leaf     exits, or when variant % 3 is 0 ends by an invalid opcode
constexpr uint32_t HELPERS = 8;           // spawned by the soak program each round
constexpr uint32_t PROCESSES_PER_ROUND = HELPERS + 1;  // with the leaf
constexpr const char* const ROLES[HELPERS] = {"exit", "fault", "win", "wend", "wmove", "threads", "files", "nest"};
constexpr uint32_t FAULT_VECTORS[5] = {0, 14, 14, 13, 14};
constexpr uint32_t INVALID_OPCODE = 6;
constexpr uint32_t PAGE_FAULT = 14;

// ---- The gate ----
// Thread 0 (the soak program's main thread) carries one of these names; the
// helpers of a round wait until it reads GATE_OPEN, so every round has all
// its processes alive at once (the same peak every round).
constexpr const char* GATE_OPEN = "soak: go";
constexpr const char* GATE_SHUT = "soak: wait";

// Failure lines of the helpers (counted by the soak program from the log).
constexpr const char* CHILD_PREFIX = "[soak child] ";

// ---- Windows (1024 x 768 screen) ----
constexpr uint32_t WINDOW_W = 160;
constexpr uint32_t WINDOW_H = 100;
constexpr uint32_t WINDOW_Y = 520;
constexpr uint32_t WIN_X = 40;
constexpr uint32_t WEND_X = 260;
constexpr uint32_t WMOVE_X = 480;
constexpr uint32_t WMOVE_TO_X = 700;
constexpr uint32_t WMOVE_TO_Y = 620;

}  // namespace soak
