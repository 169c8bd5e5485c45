// The calculator ("Hesap Makinesi"): a display with the expression and its
// result over a grid of twenty buttons, driven by the mouse or the
// keyboard. The arithmetic and the input line are entry.h and
// expression.h; this file places, paints and dispatches.
#include "abi/keys.h"
#include "runtime/program.h"
#include "ui/app.h"
#include "ui/widgets.h"

#include "entry.h"

namespace {

constexpr const char* TITLE = "Hesap Makinesi";

// Client-area layout (offsets from the client area's corner).
constexpr uint32_t COLUMNS = 4;
constexpr uint32_t ROWS = 5;
constexpr uint32_t BUTTON_WIDTH = 60;
constexpr uint32_t BUTTON_HEIGHT = 36;
constexpr uint32_t GAP = 6;
constexpr uint32_t CLIENT_WIDTH = COLUMNS * BUTTON_WIDTH + (COLUMNS - 1) * GAP;  // 258
constexpr uint32_t DISPLAY_HEIGHT = 48;
constexpr int32_t HISTORY_Y = 6;    // history line inside the display
constexpr int32_t MAIN_Y = 26;      // main line inside the display
constexpr int32_t TEXT_MARGIN = 6;  // lines end this far from the display's right edge
constexpr int32_t GRID_Y = DISPLAY_HEIGHT + 8;
constexpr int32_t HINT_Y = GRID_Y + static_cast<int32_t>(ROWS * BUTTON_HEIGHT + (ROWS - 1) * GAP) + 8;
constexpr uint32_t CLIENT_HEIGHT = static_cast<uint32_t>(HINT_Y) + 16 + 4;
constexpr uint32_t WINDOW_WIDTH = CLIENT_WIDTH + ui::CLIENT_LEFT + ui::CLIENT_RIGHT;
constexpr uint32_t WINDOW_HEIGHT = CLIENT_HEIGHT + ui::CLIENT_TOP + ui::CLIENT_BOTTOM;

struct Key {
    const char* label;
    uint32_t code;  // what pressing it types (entry_key)
};

constexpr Key KEYS[ROWS * COLUMNS] = {
    {"C", 'C'}, {"<-", abi::KEY_BACKSPACE}, {"(", '('}, {")", ')'},
    {"7", '7'}, {"8", '8'}, {"9", '9'}, {"/", '/'},
    {"4", '4'}, {"5", '5'}, {"6", '6'}, {"*", '*'},
    {"1", '1'}, {"2", '2'}, {"3", '3'}, {"-", '-'},
    {"0", '0'}, {".", '.'}, {"=", '='}, {"+", '+'},
};
constexpr int32_t NO_KEY = -1;

struct Calculator {
    ui::AppWindow window;
    calculator::Entry entry;
    int32_t pressed;  // index of the button held down, or NO_KEY
};

int32_t signed_of(uint32_t value) { return static_cast<int32_t>(value); }

int32_t key_x(const Calculator& app, uint32_t index) {
    return ui::client_x(app.window) + signed_of((index % COLUMNS) * (BUTTON_WIDTH + GAP));
}
int32_t key_y(const Calculator& app, uint32_t index) {
    return ui::client_y(app.window) + GRID_Y + signed_of((index / COLUMNS) * (BUTTON_HEIGHT + GAP));
}

int32_t key_at(const Calculator& app, int32_t px, int32_t py) {
    for (uint32_t i = 0; i < ROWS * COLUMNS; ++i)
        if (ui::inside(px, py, key_x(app, i), key_y(app, i), BUTTON_WIDTH, BUTTON_HEIGHT)) return signed_of(i);
    return NO_KEY;
}

// Draws `text` so that it ends at `right`; a text too long for `columns`
// shows its end.
void draw_right_aligned(int32_t right, int32_t y, const char* text, uint32_t columns, uint32_t colour) {
    uint32_t length = static_cast<uint32_t>(strlen(text));
    if (length > columns) {
        text += length - columns;
        length = columns;
    }
    ui::draw_text(right - signed_of(length * ui::GLYPH_WIDTH), y, text, colour);
}

void paint(const Calculator& app) {
    ui::app_begin_paint(app.window);
    const int32_t cx = ui::client_x(app.window);
    const int32_t cy = ui::client_y(app.window);

    ui::draw_panel(cx, cy, CLIENT_WIDTH, DISPLAY_HEIGHT, ui::COLOUR_WHITE, true);
    const int32_t right = cx + signed_of(CLIENT_WIDTH) - TEXT_MARGIN;
    const uint32_t columns = (CLIENT_WIDTH - 2 * TEXT_MARGIN) / ui::GLYPH_WIDTH;
    draw_right_aligned(right, cy + HISTORY_Y, app.entry.history, columns, ui::COLOUR_HINT);
    const bool failed = app.entry.error != calculator::Error::none;
    draw_right_aligned(right, cy + MAIN_Y, calculator::entry_main_line(app.entry), columns,
                       failed ? ui::COLOUR_ERROR : ui::COLOUR_TEXT);

    for (uint32_t i = 0; i < ROWS * COLUMNS; ++i)
        ui::draw_text_button(key_x(app, i), key_y(app, i), BUTTON_WIDTH, BUTTON_HEIGHT, KEYS[i].label,
                             app.pressed == signed_of(i));
    ui::draw_text(cx + 2, cy + HINT_Y, "Enter: hesapla  C: temizle", ui::COLOUR_HINT);
    ui::app_end_paint();
}

}  // namespace

DIDED_ENTRY int main() {
    Calculator app = {};
    app.pressed = NO_KEY;
    calculator::entry_clear(app.entry);
    if (!ui::app_open(app.window, TITLE, WINDOW_WIDTH, WINDOW_HEIGHT)) dided::exit(1);
    paint(app);

    for (;;) {
        const ui::AppEvent event = ui::app_poll(app.window, 0);
        bool changed = false;
        switch (event.type) {
        case ui::AppEventType::key:
            changed = calculator::entry_key(app.entry, event.key);
            break;
        case ui::AppEventType::press: {
            const int32_t key = key_at(app, event.x, event.y);
            if (key != NO_KEY) {
                app.pressed = key;
                calculator::entry_key(app.entry, KEYS[key].code);
                changed = true;
            }
            break;
        }
        case ui::AppEventType::release:
        case ui::AppEventType::focus:
            // A lost focus also lets a held button go.
            changed = app.pressed != NO_KEY || event.type == ui::AppEventType::focus;
            app.pressed = NO_KEY;
            break;
        default:
            break;
        }
        if (changed) paint(app);
    }
}
