// The notepad (/apps/notepad.bin): one window with a path field, "Ac" and
// "Kaydet" buttons, a multi-line text of at most 8192 bytes with a caret,
// and a status line for messages and the caret position. Started with an
// argument (call 57), it opens the file that argument names; without one
// the path field holds /home/not.txt and nothing is read.
//
// Keys: Tab moves between the path field and the text; Enter in the path
// field and Control+O open the file, Control+S saves it; other control
// codes and Escape change nothing. The close box with unsaved changes asks
// first ("Kaydedilmemis degisiklikler": Kaydet saves and closes, Kaydetme
// closes, Iptal goes back; Enter and Escape answer Kaydet and Iptal).
// Painting happens only after something changed.
#include <new>

#include "abi/keys.h"
#include "apps/notepad/document.h"
#include "apps/notepad/text_buffer.h"
#include "runtime/arguments.h"
#include "runtime/program.h"
#include "runtime/text.h"
#include "ui/app.h"
#include "ui/widgets.h"

namespace {

using notepad::EditResult;
using notepad::FileStatus;

constexpr char TITLE[] = "Not Defteri";
constexpr char DEFAULT_PATH[] = "/home/not.txt";
constexpr char HINT[] = "Ctrl+O: ac, Ctrl+S: kaydet, Tab: yol / metin";
constexpr char UNSAVED[] = "Kaydedilmemis degisiklikler: acmak icin tekrar Ac.";
constexpr char NO_MEMORY[] = "Bellek yetersiz.";

constexpr uint32_t WINDOW_WIDTH = 600;
constexpr uint32_t WINDOW_HEIGHT = 440;
// The path call copies at most 128 bytes with the NUL.
constexpr uint32_t PATH_CAPACITY = 128;

constexpr uint32_t KEY_OPEN = abi::KEY_CONTROL_O;
constexpr uint32_t KEY_SAVE = abi::KEY_CONTROL_S;
constexpr char CLOSE_QUESTION[] = "Kaydedilmemis degisiklikler";
constexpr uint32_t DIALOG_WIDTH = 340;
constexpr uint32_t DIALOG_HEIGHT = 104;

constexpr uint32_t TEXT_BACKGROUND = ui::COLOUR_WHITE;
constexpr uint32_t LINE_HEIGHT = ui::GLYPH_HEIGHT;

enum ButtonId : uint32_t { BUTTON_NONE, BUTTON_OPEN, BUTTON_SAVE };
// The answers of the close question, in their order on the dialog.
enum CloseAnswer : uint32_t { ANSWER_SAVE, ANSWER_DISCARD, ANSWER_CANCEL, ANSWER_COUNT };
constexpr const char* ANSWER_LABELS[ANSWER_COUNT] = {"Kaydet", "Kaydetme", "Iptal"};

struct Rect {
    int32_t x, y;
    uint32_t width, height;

    bool contains(int32_t px, int32_t py) const { return ui::inside(px, py, x, y, width, height); }
};

int32_t offset(uint32_t value) { return static_cast<int32_t>(value); }

// Where everything lies, from the window's client area.
struct Layout {
    Rect path_panel, open_button, save_button, text_panel;
    int32_t text_x, text_y;  // top-left of the first visible character
    uint32_t rows, columns;  // characters that fit in the text panel
    int32_t status_y;
    int32_t client_x;
    uint32_t client_width;
};

Layout layout_of(const ui::AppWindow& window) {
    const int32_t x = ui::client_x(window);
    const int32_t y = ui::client_y(window);
    const uint32_t width = ui::client_width(window);
    const uint32_t height = ui::client_height(window);
    Layout layout = {};
    layout.client_x = x;
    layout.client_width = width;
    layout.save_button = {x + offset(width) - 78, y + 4, 72, 24};
    layout.open_button = {layout.save_button.x - 52, y + 4, 48, 24};
    const int32_t field_left = x + 60;
    const int32_t field_right = layout.open_button.x - 6;
    layout.path_panel = {field_left, y + 4, field_right > field_left ? static_cast<uint32_t>(field_right - field_left) : 0,
                         24};
    const uint32_t text_height = height > 34 + 26 ? height - 34 - 26 : 0;
    layout.text_panel = {x + 4, y + 34, width > 8 ? width - 8 : 0, text_height};
    layout.text_x = layout.text_panel.x + 4;
    layout.text_y = layout.text_panel.y + 3;
    layout.rows = text_height > 6 ? (text_height - 6) / LINE_HEIGHT : 0;
    layout.columns = layout.text_panel.width > 8 ? (layout.text_panel.width - 8) / ui::GLYPH_WIDTH : 0;
    layout.status_y = y + offset(height) - 20;
    return layout;
}

struct Notepad {
    ui::AppWindow* window;
    notepad::TextBuffer buffer;
    notepad::View view;
    char path_text[PATH_CAPACITY];
    ui::TextField path;
    char scratch[notepad::TEXT_CAPACITY];  // a file being read, until it is known whole
    bool path_focused;
    bool modified;       // changed since the last open or save
    bool confirm_open;   // the last action was an open refused for unsaved changes
    bool asking_close;   // the close question is shown
    uint32_t pressed;    // ButtonId held down with the mouse
    const char* message;
    uint32_t message_colour;
};

void init(Notepad& pad, ui::AppWindow& window) {
    pad.window = &window;
    notepad::buffer_clear(pad.buffer);
    pad.view = {0, 0};
    ui::field_init(pad.path, pad.path_text, PATH_CAPACITY);
    ui::field_assign(pad.path, DEFAULT_PATH);
    pad.path_focused = false;
    pad.modified = false;
    pad.confirm_open = false;
    pad.asking_close = false;
    pad.pressed = BUTTON_NONE;
    pad.message = HINT;
    pad.message_colour = ui::COLOUR_HINT;
}

void say(Notepad& pad, const char* text, bool error) {
    pad.message = text;
    pad.message_colour = error ? ui::COLOUR_ERROR : ui::COLOUR_ACCENT;
}

void follow_caret(Notepad& pad) {
    const Layout layout = layout_of(*pad.window);
    notepad::view_follow(pad.view, pad.buffer, layout.rows, layout.columns);
}

void open_file(Notepad& pad) {
    if (pad.modified && !pad.confirm_open) {
        pad.confirm_open = true;
        say(pad, UNSAVED, true);
        return;
    }
    pad.confirm_open = false;
    uint32_t length = 0;
    const FileStatus status = notepad::load_file(pad.path_text, pad.scratch, notepad::TEXT_CAPACITY, length);
    if (status == FileStatus::opened) {
        notepad::buffer_assign(pad.buffer, pad.scratch, length);
        pad.view = {0, 0};
        pad.modified = false;
        pad.path_focused = false;
    }
    say(pad, notepad::status_text(status), status != FileStatus::opened);
}

// Opens the file named by the program's first argument, if it was given
// one; the path field keeps the name even when the file cannot be read, so
// saving creates it.
void open_argument(Notepad& pad) {
    auto* arguments = new (std::nothrow) dided::Arguments;
    if (arguments == nullptr) return;
    if (dided::read_arguments(arguments) && arguments->count > 0 && arguments->value[0][0] != '\0') {
        ui::field_assign(pad.path, arguments->value[0]);
        open_file(pad);
    }
    delete arguments;
}

void save_file(Notepad& pad) {
    pad.confirm_open = false;
    const FileStatus status = notepad::save_file(pad.path_text, pad.buffer.text, pad.buffer.length);
    if (status == FileStatus::saved) pad.modified = false;
    say(pad, notepad::status_text(status), status != FileStatus::saved);
}

void run_button(Notepad& pad, uint32_t id) {
    if (id == BUTTON_OPEN) open_file(pad);
    if (id == BUTTON_SAVE) save_file(pad);
}

// The close question's panel, centred on the window.
Rect dialog_rect(const ui::AppWindow& window) {
    return {window.x + offset((window.width - DIALOG_WIDTH) / 2), window.y + offset((window.height - DIALOG_HEIGHT) / 2),
            DIALOG_WIDTH, DIALOG_HEIGHT};
}

Rect answer_rect(const ui::AppWindow& window, uint32_t answer) {
    const Rect dialog = dialog_rect(window);
    return {dialog.x + 16 + offset(answer * 106), dialog.y + 64, 96, 26};
}

// Carries out an answer of the close question: the program ends unless
// the answer is Iptal or the save failed (its message then shows).
void answer_close(Notepad& pad, uint32_t answer) {
    pad.asking_close = false;
    if (answer == ANSWER_CANCEL) return;
    if (answer == ANSWER_SAVE) {
        save_file(pad);
        if (pad.modified) return;
    }
    dided::exit(0);
}

// The close box: ends the program, or asks while there are unsaved changes.
void on_close(Notepad& pad) {
    if (!pad.modified) dided::exit(0);
    pad.asking_close = true;
}

// True when the key changed what is shown.
bool on_key(Notepad& pad, uint32_t code) {
    if (pad.asking_close) {
        if (code == abi::KEY_ENTER) answer_close(pad, ANSWER_SAVE);
        if (code == abi::KEY_ESCAPE) answer_close(pad, ANSWER_CANCEL);
        return !pad.asking_close;
    }
    if (code != KEY_OPEN) pad.confirm_open = false;
    if (code == abi::KEY_TAB) {
        pad.path_focused = !pad.path_focused;
        return true;
    }
    if (code == KEY_OPEN) {
        open_file(pad);
        return true;
    }
    if (code == KEY_SAVE) {
        save_file(pad);
        return true;
    }
    if (pad.path_focused) {
        if (code == abi::KEY_ENTER) {
            open_file(pad);
            return true;
        }
        return ui::field_key(pad.path, code);
    }
    const Layout layout = layout_of(*pad.window);
    switch (notepad::buffer_key(pad.buffer, code, layout.rows)) {
        case EditResult::ignored:
            return false;
        case EditResult::changed:
            pad.modified = true;
            pad.message = nullptr;
            break;
        case EditResult::full:
            say(pad, notepad::status_text(FileStatus::too_large), true);
            break;
        case EditResult::moved:
            break;
    }
    follow_caret(pad);
    return true;
}

// Column under the pointer for text drawn from `left`, rounded to the
// nearest gap between characters.
uint32_t column_at(int32_t px, int32_t left) {
    const int32_t dx = px - left + offset(ui::GLYPH_WIDTH / 2);
    return dx > 0 ? static_cast<uint32_t>(dx) / ui::GLYPH_WIDTH : 0;
}

bool on_press(Notepad& pad, int32_t px, int32_t py) {
    if (pad.asking_close) {
        for (uint32_t answer = 0; answer < ANSWER_COUNT; ++answer) {
            if (answer_rect(*pad.window, answer).contains(px, py)) {
                answer_close(pad, answer);
                return true;
            }
        }
        return false;
    }
    pad.confirm_open = false;
    const Layout layout = layout_of(*pad.window);
    if (layout.open_button.contains(px, py)) {
        pad.pressed = BUTTON_OPEN;
        return true;
    }
    if (layout.save_button.contains(px, py)) {
        pad.pressed = BUTTON_SAVE;
        return true;
    }
    if (layout.path_panel.contains(px, py)) {
        const uint32_t columns = layout.path_panel.width > 8 ? (layout.path_panel.width - 8) / ui::GLYPH_WIDTH : 0;
        const uint32_t first = ui::field_first_visible(pad.path, columns);
        const uint32_t column = first + column_at(px, layout.path_panel.x + 4);
        pad.path.cursor = column < pad.path.length ? column : pad.path.length;
        pad.path_focused = true;
        return true;
    }
    if (layout.text_panel.contains(px, py)) {
        const uint32_t row = py > layout.text_y ? static_cast<uint32_t>(py - layout.text_y) / LINE_HEIGHT : 0;
        notepad::buffer_place_caret(pad.buffer, pad.view.first_line + row,
                                    pad.view.first_column + column_at(px, layout.text_x));
        pad.path_focused = false;
        follow_caret(pad);
        return true;
    }
    return false;
}

bool on_release(Notepad& pad, int32_t px, int32_t py) {
    if (pad.pressed == BUTTON_NONE) return false;
    const Layout layout = layout_of(*pad.window);
    const uint32_t id = pad.pressed;
    pad.pressed = BUTTON_NONE;
    const Rect& button = id == BUTTON_OPEN ? layout.open_button : layout.save_button;
    if (button.contains(px, py)) run_button(pad, id);
    return true;
}

void paint_text(const Notepad& pad, const Layout& layout) {
    const Rect& panel = layout.text_panel;
    ui::draw_panel(panel.x, panel.y, panel.width, panel.height, TEXT_BACKGROUND, true);
    if (panel.width < 5 || panel.height < 5) return;
    ui::push_clip(panel.x + 2, panel.y + 2, panel.width - 4, panel.height - 4);
    const notepad::TextBuffer& buffer = pad.buffer;
    uint32_t start = notepad::buffer_line_start(buffer, pad.view.first_line);
    const uint32_t lines = notepad::buffer_line_count(buffer);
    for (uint32_t row = 0; row < layout.rows + 1 && pad.view.first_line + row < lines; ++row) {
        const uint32_t length = notepad::buffer_line_length(buffer, start);
        if (length > pad.view.first_column) {
            uint32_t count = length - pad.view.first_column;
            // One partly visible character past the last whole column.
            if (count > layout.columns + 1) count = layout.columns + 1;
            dided::graphics_draw_text(static_cast<uint32_t>(layout.text_x),
                                      static_cast<uint32_t>(layout.text_y + offset(row * LINE_HEIGHT)),
                                      buffer.text + start + pad.view.first_column, count, ui::COLOUR_TEXT);
        }
        start += length + 1;
    }
    if (!pad.path_focused && pad.window->focused) {
        const uint32_t line = notepad::buffer_caret_line(buffer);
        const uint32_t column = notepad::buffer_caret_column(buffer);
        if (line >= pad.view.first_line && column >= pad.view.first_column) {
            // A bar over the left edge of the character cell, as in the path field.
            ui::fill_rect(layout.text_x + offset((column - pad.view.first_column) * ui::GLYPH_WIDTH),
                          layout.text_y + offset((line - pad.view.first_line) * LINE_HEIGHT) + 1, 2,
                          LINE_HEIGHT - 2, ui::COLOUR_TEXT);
        }
    }
    ui::pop_clip();
}

void paint_status(const Notepad& pad, const Layout& layout) {
    dided::Text position;
    position.add("Satir ")
        .add_unsigned(notepad::buffer_caret_line(pad.buffer) + 1)
        .add(", Sutun ")
        .add_unsigned(notepad::buffer_caret_column(pad.buffer) + 1)
        .add(" | ")
        .add_unsigned(pad.buffer.length)
        .add("/")
        .add_unsigned(notepad::TEXT_CAPACITY)
        .add(pad.modified ? " *" : "  ");
    const uint32_t position_width = ui::text_width(position.data());
    const int32_t right = layout.client_x + offset(layout.client_width) - 6;
    const int32_t position_x = right - offset(position_width);
    ui::draw_text(position_x, layout.status_y, position.data(), ui::COLOUR_TEXT);
    const int32_t message_x = layout.client_x + 6;
    if (pad.message != nullptr && position_x - 8 > message_x) {
        ui::push_clip(message_x, layout.status_y, static_cast<uint32_t>(position_x - 8 - message_x), LINE_HEIGHT);
        ui::draw_text(message_x, layout.status_y, pad.message, pad.message_colour);
        ui::pop_clip();
    }
}

void paint_close_question(const Notepad& pad) {
    const Rect dialog = dialog_rect(*pad.window);
    ui::draw_panel(dialog.x, dialog.y, dialog.width, dialog.height, ui::COLOUR_FACE, false);
    ui::draw_text(dialog.x + 16, dialog.y + 14, CLOSE_QUESTION, ui::COLOUR_ERROR);
    ui::draw_text(dialog.x + 16, dialog.y + 36, "Kapatmadan once kaydedilsin mi?", ui::COLOUR_TEXT);
    for (uint32_t answer = 0; answer < ANSWER_COUNT; ++answer) {
        const Rect button = answer_rect(*pad.window, answer);
        ui::draw_text_button(button.x, button.y, button.width, button.height, ANSWER_LABELS[answer], false);
    }
}

void paint(const Notepad& pad) {
    const ui::AppWindow& window = *pad.window;
    const Layout layout = layout_of(window);
    ui::app_begin_paint(window);
    ui::draw_text(layout.client_x + 6, layout.path_panel.y + 4, "Dosya:", ui::COLOUR_TEXT);
    const Rect& field = layout.path_panel;
    ui::draw_panel(field.x, field.y, field.width, field.height, TEXT_BACKGROUND, true);
    if (field.width > 8) {
        ui::field_paint(pad.path, field.x + 4, field.y + 4, field.width - 8, pad.path_focused && window.focused,
                        ui::COLOUR_TEXT, ui::COLOUR_TEXT, false);
    }
    const Rect& open = layout.open_button;
    const Rect& save = layout.save_button;
    ui::draw_text_button(open.x, open.y, open.width, open.height, "Ac", pad.pressed == BUTTON_OPEN);
    ui::draw_text_button(save.x, save.y, save.width, save.height, "Kaydet", pad.pressed == BUTTON_SAVE);
    paint_text(pad, layout);
    paint_status(pad, layout);
    if (pad.asking_close) paint_close_question(pad);
    ui::app_end_paint();
}

// Shows `text` in the window until it is closed.
[[noreturn]] void show_only(ui::AppWindow& window, const char* text) {
    for (bool repaint = true;;) {
        if (repaint) {
            ui::app_begin_paint(window);
            ui::draw_text(ui::client_x(window) + 8, ui::client_y(window) + 8, text, ui::COLOUR_ERROR);
            ui::app_end_paint();
        }
        repaint = ui::app_poll(window, 0).type == ui::AppEventType::focus;
    }
}

}  // namespace

DIDED_ENTRY int main() {
    ui::AppWindow window;
    if (!ui::app_open(window, TITLE, WINDOW_WIDTH, WINDOW_HEIGHT)) dided::exit(1);
    Notepad* pad = new (std::nothrow) Notepad;
    if (pad == nullptr) show_only(window, NO_MEMORY);
    init(*pad, window);
    open_argument(*pad);
    follow_caret(*pad);
    for (bool repaint = true;;) {
        if (repaint) paint(*pad);
        window.confirm_close = pad->modified;
        const ui::AppEvent event = ui::app_poll(window, 0);
        switch (event.type) {
            case ui::AppEventType::close:
                on_close(*pad);
                repaint = true;
                break;
            case ui::AppEventType::key:
                repaint = on_key(*pad, event.key);
                break;
            case ui::AppEventType::press:
                repaint = on_press(*pad, event.x, event.y);
                break;
            case ui::AppEventType::release:
                repaint = on_release(*pad, event.x, event.y);
                break;
            case ui::AppEventType::focus:
                repaint = true;
                break;
            default:
                repaint = false;
                break;
        }
    }
}
