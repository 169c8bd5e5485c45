// What the file manager does with an entry besides listing it: which
// program opens a file (the image viewer for PNG pictures, the notepad for
// other files, nothing for programs), the argument string that hands the
// path to that program (call 57), deleting (call 59) and renaming (call 60)
// the selected entry, and the small question box that confirms both, with
// its text field for the new name. Apart from the drawing, so it links on
// the host.
#pragma once

#include <stdint.h>

#include "apps/file_manager/listing.h"
#include "ui/widgets.h"

namespace file_manager {

enum class Opener : uint32_t {
    viewer,   // /apps/image_viewer.bin
    notepad,  // /apps/notepad.bin
    none,     // a program (".bin"): shown in the preview only
};

// The opener for a file called `name`: ".png" in any letter case is a
// picture, ".bin" a program, everything else text.
Opener opener_for(const char* name);
// The program path and the process name of an opener (none: null both).
const char* opener_path(Opener opener);
const char* opener_name(Opener opener);

// The argument string that names `path` as one argument: the path itself,
// or in double quotes when it holds a space. False (out empty) when it
// does not fit `capacity` or the path holds a double quote.
bool path_argument(const char* path, char* out, uint32_t capacity);

// Starts the opener of the file `path` (called `name`) with the path as
// its argument: the new process id, or a negative error (-22 when the
// file has no opener or the argument cannot be built).
long open_with(const char* path, const char* name);

// Deletes entry `index` of the shown directory (call 59) and reads the
// directory again: 0, or the call's negative error (the listing then stays
// as it was). -22 without calling for "..", an index past the entries or a
// path that does not fit.
long delete_entry(Listing& listing, uint32_t index);
// Renames entry `index` of the shown directory to `new_name` in the same
// directory (call 60), reads the directory again and selects the new name:
// 0 or a negative error. -22 without calling when the name is not a valid
// one (valid_name), is unchanged, or the index is ".." or past the entries.
long rename_entry(Listing& listing, uint32_t index, const char* new_name);

// ---- The question box ----

enum class QuestionKind : uint32_t { none, remove, rename };

struct Question {
    QuestionKind kind;
    uint32_t index;                // the entry asked about
    char name[NAME_CAPACITY];      // its name when asked
    char answer[NAME_CAPACITY];    // the rename field's text
    ui::TextField field;           // over answer
};

enum class QuestionResult : uint32_t {
    open,       // still asking (the key edited the field or did nothing)
    confirmed,  // Enter: do it
    cancelled,  // Escape: the box is closed
};

// Opens the question about entry `index` (kind remove or rename); the
// rename field starts with the entry's name, caret at its end. False, with
// no question open, for ".." or an index past the entries.
bool question_open(Question& question, const Listing& listing, uint32_t index, QuestionKind kind);
// A key while the question is open: Enter confirms, Escape cancels (and
// closes the question), everything else goes to the rename field.
QuestionResult question_key(Question& question, uint32_t key);
// Closes the question.
void question_close(Question& question);
// The question's line: "<name> silinsin mi?" or "Yeni ad (<name>):".
void question_text(const Question& question, char* out, uint32_t capacity);

}  // namespace file_manager
