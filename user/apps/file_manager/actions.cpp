// Opening files in their programs, deleting and renaming entries, and the
// question box that confirms the last two.
#include "apps/file_manager/actions.h"

#include "runtime/memory.h"
#include "runtime/syscalls.h"
#include "runtime/text.h"

namespace file_manager {

namespace {

constexpr char VIEWER_PATH[] = "/apps/image_viewer.bin";
constexpr char VIEWER_NAME[] = "Resim Goruntuleyici";
constexpr char NOTEPAD_PATH[] = "/apps/notepad.bin";
constexpr char NOTEPAD_NAME[] = "Not Defteri";

// ASCII lower case.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// True when `name` ends in `suffix` (lower case), ignoring letter case,
// with at least one character before it.
bool ends_with(const char* name, const char* suffix) {
    const size_t length = strlen(name);
    const size_t tail = strlen(suffix);
    if (length <= tail) return false;
    for (size_t i = 0; i < tail; ++i)
        if (lower(name[length - tail + i]) != suffix[i]) return false;
    return true;
}

// Copies `text` into `out`, cut to capacity - 1 characters and NUL-ended.
void copy_bounded(char* out, const char* text, uint32_t capacity) {
    uint32_t used = 0;
    while (text[used] != '\0' && used + 1 < capacity) {
        out[used] = text[used];
        ++used;
    }
    out[used] = '\0';
}

// The entry at `index` that may be acted on (not ".."), or null.
const Entry* actionable(const Listing& listing, uint32_t index) {
    if (index >= listing.count || listing.entries[index].parent) return nullptr;
    return &listing.entries[index];
}

}  // namespace

Opener opener_for(const char* name) {
    if (ends_with(name, ".png")) return Opener::viewer;
    if (ends_with(name, ".bin")) return Opener::none;
    return Opener::notepad;
}

const char* opener_path(Opener opener) {
    switch (opener) {
        case Opener::viewer: return VIEWER_PATH;
        case Opener::notepad: return NOTEPAD_PATH;
        case Opener::none: break;
    }
    return nullptr;
}

const char* opener_name(Opener opener) {
    switch (opener) {
        case Opener::viewer: return VIEWER_NAME;
        case Opener::notepad: return NOTEPAD_NAME;
        case Opener::none: break;
    }
    return nullptr;
}

bool path_argument(const char* path, char* out, uint32_t capacity) {
    if (capacity == 0) return false;
    out[0] = '\0';
    bool space = false;
    for (const char* p = path; *p != '\0'; ++p) {
        if (*p == '"') return false;
        if (*p == ' ') space = true;
    }
    const uint32_t length = static_cast<uint32_t>(strlen(path));
    const uint32_t needed = length + (space ? 2 : 0);
    if (needed + 1 > capacity || length == 0) return false;
    uint32_t at = 0;
    if (space) out[at++] = '"';
    memcpy(out + at, path, length);
    at += length;
    if (space) out[at++] = '"';
    out[at] = '\0';
    return true;
}

long open_with(const char* path, const char* name) {
    const Opener opener = opener_for(name);
    if (opener == Opener::none) return abi::ERROR_INVALID_ARGUMENT;
    char argument[abi::ARGUMENTS_MAX_LENGTH + 1];
    if (!path_argument(path, argument, sizeof(argument))) return abi::ERROR_INVALID_ARGUMENT;
    return dided::spawn_args(opener_path(opener), opener_name(opener), argument);
}

long delete_entry(Listing& listing, uint32_t index) {
    const Entry* entry = actionable(listing, index);
    char path[PATH_CAPACITY];
    if (entry == nullptr || !child_path(listing, entry->name, path, sizeof(path))) {
        return abi::ERROR_INVALID_ARGUMENT;
    }
    const long result = dided::file_delete(path);
    if (result < 0) return result;
    listing_reload(listing);
    return 0;
}

long rename_entry(Listing& listing, uint32_t index, const char* new_name) {
    const Entry* entry = actionable(listing, index);
    char from[PATH_CAPACITY];
    char to[PATH_CAPACITY];
    if (entry == nullptr || !valid_name(new_name) || strcmp(entry->name, new_name) == 0 ||
        !child_path(listing, entry->name, from, sizeof(from)) || !child_path(listing, new_name, to, sizeof(to))) {
        return abi::ERROR_INVALID_ARGUMENT;
    }
    const long result = dided::file_rename(from, to);
    if (result < 0) return result;
    listing_reload(listing);
    listing_select(listing, new_name);
    return 0;
}

bool question_open(Question& question, const Listing& listing, uint32_t index, QuestionKind kind) {
    question_close(question);
    const Entry* entry = actionable(listing, index);
    if (entry == nullptr || kind == QuestionKind::none) return false;
    question.kind = kind;
    question.index = index;
    copy_bounded(question.name, entry->name, sizeof(question.name));
    ui::field_init(question.field, question.answer, sizeof(question.answer));
    if (kind == QuestionKind::rename) ui::field_assign(question.field, entry->name);
    return true;
}

QuestionResult question_key(Question& question, uint32_t key) {
    if (question.kind == QuestionKind::none) return QuestionResult::cancelled;
    if (key == abi::KEY_ENTER || key == abi::KEY_RETURN) return QuestionResult::confirmed;
    if (key == abi::KEY_ESCAPE) {
        question_close(question);
        return QuestionResult::cancelled;
    }
    if (question.kind == QuestionKind::rename) ui::field_key(question.field, key);
    return QuestionResult::open;
}

void question_close(Question& question) {
    question.kind = QuestionKind::none;
    question.index = 0;
    question.name[0] = '\0';
    ui::field_init(question.field, question.answer, sizeof(question.answer));
}

void question_text(const Question& question, char* out, uint32_t capacity) {
    if (capacity == 0) return;
    dided::Text text;
    if (question.kind == QuestionKind::remove) {
        text.add(question.name).add(" silinsin mi?");
    } else if (question.kind == QuestionKind::rename) {
        text.add("Yeni ad (").add(question.name).add("):");
    }
    copy_bounded(out, text.data(), capacity);
}

}  // namespace file_manager
