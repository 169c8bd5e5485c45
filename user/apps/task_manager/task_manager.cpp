// Task manager: one window with the totals of memory, kernel heap and
// processors, the table of live processes and the table of threads, taken
// again every second and redrawn only when something changed. Tab (or a
// click) chooses the table that the arrows, PgUp/PgDn, Home and End scroll;
// in the process table they move the selected row (a click selects one
// too). "Sureci sonlandir" (or Delete) asks before ending the selected
// process (call 61): Enter or "Sonlandir" ends it, Escape or "Iptal" does
// not. The kernel lets a program end only the processes it started (and
// the desktop any), so the "Yeni gorev" field starts a program (its path,
// then its arguments; Enter or "Baslat") as a child the task manager can
// end; it keeps the input focus then. What came of each, a refusal
// included, shows on the message line.
// Clicking the field or typing a letter gives it the keys; Tab or Escape
// gives them back to the tables.
#include "abi/keys.h"
#include "apps/task_manager/task_list.h"
#include "runtime/process.h"
#include "runtime/program.h"
#include "runtime/memory.h"
#include "runtime/text.h"
#include "ui/app.h"
#include "ui/dialog.h"
#include "ui/widgets.h"

namespace {

// Shows two scrollable tables from a stored snapshot and keeps them current in one endless loop.
// Each refresh fills a second snapshot, and only a difference replaces the shown one, so painting,
// row counts and scrolling all read the same data. Keys and clicks change the active table or the
// first rows, and everything that alters the picture sets the dirty flag, which the loop answers
// with a full repaint before it waits again. The layout helpers serve both painting and click
// tests, which keeps the two in agreement.
constexpr char TITLE[] = "Gorev Yoneticisi";
constexpr uint32_t WINDOW_WIDTH = 720;
constexpr uint32_t WINDOW_HEIGHT = 560;
constexpr uint32_t REFRESH_TICKS = 100;

// Layout inside the client area (pixels from its corner).
constexpr int32_t MARGIN = 8;
constexpr int32_t TOTALS_TOP = 8;
constexpr uint32_t ROW_HEIGHT = 18;
constexpr uint32_t PROCESS_ROWS = 7;
constexpr uint32_t THREAD_ROWS = 11;
constexpr int32_t PROCESS_HEADING_TOP = 30;
constexpr int32_t THREAD_HEADING_TOP = 208;
constexpr int32_t HEADING_TO_PANEL = 18;
// The bottom rows (from the client area's bottom): the message line, the
// hint, then the new-task field with its button and the end button at the
// right.
constexpr int32_t MESSAGE_FROM_BOTTOM = 70;
constexpr int32_t HINT_FROM_BOTTOM = 50;
constexpr int32_t CONTROLS_FROM_BOTTOM = 28;
constexpr int32_t END_BUTTON_FROM_BOTTOM = CONTROLS_FROM_BOTTOM;
constexpr int32_t TASK_LABEL_LEFT = MARGIN;
constexpr int32_t TASK_FIELD_LEFT = MARGIN + 96;
constexpr uint32_t TASK_FIELD_WIDTH = 300;
constexpr int32_t START_BUTTON_LEFT = TASK_FIELD_LEFT + static_cast<int32_t>(TASK_FIELD_WIDTH) + 6;
constexpr uint32_t START_BUTTON_WIDTH = 80;
constexpr uint32_t TASK_CAPACITY = 128;
constexpr uint32_t END_BUTTON_WIDTH = 150;
constexpr uint32_t END_BUTTON_HEIGHT = 24;
constexpr uint32_t MESSAGE_CAPACITY = 112;

// The values index State::first, so they must stay 0 and 1.
enum Table : uint32_t { PROCESSES = 0, THREADS = 1 };

struct State {
    ui::AppWindow window;
    task_manager::Snapshot snapshot;  // what is shown
    task_manager::Snapshot fresh;     // the one being taken
    uint32_t own_pid;
    uint32_t first[2];  // first row shown per table
    Table active;
    bool selecting;         // a process row is selected (none at first)
    uint32_t selected_id;   // its process
    uint32_t selected_row;  // where it was, for when it ends
    bool asking;            // the question about `asked` is shown
    abi::ProcessInfo asked;
    char message[MESSAGE_CAPACITY];
    bool message_error;
    char task_text[TASK_CAPACITY];  // the new-task line
    ui::TextField task;             // over task_text
    bool task_focused;
    bool dirty;
};

uint32_t visible_rows(Table table) { return table == PROCESSES ? PROCESS_ROWS : THREAD_ROWS; }

// Counts the rows kept, not those seen, so that scrolling and painting stay inside the snapshot's
// arrays.
uint32_t total_rows(const State& state, Table table) {
    return table == PROCESSES ? state.snapshot.process_rows : state.snapshot.thread_rows;
}

// One row more than the visible ones holds the column headers, and 6 pixels make an edge of 3
// above and below.
uint32_t panel_height(Table table) { return ROW_HEIGHT * (visible_rows(table) + 1) + 6; }

int32_t panel_top(const State& state, Table table) {
    const int32_t heading = table == PROCESSES ? PROCESS_HEADING_TOP : THREAD_HEADING_TOP;
    return ui::client_y(state.window) + heading + HEADING_TO_PANEL;
}

void paint_heading(const State& state, Table table) {
    const int32_t x = ui::client_x(state.window) + MARGIN;
    // Takes back the distance that panel_top added, so the heading position is defined in one
    // place.
    const int32_t y = panel_top(state, table) - HEADING_TO_PANEL;
    const task_manager::Snapshot& snapshot = state.snapshot;
    dided::Text text;
    if (table == PROCESSES) {
        text.add("Surecler: ");
        if (snapshot.processes_failed) {
            text.add("okunamadi");
        } else {
            // The total seen, which can exceed the rows that can be scrolled to.
            text.add_unsigned(snapshot.process_total);
        }
    } else {
        text.add("Threadler: ");
        if (snapshot.threads_failed) {
            text.add("okunamadi");
        } else {
            text.add_unsigned(snapshot.thread_total);
        }
    }
    const bool failed = table == PROCESSES ? snapshot.processes_failed : snapshot.threads_failed;
    // A failure outranks the active mark, so an unreadable table keeps the error colour even while
    // it is selected.
    const uint32_t colour = failed ? ui::COLOUR_ERROR : state.active == table ? ui::COLOUR_ACCENT : ui::COLOUR_TEXT;
    ui::draw_text(x, y, text.data(), colour);

    const uint32_t total = total_rows(state, table);
    // The range appears only when the rows do not all fit. With 20 rows, 13 visible and first row
    // 7 it reads "8-20 / 20", counting from 1.
    if (total > visible_rows(table)) {
        text.clear();
        const uint32_t first = state.first[table];
        const uint32_t last = first + visible_rows(table) < total ? first + visible_rows(table) : total;
        text.add_unsigned(first + 1).add('-').add_unsigned(last).add(" / ").add_unsigned(total);
        const int32_t right = ui::client_x(state.window) + static_cast<int32_t>(ui::client_width(state.window)) - MARGIN;
        // Subtracting the text's width aligns the range with the right margin whatever its number
        // of digits.
        ui::draw_text(right - static_cast<int32_t>(ui::text_width(text.data())), y, text.data(), ui::COLOUR_HINT);
    }
}

void paint_table(const State& state, Table table) {
    paint_heading(state, table);
    const int32_t x = ui::client_x(state.window) + MARGIN;
    const int32_t y = panel_top(state, table);
    const uint32_t width = ui::client_width(state.window) - 2 * MARGIN;
    ui::draw_panel(x, y, width, panel_height(table), ui::COLOUR_WHITE, true);
    ui::push_clip(x + 3, y + 3, width - 6, panel_height(table) - 6);

    dided::Text text;
    if (table == PROCESSES) {
        task_manager::format_process_header(text);
    } else {
        task_manager::format_thread_header(text);
    }
    ui::fill_rect(x + 3, y + 3, width - 6, ROW_HEIGHT, ui::COLOUR_LIGHT);
    ui::draw_text(x + 6, y + 4, text.data(), ui::COLOUR_HINT);

    const task_manager::Snapshot& snapshot = state.snapshot;
    const uint32_t total = total_rows(state, table);
    for (uint32_t row = 0; row < visible_rows(table); ++row) {
        const uint32_t index = state.first[table] + row;
        if (index >= total) break;
        text.clear();
        uint32_t colour = ui::COLOUR_TEXT;
        if (table == PROCESSES) {
            task_manager::format_process(snapshot.processes[index], text);
            if (snapshot.processes[index].id == state.own_pid) colour = ui::COLOUR_ACCENT;
            if (state.selecting && index == state.selected_row) {
                ui::fill_rect(x + 3, y + 3 + static_cast<int32_t>((row + 1) * ROW_HEIGHT), width - 6, ROW_HEIGHT,
                              state.active == PROCESSES ? ui::COLOUR_SELECTION : ui::COLOUR_MID);
                colour = ui::COLOUR_WHITE;
            }
        } else {
            task_manager::format_thread(snapshot.threads[index], text);
            if (snapshot.threads[index].process_id == state.own_pid && state.own_pid != 0) colour = ui::COLOUR_ACCENT;
        }
        ui::draw_text(x + 6, y + 4 + static_cast<int32_t>((row + 1) * ROW_HEIGHT), text.data(), colour);
    }
    ui::pop_clip();
}

// The left edge of "Sureci sonlandir", at the client area's right.
int32_t end_button_x(const State& state) {
    return ui::client_x(state.window) + static_cast<int32_t>(ui::client_width(state.window)) - MARGIN -
           static_cast<int32_t>(END_BUTTON_WIDTH);
}

void paint(const State& state) {
    const ui::AppWindow& window = state.window;
    const int32_t x = ui::client_x(window);
    const int32_t y = ui::client_y(window);
    const uint32_t width = ui::client_width(window);
    const uint32_t height = ui::client_height(window);
    ui::app_begin_paint(window);
    ui::push_clip(x, y, width, height);

    dided::Text text;
    task_manager::format_totals(state.snapshot, text);
    ui::draw_text(x + MARGIN, y + TOTALS_TOP, text.data(), state.snapshot.system_ok ? ui::COLOUR_TEXT : ui::COLOUR_ERROR);

    paint_table(state, PROCESSES);
    paint_table(state, THREADS);
    const int32_t bottom = y + static_cast<int32_t>(height);
    ui::draw_text(x + MARGIN, bottom - MESSAGE_FROM_BOTTOM, state.message,
                  state.message_error ? ui::COLOUR_ERROR : ui::COLOUR_ACCENT);
    ui::draw_text(x + MARGIN, bottom - HINT_FROM_BOTTOM,
                  "Tab: tablo | Oklar: sec | Del: sonlandir | Her saniye yenilenir", ui::COLOUR_HINT);
    const int32_t controls = bottom - CONTROLS_FROM_BOTTOM;
    ui::draw_text(x + TASK_LABEL_LEFT, controls + 4, "Yeni gorev:", ui::COLOUR_TEXT);
    ui::draw_panel(x + TASK_FIELD_LEFT, controls, TASK_FIELD_WIDTH, END_BUTTON_HEIGHT, ui::COLOUR_WHITE, true);
    ui::field_paint(state.task, x + TASK_FIELD_LEFT + 4, controls + 4, TASK_FIELD_WIDTH - 8, state.task_focused,
                    ui::COLOUR_TEXT, ui::COLOUR_TEXT, false);
    ui::draw_text_button(x + START_BUTTON_LEFT, controls, START_BUTTON_WIDTH, END_BUTTON_HEIGHT, "Baslat", false);
    ui::draw_text_button(end_button_x(state), bottom - END_BUTTON_FROM_BOTTOM, END_BUTTON_WIDTH, END_BUTTON_HEIGHT,
                         "Sureci sonlandir", false);
    if (state.asking) {
        dided::Text question;
        task_manager::format_end_question(state.asked, question);
        ui::draw_question_box(ui::question_box_in(window), "Sureci sonlandir", question.data(),
                              "Kaydedilmemis isler kaybolur.", "Sonlandir", "Iptal");
    }
    ui::pop_clip();
    ui::app_end_paint();
}

// Every change of a first row passes through here, which applies the limits and asks for a repaint
// only when the row really moved; pressing up at the top costs nothing.
void scroll(State& state, Table table, int32_t delta) {
    const uint32_t moved = task_manager::scroll_by(state.first[table], delta, total_rows(state, table),
                                                   visible_rows(table));
    if (moved != state.first[table]) {
        state.first[table] = moved;
        state.dirty = true;
    }
}

// The message line: `text` (cut to fit), red when `error`.
void set_message(State& state, const char* text, bool error) {
    dided::copy_text(state.message, sizeof(state.message), text);
    state.message_error = error;
    state.dirty = true;
}

// Moves the selected process row by `delta` and scrolls it into view; the
// first move only selects the first row.
void select_by(State& state, int32_t delta) {
    const task_manager::Snapshot& snapshot = state.snapshot;
    if (!state.selecting) {
        state.selecting = true;
        state.selected_id = 0;
        state.selected_row = 0;
        delta = 0;
    }
    const uint32_t row = task_manager::move_selection(snapshot, state.selected_id, state.selected_row, delta);
    const uint32_t id = row < snapshot.process_rows ? snapshot.processes[row].id : 0;
    if (row != state.selected_row || id != state.selected_id) state.dirty = true;
    state.selected_row = row;
    state.selected_id = id;
    uint32_t& first = state.first[PROCESSES];
    const uint32_t before = first;
    if (row < first) first = row;
    if (row >= first + PROCESS_ROWS) first = row - PROCESS_ROWS + 1;
    if (first != before) state.dirty = true;
}

void refresh(State& state) {
    task_manager::take_snapshot(state.fresh);
    if (!task_manager::same_snapshot(state.fresh, state.snapshot)) {
        state.snapshot = state.fresh;
        state.dirty = true;
    }
    // Keep the views inside the (possibly shorter) tables, and the
    // selection on its process (or where it was, when that ended).
    scroll(state, PROCESSES, 0);
    scroll(state, THREADS, 0);
    if (state.selecting) select_by(state, 0);
}

// Opens the question about the selected process.
void ask_end(State& state) {
    const task_manager::Snapshot& snapshot = state.snapshot;
    const uint32_t row = task_manager::process_row(snapshot, state.selected_id);
    if (!state.selecting || row >= snapshot.process_rows) {
        set_message(state, "Once bir surec secin.", true);
        return;
    }
    state.asked = snapshot.processes[row];
    state.asking = true;
    set_message(state, "", false);
}

// Closes the question; `end` ends the process it asked about and says
// what came of it.
void answer(State& state, bool end) {
    state.asking = false;
    state.dirty = true;
    if (!end) return;
    dided::Text text;
    const long result = task_manager::end_process(state.asked, text);
    set_message(state, text.data(), result < 0);
    refresh(state);
}

// Starts the program of the new-task line; the line is emptied when it
// started. A new process takes the input focus, which a program without a
// window would keep with the pointer frozen: the task manager takes it
// back at once (a window of the new program is a click away).
void start(State& state) {
    dided::Text text;
    const long pid = task_manager::start_task(state.task_text, text);
    set_message(state, text.data(), pid < 0);
    if (pid < 0) return;
    dided::focus(state.own_pid);
    ui::field_clear(state.task);
    refresh(state);
}

void on_key(State& state, uint32_t key) {
    if (state.asking) {
        if (key == abi::KEY_ENTER || key == abi::KEY_RETURN) answer(state, true);
        if (key == abi::KEY_ESCAPE) answer(state, false);
        return;
    }
    if (!state.task_focused && key >= 32 && key <= 126) {
        // Typing a program's path starts in the new-task field.
        state.task_focused = true;
        state.dirty = true;
    }
    if (state.task_focused) {
        if (key == abi::KEY_ENTER || key == abi::KEY_RETURN) {
            start(state);
        } else if (key == abi::KEY_TAB || key == abi::KEY_ESCAPE) {
            state.task_focused = false;
            state.dirty = true;
        } else if (ui::field_key(state.task, key)) {
            state.dirty = true;
        }
        return;
    }
    const int32_t page = static_cast<int32_t>(visible_rows(state.active));
    if (state.active == PROCESSES) {
        switch (key) {
        case abi::KEY_UP: select_by(state, -1); return;
        case abi::KEY_DOWN: select_by(state, 1); return;
        case abi::KEY_PAGEUP: select_by(state, -page); return;
        case abi::KEY_PAGEDOWN: select_by(state, page); return;
        case abi::KEY_HOME: select_by(state, -0x10000); return;
        case abi::KEY_END: select_by(state, 0x10000); return;
        default: break;
        }
    }
    switch (key) {
    case abi::KEY_TAB:
        state.active = state.active == PROCESSES ? THREADS : PROCESSES;
        state.dirty = true;
        break;
    case abi::KEY_DELETE: ask_end(state); break;
    case abi::KEY_UP: scroll(state, state.active, -1); break;
    case abi::KEY_DOWN: scroll(state, state.active, 1); break;
    case abi::KEY_PAGEUP: scroll(state, state.active, -page); break;
    case abi::KEY_PAGEDOWN: scroll(state, state.active, page); break;
    case abi::KEY_HOME: scroll(state, state.active, -0x10000); break;
    case abi::KEY_END: scroll(state, state.active, 0x10000); break;
    default: break;
    }
}

void on_press(State& state, int32_t px, int32_t py) {
    if (state.asking) {
        const ui::QuestionAnswer choice = ui::question_box_answer(ui::question_box_in(state.window), px, py);
        if (choice != ui::QuestionAnswer::none) answer(state, choice == ui::QuestionAnswer::yes);
        return;
    }
    const int32_t bottom = ui::client_y(state.window) + static_cast<int32_t>(ui::client_height(state.window));
    const int32_t left = ui::client_x(state.window);
    const int32_t controls = bottom - CONTROLS_FROM_BOTTOM;
    const bool in_field = ui::inside(px, py, left + TASK_FIELD_LEFT, controls, TASK_FIELD_WIDTH, END_BUTTON_HEIGHT);
    if (in_field != state.task_focused) {
        state.task_focused = in_field;
        state.dirty = true;
    }
    if (in_field) return;
    if (ui::inside(px, py, left + START_BUTTON_LEFT, controls, START_BUTTON_WIDTH, END_BUTTON_HEIGHT)) {
        start(state);
        return;
    }
    if (ui::inside(px, py, end_button_x(state), bottom - END_BUTTON_FROM_BOTTOM, END_BUTTON_WIDTH, END_BUTTON_HEIGHT)) {
        ask_end(state);
        return;
    }
    const int32_t x = ui::client_x(state.window) + MARGIN;
    const uint32_t width = ui::client_width(state.window) - 2 * MARGIN;
    const Table tables[] = {PROCESSES, THREADS};
    for (Table table : tables) {
        if (ui::inside(px, py, x, panel_top(state, table), width, panel_height(table)) && state.active != table) {
            state.active = table;
            state.dirty = true;
        }
    }
    // A click on a process row (below the header row) selects it.
    const int32_t rows_top = panel_top(state, PROCESSES) + 3 + static_cast<int32_t>(ROW_HEIGHT);
    if (ui::inside(px, py, x + 3, rows_top, width - 6, PROCESS_ROWS * ROW_HEIGHT)) {
        const uint32_t row = state.first[PROCESSES] + static_cast<uint32_t>(py - rows_top) / ROW_HEIGHT;
        if (row < state.snapshot.process_rows) {
            state.selecting = true;
            state.selected_row = row;
            state.selected_id = state.snapshot.processes[row].id;
            state.dirty = true;
        }
    }
}

// The unsigned difference also holds across a wrap of the 32-bit tick count.
uint32_t elapsed_since(uint32_t start) { return static_cast<uint32_t>(dided::ticks()) - start; }

}  // namespace

DIDED_ENTRY int main() {
    State* state = new State{};
    ui::field_init(state->task, state->task_text, sizeof(state->task_text));
    if (!ui::app_open(state->window, TITLE, WINDOW_WIDTH, WINDOW_HEIGHT)) dided::exit(1);
    state->own_pid = state->window.pid;
    refresh(*state);
    state->dirty = true;
    uint32_t last_refresh = static_cast<uint32_t>(dided::ticks());
    for (;;) {
        if (state->dirty) {
            paint(*state);
            state->dirty = false;
        }
        const uint32_t elapsed = elapsed_since(last_refresh);
        const uint32_t wait = elapsed >= REFRESH_TICKS ? 1 : REFRESH_TICKS - elapsed;
        const ui::AppEvent event = ui::app_poll(state->window, wait);
        switch (event.type) {
        case ui::AppEventType::key: on_key(*state, event.key); break;
        case ui::AppEventType::press: on_press(*state, event.x, event.y); break;
        case ui::AppEventType::focus: state->dirty = true; break;
        default: break;
        }
        if (elapsed_since(last_refresh) >= REFRESH_TICKS) {
            last_refresh = static_cast<uint32_t>(dided::ticks());
            refresh(*state);
        }
    }
}
