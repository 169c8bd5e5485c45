// The file manager's model: the directory being shown (its trail of inodes
// from the root and its path), its entries read with call 7 and sorted
// (".." first, then directories, then files, each by name), the selection,
// going into a directory and back up, paths of children, sizes as text,
// names accepted for new entries, and the first lines of a text file for
// the viewer (calls 5, 2, 6). Apart from the drawing, so it links on the
// host.
#pragma once

#include <stdint.h>

#include "abi/records.h"

namespace file_manager {

constexpr uint32_t MAX_ENTRIES = 128;   // entries kept per directory
constexpr uint32_t MAX_DEPTH = 16;      // directories below the root
constexpr uint32_t PATH_CAPACITY = 128; // the kernel's path buffer, NUL included
constexpr uint32_t NAME_CAPACITY = 48;  // a directory-entry name, NUL included

struct Entry {
    uint32_t inode;
    uint32_t type;   // abi::DIRECTORY_ENTRY_FILE or abi::DIRECTORY_ENTRY_DIRECTORY
    uint32_t size;   // bytes
    bool parent;     // the ".." entry (a directory)
    char name[NAME_CAPACITY];
};

struct Listing {
    uint32_t trail[MAX_DEPTH + 1];  // inodes from the root to the shown directory
    uint32_t depth;                 // entries of trail in use; 0 before the root was read
    char path[PATH_CAPACITY];       // "/" or "/a/b"
    Entry entries[MAX_ENTRIES];
    uint32_t count;
    bool truncated;                 // the directory has more children than MAX_ENTRIES
    uint32_t selected;              // index into entries (0 when empty)
};

enum class Status : uint32_t {
    ok,
    no_file_system,   // call 8 failed
    read_failed,      // call 7 failed
    too_deep,         // MAX_DEPTH directories below the root already
    path_too_long,    // the path would not fit PATH_CAPACITY
    not_a_directory,  // the entry is a file
    no_entry,         // no entry at that index
    at_root,          // nothing above the root
};

// The message shown for a status; empty for ok.
const char* status_message(Status status);

// Reads the root directory (call 8 for its inode, then its entries).
Status listing_open_root(Listing& listing);
// Reads the shown directory's entries again, keeping the selection on the
// same name where it still exists (else in range).
Status listing_reload(Listing& listing);
// Opens entry `index`: a directory is entered (selection at its top), ".."
// goes up; a file gives not_a_directory and changes nothing.
Status listing_enter(Listing& listing, uint32_t index);
// Goes to the parent directory and selects the directory it came from.
Status listing_up(Listing& listing);
// Moves the selection by `delta` rows, kept inside the entries.
void listing_move(Listing& listing, int32_t delta);
// Selects the entry called `name`; false when there is none.
bool listing_select(Listing& listing, const char* name);

// The path of child `name` of the shown directory into `out`; false when it
// does not fit `capacity` (out is then empty).
bool child_path(const Listing& listing, const char* name, char* out, uint32_t capacity);

// A name accepted for a new file or directory: 1 to 47 printable
// characters, no "/", not "." or "..".
bool valid_name(const char* name);

// A size as text into `out`: "N B" below 1 KiB, else "N,D KiB" or "N,D MiB"
// with one decimal, rounded down.
void format_size(uint32_t bytes, char* out, uint32_t capacity);

// The first lines of a file for the viewer.
constexpr uint32_t PREVIEW_LINES = 24;
constexpr uint32_t PREVIEW_COLUMNS = 72;
constexpr uint32_t PREVIEW_BYTES = 4096;  // read from the start of the file

struct Preview {
    char name[NAME_CAPACITY];
    char lines[PREVIEW_LINES][PREVIEW_COLUMNS + 1];
    uint32_t line_count;
    uint32_t size;        // bytes of the file as listed
    bool more;            // the file goes on past what is shown
};

enum class PreviewStatus : uint32_t { ok, open_failed, read_failed };

// Reads up to PREVIEW_BYTES of the file at `path` (calls 5, 2 and 6) and
// splits them into lines at '\n' ("\r" dropped, a tab shown as a blank,
// every other byte outside 32..126 shown as '.'); lines longer than
// PREVIEW_COLUMNS are cut. The descriptor is always closed again.
PreviewStatus load_preview(const char* path, Preview& preview);

// Turns raw bytes into preview lines as load_preview does; `more` tells
// whether the data was cut.
void split_preview(const char* data, uint32_t length, bool cut, Preview& preview);

}  // namespace file_manager
