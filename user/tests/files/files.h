// What the file-call test program and its helper share: the paths and
// contents of the test disk (made in user/tests/files.cmake) and of the
// files the program writes, and the helper's roles.
#pragma once

#include <stdint.h>

#include "common/check.h"

namespace files {

// On the test disk.
constexpr const char* HELPER = "/bin/fileshelper";
constexpr const char* DATA = "/data";
constexpr const char* PATTERN = "/data/pattern.bin";  // PATTERN_SIZE bytes of pattern_byte
constexpr uint32_t PATTERN_SIZE = 6400;
inline char pattern_byte(uint32_t i) { return "0123456789abcdef"[i % 16]; }

// Written by the program (and checked from the host afterwards).
constexpr const char* WORK = "/data/t";
constexpr const char* BIG = "/data/t/a.bin";  // BIG_SIZE bytes of big_byte
constexpr uint32_t BIG_SIZE = 5000;
inline uint8_t big_byte(uint32_t i) { return static_cast<uint8_t>(i * 13 + (i >> 8)); }
constexpr const char* EMPTIED = "/data/t/empty.bin";  // written, then emptied
constexpr const char* SHARED = "/data/t/shared.txt";  // SHARED_TEXT, read by the helper
constexpr const char SHARED_TEXT[] = "bir program yazar, digeri okur";
// Deleting and renaming work in RENAMES; what is left at the end is
// MOVED, holding MOVED_TEXT.
constexpr const char* RENAMES = "/data/r";
constexpr const char* MOVED = "/data/r/e.txt";
constexpr const char MOVED_TEXT[] = "tasindi";
constexpr const char* PERSIST = "/data/persist.txt";  // PERSIST_TEXT, read again after a reboot
constexpr const char PERSIST_TEXT[] = "yeniden baslatmadan sonra da burada";

// Helper roles, by process name:
//   "foreign N"  descriptor N of its parent is not its own: reads and closes
//                of it fail; it reads SHARED back; reports in its thread name
//   "hog"        opens PATTERN until the table is full, names its thread
//                "H <count>", waits until its parent's main thread is named
//                "go", then exits without closing anything
constexpr const char* HOG = "hog";
constexpr const char* GO = "go";

}  // namespace files
