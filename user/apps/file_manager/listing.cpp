// The file manager's model: directory listing, navigation, names, sizes
// and the viewer's lines.
#include "apps/file_manager/listing.h"

#include "runtime/memory.h"
#include "runtime/syscalls.h"
#include "runtime/text.h"

namespace file_manager {

namespace {

// The file system holds at most this many inodes, which bounds every scan.
constexpr uint32_t MAX_INODES = 256;
// The most one read call accepts.
constexpr uint32_t MAX_READ = 4096;

// Copies at most capacity - 1 characters and ends the result with a NUL, so longer text is cut; a
// capacity of 0 writes nothing. With capacity 4, "abcdef" becomes "abc".
void copy_bounded(char* out, const char* text, uint32_t capacity) {
    if (capacity == 0) return;
    uint32_t used = 0;
    while (text[used] != '\0' && used + 1 < capacity) {
        out[used] = text[used];
        ++used;
    }
    out[used] = '\0';
}

bool is_directory(const Entry& entry) { return entry.type == abi::DIRECTORY_ENTRY_DIRECTORY; }

// Order of the list: ".." first, directories before files, then by name.
bool before(const Entry& left, const Entry& right) {
    // Only the entry read_entries makes for ".." has parent set, so this test keeps it on top even
    // though it is a directory too.
    if (left.parent != right.parent) return left.parent;
    if (is_directory(left) != is_directory(right)) return is_directory(left);
    return strcmp(left.name, right.name) < 0;
}

// Insertion sort in place. The strict comparison in before() leaves entries that compare equal in
// the order they were read.
void sort_entries(Listing& listing) {
    for (uint32_t i = 1; i < listing.count; ++i) {
        // Held as a copy because the shifting below overwrites slot i.
        Entry moving = listing.entries[i];
        uint32_t j = i;
        while (j > 0 && before(moving, listing.entries[j - 1])) {
            listing.entries[j] = listing.entries[j - 1];
            --j;
        }
        listing.entries[j] = moving;
    }
}

// Reads the children of the shown directory into the entries.
Status read_entries(Listing& listing) {
    listing.count = 0;
    listing.truncated = false;
    // At the root (depth 1) there is no way up, so no ".." is made. Below it, ".." uses one of the
    // MAX_ENTRIES slots, leaving 127 for children.
    if (listing.depth > 1) {
        Entry& up = listing.entries[listing.count++];
        up = Entry{};
        // The last trail slot in use is the shown directory, so the one before it is the parent:
        // at depth 3 that is trail[1].
        up.inode = listing.trail[listing.depth - 2];
        up.type = abi::DIRECTORY_ENTRY_DIRECTORY;
        up.parent = true;
        copy_bounded(up.name, "..", sizeof(up.name));
    }
    const uint32_t directory = listing.trail[listing.depth - 1];
    Status status = Status::ok;
    for (uint32_t index = 0; index < MAX_INODES; ++index) {
        abi::DirectoryEntry record = {};
        const long result = dided::directory_child(directory, index, &record);
        // A result of 1 means a child was filled in. A negative one is reported as a failure and
        // any other ends the list normally; entries gathered before a failure stay and are still
        // sorted.
        if (result < 0) status = Status::read_failed;
        if (result != 1) break;
        // Tested only once a further child has been read, so a directory that fills the array
        // exactly is not marked truncated. Which children are kept follows the index order, not
        // the sorted order.
        if (listing.count == MAX_ENTRIES) {
            listing.truncated = true;
            break;
        }
        Entry& entry = listing.entries[listing.count++];
        entry = Entry{};
        entry.inode = record.inode;
        entry.type = record.type;
        entry.size = record.size;
        memcpy(entry.name, record.name, sizeof(entry.name) - 1);
        // The copy above stops one byte short, so the name is terminated even if the record's name
        // fills all 48 bytes.
        entry.name[sizeof(entry.name) - 1] = '\0';
    }
    sort_entries(listing);
    return status;
}

// The last component of the shown path ("" at the root).
const char* last_component(const Listing& listing) {
    // The result points into listing.path, so it has to be copied before the path is changed, as
    // listing_up does.
    const char* last = listing.path;
    for (const char* c = listing.path; *c != '\0'; ++c)
        if (*c == '/') last = c + 1;
    return last;
}

// Removes the last component of the shown path.
void cut_last_component(Listing& listing) {
    uint32_t slash = 0;
    for (uint32_t i = 0; listing.path[i] != '\0'; ++i)
        if (listing.path[i] == '/') slash = i;
    // "/a/b" has its last slash at 2 and becomes "/a". "/a" has it at 0, where the slash itself
    // must stay, so the cut is made at 1 and leaves "/".
    listing.path[slash == 0 ? 1 : slash] = '\0';
}

// Like append_text, advances used and keeps one byte free for the NUL, but does not write it; the
// caller terminates the text when all parts are in.
void append_digits(char* out, uint32_t& used, uint32_t capacity, uint32_t value) {
    char digits[dided::DECIMAL_DIGITS_MAX];
    const uint32_t count = dided::format_decimal(digits, value);
    for (uint32_t i = 0; i < count && used + 1 < capacity; ++i) out[used++] = digits[i];
}

void append_text(char* out, uint32_t& used, uint32_t capacity, const char* text) {
    while (*text != '\0' && used + 1 < capacity) out[used++] = *text++;
}

}  // namespace

const char* status_message(Status status) {
    switch (status) {
    case Status::ok: return "";
    case Status::no_file_system: return "Dosya sistemi yok.";
    case Status::read_failed: return "Dizin okunamadi.";
    case Status::too_deep: return "Dizin cok derin.";
    case Status::path_too_long: return "Yol cok uzun.";
    case Status::not_a_directory: return "Bu bir dizin degil.";
    case Status::no_entry: return "Secili oge yok.";
    case Status::at_root: return "Zaten kok dizindesiniz.";
    }
    // Reached only by a value outside the enumeration, since each listed status returns above.
    return "";
}

Status listing_open_root(Listing& listing) {
    // Depth stays 0 until the root inode is known, so after no_file_system a later listing_reload
    // starts from the root again.
    listing.depth = 0;
    listing.count = 0;
    listing.selected = 0;
    listing.truncated = false;
    copy_bounded(listing.path, "/", sizeof(listing.path));
    const long root = dided::file_root_inode();
    if (root < 0) return Status::no_file_system;
    listing.trail[0] = static_cast<uint32_t>(root);
    listing.depth = 1;
    return read_entries(listing);
}

Status listing_reload(Listing& listing) {
    if (listing.depth == 0) return listing_open_root(listing);
    char selected_name[NAME_CAPACITY] = "";
    // The name is copied out because read_entries refills the array it lives in. With no valid
    // selection it stays empty, which listing_select refuses.
    if (listing.selected < listing.count) copy_bounded(selected_name, listing.entries[listing.selected].name, NAME_CAPACITY);
    const Status status = read_entries(listing);
    // When the name is gone the old index is kept if it still fits, otherwise it moves to the last
    // entry: index 5 with 3 entries left becomes 2.
    if (!listing_select(listing, selected_name) && listing.selected >= listing.count) {
        listing.selected = listing.count > 0 ? listing.count - 1 : 0;
    }
    return status;
}

Status listing_enter(Listing& listing, uint32_t index) {
    if (index >= listing.count) return Status::no_entry;
    // A copy, not a reference: read_entries overwrites the array, and the name and inode are
    // needed after that.
    const Entry entry = listing.entries[index];
    // Must come before the directory handling, since ".." is a directory as well and would
    // otherwise be appended to the path as a child.
    if (entry.parent) return listing_up(listing);
    if (!is_directory(entry)) return Status::not_a_directory;
    // The trail has MAX_DEPTH + 1 slots, the root taking the first. At depth 16 the last slot is
    // still free; at 17 the trail is full.
    if (listing.depth > MAX_DEPTH) return Status::too_deep;
    char path[PATH_CAPACITY];
    // Built in a local buffer, so a path that does not fit returns with the listing unchanged.
    if (!child_path(listing, entry.name, path, sizeof(path))) return Status::path_too_long;

    char old_path[PATH_CAPACITY];
    copy_bounded(old_path, listing.path, sizeof(old_path));
    listing.trail[listing.depth++] = entry.inode;
    copy_bounded(listing.path, path, sizeof(listing.path));
    listing.selected = 0;
    const Status status = read_entries(listing);
    if (status == Status::ok) return status;
    // The directory cannot be read: stay where we were.
    --listing.depth;
    copy_bounded(listing.path, old_path, sizeof(listing.path));
    // The failed attempt has already replaced the entries, so the old directory is read again. The
    // status returned is that of the first failure.
    read_entries(listing);
    listing_select(listing, entry.name);
    return status;
}

Status listing_up(Listing& listing) {
    if (listing.depth <= 1) return Status::at_root;
    char came_from[NAME_CAPACITY];
    // Taken before the path is cut, because the cut removes this name.
    copy_bounded(came_from, last_component(listing), sizeof(came_from));
    --listing.depth;
    cut_last_component(listing);
    listing.selected = 0;
    // A failed read does not undo the move: trail and path already name the parent.
    const Status status = read_entries(listing);
    listing_select(listing, came_from);
    return status;
}

void listing_move(Listing& listing, int32_t delta) {
    // Handled first because count - 1 would wrap around for an empty list.
    if (listing.count == 0) {
        listing.selected = 0;
        return;
    }
    // Worked out in 64 signed bits so that a step above the first row goes negative instead of
    // wrapping: row 2 moved by -5 gives -3, then 0.
    int64_t moved = static_cast<int64_t>(listing.selected) + delta;
    if (moved < 0) moved = 0;
    if (moved >= static_cast<int64_t>(listing.count)) moved = listing.count - 1;
    listing.selected = static_cast<uint32_t>(moved);
}

bool listing_select(Listing& listing, const char* name) {
    // An empty name means nothing to look for and leaves the selection as it was, as does a name
    // that is not found.
    if (name == nullptr || name[0] == '\0') return false;
    for (uint32_t i = 0; i < listing.count; ++i) {
        if (strcmp(listing.entries[i].name, name) == 0) {
            listing.selected = i;
            return true;
        }
    }
    return false;
}

bool child_path(const Listing& listing, const char* name, char* out, uint32_t capacity) {
    if (out == nullptr || capacity == 0) return false;
    const uint32_t base = static_cast<uint32_t>(strlen(listing.path));
    const bool root = base == 1 && listing.path[0] == '/';
    // Length without the NUL. The root already ends in a slash, so "/" and "b" need 2, while "/a"
    // and "b" need 2 + 1 + 1 = 4 and a capacity of at least 5.
    const uint32_t needed = (root ? 1 : base + 1) + static_cast<uint32_t>(strlen(name));
    // Checked before anything is written, so the bounded appends below never cut a path short into
    // one naming something else.
    if (needed + 1 > capacity) {
        out[0] = '\0';
        return false;
    }
    uint32_t used = 0;
    if (!root) append_text(out, used, capacity, listing.path);
    append_text(out, used, capacity, "/");
    append_text(out, used, capacity, name);
    out[used] = '\0';
    return true;
}

bool valid_name(const char* name) {
    if (name == nullptr) return false;
    const uint32_t length = static_cast<uint32_t>(strlen(name));
    if (length == 0 || length >= NAME_CAPACITY) return false;
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) return false;
    for (uint32_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        // A slash would split the name into two path components. Blanks are accepted.
        if (c < 32 || c > 126 || c == '/') return false;
    }
    return true;
}

void format_size(uint32_t bytes, char* out, uint32_t capacity) {
    if (out == nullptr || capacity == 0) return;
    uint32_t used = 0;
    if (bytes < 1024) {
        append_digits(out, used, capacity, bytes);
        append_text(out, used, capacity, " B");
    } else {
        const bool mib = bytes >= 1024u * 1024u;
        const uint32_t unit = mib ? 1024u * 1024u : 1024u;
        append_digits(out, used, capacity, bytes / unit);
        append_text(out, used, capacity, ",");
        // The remainder is smaller than the unit, so this is a single digit from 0 to 9. For 1536
        // bytes, 512 * 10 / 1024 gives 5 and the text "1,5 KiB"; 1048575 gives "1023,9 KiB".
        append_digits(out, used, capacity, static_cast<uint32_t>(static_cast<uint64_t>(bytes % unit) * 10 / unit));
        append_text(out, used, capacity, mib ? " MiB" : " KiB");
    }
    out[used] = '\0';
}

// Sets the lines, their count and more; the preview's name and size are left untouched.
void split_preview(const char* data, uint32_t length, bool cut, Preview& preview) {
    preview.line_count = 0;
    preview.more = cut;
    uint32_t column = 0;
    bool open_line = false;
    for (uint32_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(data[i]);
        // Skipped before a line is opened, so a lone '\r' neither creates a line nor sets more.
        if (c == '\r') continue;
        // A line is opened only when a byte for it arrives. A text of exactly PREVIEW_LINES lines
        // ending in '\n' therefore does not set more, and that last '\n' adds no empty line.
        if (!open_line) {
            if (preview.line_count == PREVIEW_LINES) {
                preview.more = true;
                return;
            }
            open_line = true;
            column = 0;
            preview.lines[preview.line_count][0] = '\0';
        }
        char* line = preview.lines[preview.line_count];
        if (c == '\n') {
            ++preview.line_count;
            open_line = false;
            continue;
        }
        // Further bytes of a long line are dropped, but the loop runs on to find its '\n'. The
        // extra column in the array holds the NUL.
        if (column < PREVIEW_COLUMNS) {
            line[column++] = c == '\t' ? ' ' : (c >= 32 && c <= 126) ? static_cast<char>(c) : '.';
            line[column] = '\0';
        }
    }
    // Counts a last line without '\n': "a\n\nb" gives "a", "" and "b", three lines.
    if (open_line) ++preview.line_count;
}

PreviewStatus load_preview(const char* path, Preview& preview) {
    preview.line_count = 0;
    preview.more = false;
    const long descriptor = dided::file_open(path);
    if (descriptor < 0) return PreviewStatus::open_failed;
    // One byte more than is shown tells whether the file goes on.
    char data[PREVIEW_BYTES + 1];
    uint32_t length = 0;
    PreviewStatus status = PreviewStatus::ok;
    // A read may return less than asked, so this repeats until the buffer is full or a read
    // returns 0. The buffer is one byte larger than MAX_READ, so filling it takes at least two
    // reads.
    while (length < sizeof(data)) {
        uint32_t request = static_cast<uint32_t>(sizeof(data)) - length;
        if (request > MAX_READ) request = MAX_READ;
        const long count = dided::read(static_cast<uint32_t>(descriptor), data + length, request);
        if (count < 0) {
            status = PreviewStatus::read_failed;
            // Leaves the loop rather than returning, so that the descriptor is still closed below.
            // The preview then has no lines, even if some bytes were read.
            break;
        }
        if (count == 0) break;
        length += static_cast<uint32_t>(count);
    }
    dided::file_close(static_cast<uint32_t>(descriptor));
    if (status != PreviewStatus::ok) return status;
    const bool cut = length > PREVIEW_BYTES;
    // The extra byte only serves the test above and is not shown: 4097 bytes read means 4096 are
    // split and more is set.
    split_preview(data, cut ? PREVIEW_BYTES : length, cut, preview);
    return status;
}

}  // namespace file_manager
