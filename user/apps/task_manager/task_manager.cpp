// Task manager: one window with the totals of memory, kernel heap and
// processors, the table of live processes and the table of threads, taken
// again every second and redrawn only when something changed. Tab (or a
// click) chooses the table that the arrows, PgUp/PgDn, Home and End scroll.
#include "abi/keys.h"
#include "apps/task_manager/task_list.h"
#include "runtime/process.h"
#include "runtime/program.h"
#include "ui/app.h"
#include "ui/widgets.h"

namespace {

constexpr char TITLE[] = "Gorev Yoneticisi";
constexpr uint32_t WINDOW_WIDTH = 720;
constexpr uint32_t WINDOW_HEIGHT = 560;
constexpr uint32_t REFRESH_TICKS = 100;

// Layout inside the client area (pixels from its corner).
constexpr int32_t MARGIN = 8;
constexpr int32_t TOTALS_TOP = 8;
constexpr uint32_t ROW_HEIGHT = 18;
constexpr uint32_t PROCESS_ROWS = 7;
constexpr uint32_t THREAD_ROWS = 13;
constexpr int32_t PROCESS_HEADING_TOP = 30;
constexpr int32_t THREAD_HEADING_TOP = 208;
constexpr int32_t HEADING_TO_PANEL = 18;

enum Table : uint32_t { PROCESSES = 0, THREADS = 1 };

struct State {
    ui::AppWindow window;
    task_manager::Snapshot snapshot;  // what is shown
    task_manager::Snapshot fresh;     // the one being taken
    uint32_t own_pid;
    uint32_t first[2];  // first row shown per table
    Table active;
    bool dirty;
};

uint32_t visible_rows(Table table) { return table == PROCESSES ? PROCESS_ROWS : THREAD_ROWS; }

uint32_t total_rows(const State& state, Table table) {
    return table == PROCESSES ? state.snapshot.process_rows : state.snapshot.thread_rows;
}

uint32_t panel_height(Table table) { return ROW_HEIGHT * (visible_rows(table) + 1) + 6; }

int32_t panel_top(const State& state, Table table) {
    const int32_t heading = table == PROCESSES ? PROCESS_HEADING_TOP : THREAD_HEADING_TOP;
    return ui::client_y(state.window) + heading + HEADING_TO_PANEL;
}

void paint_heading(const State& state, Table table) {
    const int32_t x = ui::client_x(state.window) + MARGIN;
    const int32_t y = panel_top(state, table) - HEADING_TO_PANEL;
    const task_manager::Snapshot& snapshot = state.snapshot;
    dided::Text text;
    if (table == PROCESSES) {
        text.add("Surecler: ");
        if (snapshot.processes_failed) {
            text.add("okunamadi");
        } else {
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
    const uint32_t colour = failed ? ui::COLOUR_ERROR : state.active == table ? ui::COLOUR_ACCENT : ui::COLOUR_TEXT;
    ui::draw_text(x, y, text.data(), colour);

    const uint32_t total = total_rows(state, table);
    if (total > visible_rows(table)) {
        text.clear();
        const uint32_t first = state.first[table];
        const uint32_t last = first + visible_rows(table) < total ? first + visible_rows(table) : total;
        text.add_unsigned(first + 1).add('-').add_unsigned(last).add(" / ").add_unsigned(total);
        const int32_t right = ui::client_x(state.window) + static_cast<int32_t>(ui::client_width(state.window)) - MARGIN;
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
        } else {
            task_manager::format_thread(snapshot.threads[index], text);
            if (snapshot.threads[index].process_id == state.own_pid && state.own_pid != 0) colour = ui::COLOUR_ACCENT;
        }
        ui::draw_text(x + 6, y + 4 + static_cast<int32_t>((row + 1) * ROW_HEIGHT), text.data(), colour);
    }
    ui::pop_clip();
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
    ui::draw_text(x + MARGIN, y + static_cast<int32_t>(height) - 22,
                  "Tab: tablo | Yukari/Asagi, PgUp/PgDn: kaydir | Her saniye yenilenir",
                  ui::COLOUR_HINT);
    ui::pop_clip();
    ui::app_end_paint();
}

void scroll(State& state, Table table, int32_t delta) {
    const uint32_t moved = task_manager::scroll_by(state.first[table], delta, total_rows(state, table),
                                                   visible_rows(table));
    if (moved != state.first[table]) {
        state.first[table] = moved;
        state.dirty = true;
    }
}

void refresh(State& state) {
    task_manager::take_snapshot(state.fresh);
    if (!task_manager::same_snapshot(state.fresh, state.snapshot)) {
        state.snapshot = state.fresh;
        state.dirty = true;
    }
    // Keep the views inside the (possibly shorter) tables.
    scroll(state, PROCESSES, 0);
    scroll(state, THREADS, 0);
}

void on_key(State& state, uint32_t key) {
    const int32_t page = static_cast<int32_t>(visible_rows(state.active));
    switch (key) {
    case abi::KEY_TAB:
        state.active = state.active == PROCESSES ? THREADS : PROCESSES;
        state.dirty = true;
        break;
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
    const int32_t x = ui::client_x(state.window) + MARGIN;
    const uint32_t width = ui::client_width(state.window) - 2 * MARGIN;
    const Table tables[] = {PROCESSES, THREADS};
    for (Table table : tables) {
        if (ui::inside(px, py, x, panel_top(state, table), width, panel_height(table)) && state.active != table) {
            state.active = table;
            state.dirty = true;
        }
    }
}

uint32_t elapsed_since(uint32_t start) { return static_cast<uint32_t>(dided::ticks()) - start; }

}  // namespace

DIDED_ENTRY int main() {
    State* state = new State{};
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
