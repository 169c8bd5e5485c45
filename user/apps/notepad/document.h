// Reading and writing the notepad's file by path over the file calls: a
// whole file of at most TEXT_CAPACITY bytes is read through a descriptor
// (calls 5, 2, 6) and written as a whole-file replacement (call 53),
// creating the file first when it does not exist (call 54).
#pragma once

#include <stdint.h>

namespace notepad {

enum class FileStatus : uint32_t {
    opened,         // the file was read whole
    saved,          // the file holds the text
    empty_path,     // no path was given
    open_failed,    // no such file, a directory, no descriptor, no disk
    read_failed,    // a read call failed part way
    too_large,      // the file or the text is longer than TEXT_CAPACITY
    save_failed,    // the file could not be created or written
};

// Reads the file at `path` into `data` (room for `capacity` bytes) and
// stores its size in `length`. Anything but FileStatus::opened leaves
// `length` alone; the descriptor is closed on every path.
FileStatus load_file(const char* path, char* data, uint32_t capacity, uint32_t& length);

// Replaces the file at `path` with `length` bytes of `data`, creating it
// when missing. FileStatus::saved or the reason it failed.
FileStatus save_file(const char* path, const char* data, uint32_t length);

// The line shown to the user for a status, e.g. "Kaydedildi.".
const char* status_text(FileStatus status);

}  // namespace notepad
