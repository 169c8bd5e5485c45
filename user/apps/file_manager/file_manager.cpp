// File manager: one window that browses the disk from the root. The left
// pane lists the shown directory (name, type, size) under its path, the
// right pane shows the first lines of the text file last opened, and below
// them a name field with the buttons that create a directory or an empty
// file, and the buttons that delete and rename the selected entry. Opening
// a file starts its program with the path as argument: a PNG picture in the
// image viewer, any other file (but a ".bin" program) in the notepad, and
// shows the first lines of a text in the right pane. Deleting and renaming
// ask first in a question box (renaming with a field for the new name):
// Enter or its first button does it, Escape or "Iptal" leaves it.
// Keys: Up/Down/PgUp/PgDn/Home/End select, Enter (or a double click)
// opens, Backspace goes up, Delete asks to delete, Tab moves between the
// list and the name field.
#include "abi/keys.h"
#include "apps/file_manager/actions.h"
#include "apps/file_manager/listing.h"
#include "runtime/memory.h"
#include "runtime/program.h"
#include "runtime/text.h"
#include "ui/app.h"
#include "ui/dialog.h"
#include "ui/messages.h"
#include "ui/widgets.h"

namespace {

using file_manager::Listing;
using file_manager::Status;

constexpr char TITLE[] = "Dosya Yoneticisi";
constexpr uint32_t WINDOW_WIDTH = 700;
constexpr uint32_t WINDOW_HEIGHT = 460;

// Two presses on the same row within this many ticks open it.
constexpr uint32_t DOUBLE_CLICK_TICKS = 50;

// Layout, in pixels from the client area's corner.
constexpr int32_t MARGIN = 6;
constexpr int32_t PATH_TOP = 6;
constexpr int32_t HEADER_TOP = 26;
constexpr int32_t PANE_TOP = 44;
constexpr uint32_t ROW_HEIGHT = 18;
constexpr uint32_t LIST_ROWS = 16;
constexpr uint32_t PANE_HEIGHT = LIST_ROWS * ROW_HEIGHT + 6;
constexpr uint32_t LIST_WIDTH = 372;
constexpr int32_t NAME_COLUMN = 6;
constexpr uint32_t NAME_WIDTH = 208;
constexpr int32_t TYPE_COLUMN = 222;
constexpr int32_t SIZE_RIGHT = 366;
constexpr int32_t VIEW_LEFT = MARGIN + static_cast<int32_t>(LIST_WIDTH) + 8;
constexpr uint32_t VIEW_LINE_HEIGHT = 16;
constexpr int32_t FIELD_ROW_TOP = PANE_TOP + static_cast<int32_t>(PANE_HEIGHT) + 8;
constexpr int32_t FIELD_LEFT = 40;
constexpr uint32_t FIELD_WIDTH = 220;
constexpr uint32_t FIELD_HEIGHT = 24;
constexpr int32_t NEW_DIRECTORY_LEFT = FIELD_LEFT + static_cast<int32_t>(FIELD_WIDTH) + 8;
constexpr int32_t NEW_FILE_LEFT = NEW_DIRECTORY_LEFT + 106;
constexpr uint32_t BUTTON_WIDTH = 100;
constexpr int32_t DELETE_LEFT = NEW_FILE_LEFT + 106;
constexpr uint32_t DELETE_WIDTH = 60;
constexpr int32_t RENAME_LEFT = DELETE_LEFT + static_cast<int32_t>(DELETE_WIDTH) + 6;
constexpr uint32_t RENAME_WIDTH = 110;

constexpr int32_t MESSAGE_TOP = FIELD_ROW_TOP + 32;
constexpr int32_t HINT_TOP = MESSAGE_TOP + 22;

struct State {
    ui::AppWindow window;
    Listing listing;
    file_manager::Preview preview;
    bool preview_shown;
    char preview_path[file_manager::PATH_CAPACITY];  // the file shown in the right pane
    char name_buffer[file_manager::NAME_CAPACITY];
    ui::TextField field;
    bool field_focused;
    char message[96];
    bool message_error;
    file_manager::Question question;  // open while kind is not none
    bool away;                // a program was started and took the focus
    uint32_t first_row;       // first list entry shown
    uint32_t last_click_tick;
    uint32_t last_click_index;
    // Cleared by a double click, so that a third quick press starts a new pair.
    bool last_click_valid;
    bool dirty;
};

int32_t cx(const State& state) { return ui::client_x(state.window); }
int32_t cy(const State& state) { return ui::client_y(state.window); }
// The width left beside the list: a client area of 700 pixels gives 700 - 392 = 308. The
// comparison keeps the unsigned subtraction from wrapping in a narrow window, and paint_viewer
// draws nothing for the 0 returned then.
uint32_t view_width(const State& state) {
    const uint32_t width = ui::client_width(state.window);
    return width > static_cast<uint32_t>(VIEW_LEFT + MARGIN) ? width - static_cast<uint32_t>(VIEW_LEFT + MARGIN) : 0;
}

void set_message(State& state, const char* text, bool error) {
    dided::copy_text(state.message, sizeof(state.message), text);
    state.message_error = error;
    state.dirty = true;
}

void show_status(State& state, Status status) {
    if (status == Status::ok) {
        // Success removes the message of an earlier action.
        set_message(state, "", false);
    } else {
        set_message(state, file_manager::status_message(status), true);
    }
}

// Keeps the selection inside the rows shown.
void follow_selection(State& state) {
    const uint32_t selected = state.listing.selected;
    if (selected < state.first_row) state.first_row = selected;
    // Scrolls just far enough: with entry 20 selected and first_row 0, first_row becomes 5 and the
    // selection is the last of the rows 5 to 20.
    if (selected >= state.first_row + LIST_ROWS) state.first_row = selected - LIST_ROWS + 1;
    const uint32_t count = state.listing.count;
    const uint32_t last_first = count > LIST_ROWS ? count - LIST_ROWS : 0;
    // Avoids blank rows at the end once the list has become shorter: 18 entries allow first_row 2
    // at most. This cannot hide a selection that lies within the list.
    if (state.first_row > last_first) state.first_row = last_first;
}

// ---- Painting ----

void paint_list(const State& state) {
    const Listing& listing = state.listing;
    const int32_t x = cx(state) + MARGIN;
    const int32_t y = cy(state) + PANE_TOP;
    ui::draw_text(x + NAME_COLUMN, cy(state) + HEADER_TOP, "Ad", ui::COLOUR_HINT);
    ui::draw_text(x + TYPE_COLUMN, cy(state) + HEADER_TOP, "Tur", ui::COLOUR_HINT);
    ui::draw_text(x + SIZE_RIGHT - 40, cy(state) + HEADER_TOP, "Boyut", ui::COLOUR_HINT);
    ui::draw_panel(x, y, LIST_WIDTH, PANE_HEIGHT, ui::COLOUR_WHITE, true);
    // Keeps rows off the panel's border. It is paired with the pop_clip at the end of the
    // function, and the clip for each name nests inside it.
    ui::push_clip(x + 3, y + 3, LIST_WIDTH - 6, PANE_HEIGHT - 6);
    // A depth of 0 stands for no open directory at all, not even the root; create_entry tests the
    // same value.
    if (listing.depth == 0) {
        ui::draw_text(x + NAME_COLUMN, y + 4, "Dosya sistemi yok.", ui::COLOUR_ERROR);
    } else if (listing.count == 0) {
        ui::draw_text(x + NAME_COLUMN, y + 4, "(bos dizin)", ui::COLOUR_HINT);
    }
    for (uint32_t row = 0; row < LIST_ROWS; ++row) {
        const uint32_t index = state.first_row + row;
        if (index >= listing.count) break;
        const file_manager::Entry& entry = listing.entries[index];
        const int32_t row_y = y + 3 + static_cast<int32_t>(row * ROW_HEIGHT);
        uint32_t colour = ui::COLOUR_TEXT;
        if (index == listing.selected) {
            // The selection turns to the dimmer colour while the name field has the focus, which
            // shows where the keys go.
            ui::fill_rect(x + 3, row_y, LIST_WIDTH - 6, ROW_HEIGHT,
                          state.field_focused ? ui::COLOUR_MID : ui::COLOUR_SELECTION);
            colour = ui::COLOUR_WHITE;
        }
        // Cuts a long name at 214 pixels, ahead of the type column at 222. It must be popped
        // before the type and size are drawn, since they lie outside it.
        ui::push_clip(x + NAME_COLUMN, row_y, NAME_WIDTH, ROW_HEIGHT);
        ui::draw_text(x + NAME_COLUMN, row_y + 1, entry.name, colour);
        ui::pop_clip();
        const bool directory = entry.type == abi::DIRECTORY_ENTRY_DIRECTORY;
        ui::draw_text(x + TYPE_COLUMN, row_y + 1, directory ? "Dizin" : "Dosya", colour);
        // Directories keep the dash; only files have their size formatted over it.
        char size[24] = "-";
        if (!directory) file_manager::format_size(entry.size, size, sizeof(size));
        // Subtracting the text's width aligns the sizes at their right edge.
        ui::draw_text(x + SIZE_RIGHT - static_cast<int32_t>(ui::text_width(size)), row_y + 1, size, colour);
    }
    ui::pop_clip();
}

void paint_viewer(const State& state) {
    const int32_t x = cx(state) + VIEW_LEFT;
    const int32_t y = cy(state) + PANE_TOP;
    const uint32_t width = view_width(state);
    // The panel's inner width is taken as width - 6 below, which would wrap for an unsigned value
    // under 6.
    if (width < 16) return;
    dided::Text title;
    title.add("Gorunum");
    if (state.preview_shown) {
        char size[24];
        file_manager::format_size(state.preview.size, size, sizeof(size));
        title.add(": ").add(state.preview.name).add(" (").add(size).add(')');
        if (state.preview.more) title.add(" ...");
    }
    ui::push_clip(x, cy(state) + HEADER_TOP, width, ui::GLYPH_HEIGHT);
    ui::draw_text(x + 4, cy(state) + HEADER_TOP, title.data(), ui::COLOUR_HINT);
    ui::pop_clip();
    ui::draw_panel(x, y, width, PANE_HEIGHT, ui::COLOUR_WHITE, true);
    ui::push_clip(x + 3, y + 3, width - 6, PANE_HEIGHT - 6);
    if (!state.preview_shown) {
        ui::draw_text(x + 6, y + 4, "Metin dosyasi secip\nEnter'a basin.", ui::COLOUR_HINT);
    } else if (state.preview.line_count == 0) {
        ui::draw_text(x + 6, y + 4, "(bos dosya)", ui::COLOUR_HINT);
    }
    // 288 / 16 gives 18 lines; lines the preview holds beyond that are not drawn.
    const uint32_t lines = (PANE_HEIGHT - 6) / VIEW_LINE_HEIGHT;
    for (uint32_t i = 0; state.preview_shown && i < state.preview.line_count && i < lines; ++i) {
        ui::draw_text(x + 6, y + 4 + static_cast<int32_t>(i * VIEW_LINE_HEIGHT), state.preview.lines[i],
                      ui::COLOUR_TEXT);
    }
    ui::pop_clip();
}

void paint_controls(const State& state) {
    const int32_t x = cx(state);
    const int32_t y = cy(state) + FIELD_ROW_TOP;
    ui::draw_text(x + MARGIN, y + 4, "Ad:", ui::COLOUR_TEXT);
    ui::draw_panel(x + FIELD_LEFT, y, FIELD_WIDTH, FIELD_HEIGHT, ui::COLOUR_WHITE, true);
    ui::field_paint(state.field, x + FIELD_LEFT + 4, y + 4, FIELD_WIDTH - 8, state.field_focused, ui::COLOUR_TEXT,
                    ui::COLOUR_TEXT, false);
    ui::draw_text_button(x + NEW_DIRECTORY_LEFT, y, BUTTON_WIDTH, FIELD_HEIGHT, "Yeni dizin", false);
    ui::draw_text_button(x + NEW_FILE_LEFT, y, BUTTON_WIDTH, FIELD_HEIGHT, "Yeni dosya", false);
    ui::draw_text_button(x + DELETE_LEFT, y, DELETE_WIDTH, FIELD_HEIGHT, "Sil", false);
    ui::draw_text_button(x + RENAME_LEFT, y, RENAME_WIDTH, FIELD_HEIGHT, "Ad degistir", false);
    ui::draw_text(x + MARGIN, cy(state) + MESSAGE_TOP, state.message,
                  state.message_error ? ui::COLOUR_ERROR : ui::COLOUR_ACCENT);
    ui::draw_text(x + MARGIN, cy(state) + HINT_TOP,
                  "Yukari/Asagi: sec | Enter: ac | Geri: ust dizin | Del: sil | Tab: ad alani", ui::COLOUR_HINT);
}

// ---- The question box ----

// The open question is the rename one.
bool renaming(const State& state) { return state.question.kind == file_manager::QuestionKind::rename; }

// The question box over the window, with the rename field when renaming.
void paint_question(const State& state) {
    const ui::QuestionBox box = ui::question_box_in(state.window);
    char line[96];
    file_manager::question_text(state.question, line, sizeof(line));
    ui::draw_question_box(box, renaming(state) ? "Yeniden adlandir" : "Silme onayi", line,
                          renaming(state) ? nullptr : "Bu islem geri alinamaz.", renaming(state) ? "Tamam" : "Sil",
                          "Iptal");
    if (!renaming(state)) return;
    const int32_t x = ui::question_line_x(box);
    const int32_t y = ui::question_line_y(box);
    const uint32_t width = ui::question_line_width(box);
    ui::draw_panel(x, y, width, FIELD_HEIGHT, ui::COLOUR_WHITE, true);
    ui::field_paint(state.question.field, x + 4, y + 4, width - 8, true, ui::COLOUR_TEXT, ui::COLOUR_TEXT, false);
}

void paint(const State& state) {
    const ui::AppWindow& window = state.window;
    ui::app_begin_paint(window);
    ui::push_clip(cx(state), cy(state), ui::client_width(window), ui::client_height(window));
    dided::Text path;
    path.add("Yol: ").add(state.listing.path);
    if (state.listing.truncated) path.add("  (ilk 128 oge)");
    ui::draw_text(cx(state) + MARGIN, cy(state) + PATH_TOP, path.data(), ui::COLOUR_TEXT);
    paint_list(state);
    paint_viewer(state);
    paint_controls(state);
    if (state.question.kind != file_manager::QuestionKind::none) paint_question(state);
    ui::pop_clip();
    ui::app_end_paint();
}

// ---- Actions ----

// Shows the first lines of the file at `path` in the right pane; false
// (with the reason as the message) when it cannot be read.
bool show_preview(State& state, const file_manager::Entry& entry, const char* path) {
    const file_manager::PreviewStatus status = file_manager::load_preview(path, state.preview);
    if (status == file_manager::PreviewStatus::open_failed) {
        set_message(state, "Dosya acilamadi.", true);
        return false;
    }
    if (status == file_manager::PreviewStatus::read_failed) {
        set_message(state, "Dosya okunamadi.", true);
        return false;
    }
    dided::copy_text(state.preview.name, sizeof(state.preview.name), entry.name);
    state.preview.size = entry.size;
    state.preview_shown = true;
    memcpy(state.preview_path, path, sizeof(state.preview_path));
    state.preview_path[sizeof(state.preview_path) - 1] = '\0';
    set_message(state, "", false);
    return true;
}

void open_selected(State& state) {
    Listing& listing = state.listing;
    if (listing.selected >= listing.count) {
        show_status(state, Status::no_entry);
        return;
    }
    const file_manager::Entry entry = listing.entries[listing.selected];
    if (entry.parent || entry.type == abi::DIRECTORY_ENTRY_DIRECTORY) {
        show_status(state, file_manager::listing_enter(listing, listing.selected));
        state.first_row = 0;
        follow_selection(state);
        state.dirty = true;
        return;
    }
    char path[file_manager::PATH_CAPACITY];
    if (!file_manager::child_path(listing, entry.name, path, sizeof(path))) {
        show_status(state, Status::path_too_long);
        return;
    }
    const file_manager::Opener opener = file_manager::opener_for(entry.name);
    if (opener != file_manager::Opener::viewer && !show_preview(state, entry, path)) return;
    if (opener == file_manager::Opener::none) {
        set_message(state, "Program dosyasi: Terminal'de run ile baslatilir.", false);
        return;
    }
    const long pid = file_manager::open_with(path, entry.name);
    dided::Text text;
    if (pid < 0) {
        char line[96];
        ui::format_error(opener == file_manager::Opener::viewer ? "Resim Goruntuleyici acilamadi"
                                                                : "Not Defteri acilamadi",
                         pid, line, sizeof(line));
        set_message(state, line, true);
        return;
    }
    state.away = true;
    text.add(file_manager::opener_name(opener)).add(" ile acildi: ").add(entry.name);
    set_message(state, text.data(), false);
}

// Coming back from a program it started, which may have changed the
// disk, so the directory is read again (the selection kept by name) and the
// text in the right pane too, when its file is still there (else the pane
// is emptied).
void read_again(State& state) {
    if (state.listing.depth == 0 || state.question.kind != file_manager::QuestionKind::none) return;
    file_manager::listing_reload(state.listing);
    follow_selection(state);
    if (!state.preview_shown) return;
    const char* name = state.preview_path;
    for (const char* p = state.preview_path; *p != '\0'; ++p)
        if (*p == '/') name = p + 1;
    for (uint32_t i = 0; i < state.listing.count; ++i) {
        const file_manager::Entry& entry = state.listing.entries[i];
        char path[file_manager::PATH_CAPACITY];
        if (strcmp(entry.name, name) != 0 || !file_manager::child_path(state.listing, entry.name, path, sizeof(path)) ||
            strcmp(path, state.preview_path) != 0) {
            continue;
        }
        const file_manager::Entry copy = entry;
        if (file_manager::load_preview(path, state.preview) == file_manager::PreviewStatus::ok) {
            memcpy(state.preview.name, copy.name, sizeof(state.preview.name));
            state.preview.size = copy.size;
        }
        return;
    }
    state.preview_shown = false;  // the file is gone
}

void go_up(State& state) {
    show_status(state, file_manager::listing_up(state.listing));
    // first_row is not reset as on entering a directory, only corrected where the new list or
    // selection requires it.
    follow_selection(state);
    state.dirty = true;
}

// Creates a directory or an empty file named by the field in the shown
// directory.
void create_entry(State& state, bool directory) {
    // Each failure message starts with this text and adds its reason, if one is known.
    const char* failed = directory ? "Dizin olusturulamadi." : "Dosya olusturulamadi.";
    dided::Text text;
    if (state.listing.depth == 0) {
        text.add(failed).add(" Dosya sistemi yok.");
        set_message(state, text.data(), true);
        return;
    }
    // The name and the path's length are checked before the system call, so that each gets its own
    // message.
    if (!file_manager::valid_name(state.name_buffer)) {
        text.add(failed).add(" Gecersiz ad.");
        set_message(state, text.data(), true);
        return;
    }
    char path[file_manager::PATH_CAPACITY];
    if (!file_manager::child_path(state.listing, state.name_buffer, path, sizeof(path))) {
        text.add(failed).add(" Yol cok uzun.");
        set_message(state, text.data(), true);
        return;
    }
    const long result = directory ? dided::directory_create(path) : dided::file_create(path);
    if (result < 0) {
        text.add(failed);
        // Bad names and overlong paths were turned away above, so this error is reported as a name
        // already in use. Errors other than these two show the plain failure text.
        if (result == abi::ERROR_INVALID_ARGUMENT) text.add(" Bu ad zaten var.");
        if (result == abi::ERROR_NO_DEVICE) text.add(" Dosya sistemi yok.");
        set_message(state, text.data(), true);
        return;
    }
    const Status status = file_manager::listing_reload(state.listing);
    // Must follow the reload, as the new entry is not in the list before it.
    file_manager::listing_select(state.listing, state.name_buffer);
    follow_selection(state);
    // The name has to be copied into the message before field_clear empties the field.
    text.add(directory ? "Dizin olusturuldu: " : "Dosya olusturuldu: ").add(state.name_buffer);
    ui::field_clear(state.field);
    if (status == Status::ok) {
        set_message(state, text.data(), false);
    } else {
        // The entry has been created, but the list could not be read again, so that error is shown
        // instead of the success text.
        show_status(state, status);
    }
}

// Opens the question about the selected entry.
void ask(State& state, file_manager::QuestionKind kind) {
    if (!file_manager::question_open(state.question, state.listing, state.listing.selected, kind)) {
        set_message(state, "Once bir dosya veya dizin secin.", true);
        return;
    }
    set_message(state, "", false);
}

// True when the right pane shows the file `name` of the shown directory.
bool previewed(const State& state, const char* name) {
    char path[file_manager::PATH_CAPACITY];
    return state.preview_shown && file_manager::child_path(state.listing, name, path, sizeof(path)) &&
           strcmp(path, state.preview_path) == 0;
}

// Does what the open question asks, then closes it; a rename to a name
// that is not valid keeps it open.
void confirm(State& state) {
    file_manager::Question& question = state.question;
    char line[96];
    dided::Text text;
    if (question.kind == file_manager::QuestionKind::remove) {
        const long result = file_manager::delete_entry(state.listing, question.index);
        if (result < 0) {
            ui::format_error("Silinemedi", result, line, sizeof(line));
            set_message(state, line, true);
        } else {
            if (previewed(state, question.name)) state.preview_shown = false;
            text.add("Silindi: ").add(question.name);
            set_message(state, text.data(), false);
        }
    } else if (question.kind == file_manager::QuestionKind::rename) {
        if (!file_manager::valid_name(question.answer)) {
            set_message(state, "Yeniden adlandirilamadi: gecersiz ad.", true);
            return;
        }
        if (strcmp(question.answer, question.name) == 0) {
            file_manager::question_close(question);
            set_message(state, "", false);
            return;
        }
        const long result = file_manager::rename_entry(state.listing, question.index, question.answer);
        if (result < 0) {
            ui::format_error("Yeniden adlandirilamadi", result, line, sizeof(line));
            set_message(state, line, true);
        } else {
            if (previewed(state, question.name)) {
                memcpy(state.preview.name, question.answer, sizeof(state.preview.name));
                file_manager::child_path(state.listing, question.answer, state.preview_path,
                                         sizeof(state.preview_path));
            }
            text.add("Yeni ad: ").add(question.answer);
            set_message(state, text.data(), false);
        }
    }
    file_manager::question_close(question);
    follow_selection(state);
}

// A key while the question is open.
void question_key(State& state, uint32_t key) {
    state.dirty = true;
    if (file_manager::question_key(state.question, key) == file_manager::QuestionResult::confirmed) confirm(state);
}

// A press while the question is open: only its two answers act.
void question_press(State& state, int32_t px, int32_t py) {
    const ui::QuestionAnswer answer = ui::question_box_answer(ui::question_box_in(state.window), px, py);
    if (answer == ui::QuestionAnswer::yes) {
        confirm(state);
    } else if (answer == ui::QuestionAnswer::no) {
        file_manager::question_close(state.question);
    } else {
        return;
    }
    state.dirty = true;
}

void move_selection(State& state, int32_t delta) {
    const uint32_t before = state.listing.selected;
    file_manager::listing_move(state.listing, delta);
    follow_selection(state);
    // A key pressed at the end of the list leaves the selection where it is and causes no repaint.
    if (state.listing.selected != before) state.dirty = true;
}

void set_field_focus(State& state, bool focused) {
    if (state.field_focused == focused) return;
    state.field_focused = focused;
    state.dirty = true;
}

void on_key(State& state, uint32_t key) {
    if (state.question.kind != file_manager::QuestionKind::none) {
        question_key(state, key);
        return;
    }
    if (key == abi::KEY_TAB) {
        set_field_focus(state, !state.field_focused);
        return;
    }
    if (!state.field_focused && key >= 32 && key <= 126) {
        // Typing a name starts in the field.
        set_field_focus(state, true);
    }
    if (state.field_focused) {
        if (ui::field_key(state.field, key)) state.dirty = true;
        return;
    }
    switch (key) {
    case abi::KEY_UP: move_selection(state, -1); break;
    case abi::KEY_DOWN: move_selection(state, 1); break;
    case abi::KEY_PAGEUP: move_selection(state, -static_cast<int32_t>(LIST_ROWS)); break;
    case abi::KEY_PAGEDOWN: move_selection(state, static_cast<int32_t>(LIST_ROWS)); break;
    case abi::KEY_HOME: move_selection(state, -0x10000); break;
    case abi::KEY_END: move_selection(state, 0x10000); break;
    case abi::KEY_ENTER: open_selected(state); break;
    case abi::KEY_BACKSPACE: go_up(state); break;
    case abi::KEY_DELETE: ask(state, file_manager::QuestionKind::remove); break;
    default: break;
    }
}

void on_press(State& state, int32_t px, int32_t py) {
    if (state.question.kind != file_manager::QuestionKind::none) {
        question_press(state, px, py);
        return;
    }
    const int32_t list_x = cx(state) + MARGIN;
    const int32_t list_y = cy(state) + PANE_TOP;
    const int32_t field_row = cy(state) + FIELD_ROW_TOP;
    if (ui::inside(px, py, list_x + 3, list_y + 3, LIST_WIDTH - 6, PANE_HEIGHT - 6)) {
        set_field_focus(state, false);
        const uint32_t index = state.first_row + static_cast<uint32_t>(py - list_y - 3) / ROW_HEIGHT;
        if (index >= state.listing.count) return;
        const uint32_t now = static_cast<uint32_t>(dided::ticks());
        const bool second = state.last_click_valid && state.last_click_index == index &&
                            now - state.last_click_tick <= DOUBLE_CLICK_TICKS;
        state.last_click_valid = !second;
        state.last_click_index = index;
        state.last_click_tick = now;
        if (state.listing.selected != index) {
            state.listing.selected = index;
            state.dirty = true;
        }
        if (second) open_selected(state);
        return;
    }
    if (ui::inside(px, py, cx(state) + FIELD_LEFT, field_row, FIELD_WIDTH, FIELD_HEIGHT)) {
        set_field_focus(state, true);
        return;
    }
    if (ui::inside(px, py, cx(state) + NEW_DIRECTORY_LEFT, field_row, BUTTON_WIDTH, FIELD_HEIGHT)) {
        create_entry(state, true);
        return;
    }
    if (ui::inside(px, py, cx(state) + NEW_FILE_LEFT, field_row, BUTTON_WIDTH, FIELD_HEIGHT)) {
        create_entry(state, false);
        return;
    }
    if (ui::inside(px, py, cx(state) + DELETE_LEFT, field_row, DELETE_WIDTH, FIELD_HEIGHT)) {
        set_field_focus(state, false);
        ask(state, file_manager::QuestionKind::remove);
        return;
    }
    if (ui::inside(px, py, cx(state) + RENAME_LEFT, field_row, RENAME_WIDTH, FIELD_HEIGHT)) {
        set_field_focus(state, false);
        ask(state, file_manager::QuestionKind::rename);
    }
}

}  // namespace

DIDED_ENTRY int main() {
    State* state = new State{};
    ui::field_init(state->field, state->name_buffer, sizeof(state->name_buffer));
    if (!ui::app_open(state->window, TITLE, WINDOW_WIDTH, WINDOW_HEIGHT)) dided::exit(1);
    show_status(*state, file_manager::listing_open_root(state->listing));
    state->dirty = true;
    for (;;) {
        if (state->dirty) {
            paint(*state);
            state->dirty = false;
        }
        const ui::AppEvent event = ui::app_poll(state->window, 0);
        // The first event once the focus is back from a program it started
        // (the window may not have seen the focus leave).
        if (state->away && dided::input_focus() == static_cast<long>(state->window.pid)) {
            state->away = false;
            read_again(*state);
            state->dirty = true;
        }
        switch (event.type) {
        case ui::AppEventType::key: on_key(*state, event.key); break;
        case ui::AppEventType::press: on_press(*state, event.x, event.y); break;
        case ui::AppEventType::focus: state->dirty = true; break;
        default: break;
        }
    }
}
