// The unit converter ("Birim Donusturucu"): a category row, the typed
// value, a source and a target unit list and the result line, kept up to
// date on every change. The keyboard moves between the value and the two
// lists with Tab; Up/Down pick a unit, Left/Right (in a list) and
// PageUp/PageDown (anywhere) the category. Tables and arithmetic are
// convert.h.
#include "abi/keys.h"
#include "runtime/program.h"
#include "ui/app.h"
#include "ui/widgets.h"

#include "convert.h"

namespace {

// Keeps all state in one Converter that main owns: the typed text, the category, two unit indices
// and the focus. main polls for an event and passes keys to on_key and presses to on_press, which
// change that state and report whether a repaint is due. paint then redraws the whole client area
// and has the result worked out anew from the text, so no result is stored that could go stale.
// The layout constants are shared by paint and on_press, so a control is hit exactly where it is
// drawn.
constexpr const char* TITLE = "Birim Donusturucu";

// Client-area layout (offsets from the client area's corner).
constexpr uint32_t CLIENT_WIDTH = 468;
constexpr int32_t CATEGORY_Y = 4;
// Four buttons and three gaps take 4 * 112 + 3 * 6 = 466 pixels, which just fits CLIENT_WIDTH; a
// fifth category or a wider button would not.
constexpr uint32_t CATEGORY_WIDTH = 112;
constexpr uint32_t CATEGORY_HEIGHT = 26;
constexpr uint32_t CATEGORY_GAP = 6;
constexpr int32_t VALUE_Y = 40;
constexpr int32_t FIELD_X = 60;
constexpr uint32_t FIELD_WIDTH = 248;
constexpr uint32_t FIELD_HEIGHT = 24;
constexpr int32_t SWAP_X = 320;
constexpr uint32_t SWAP_WIDTH = 144;
constexpr int32_t LABEL_Y = 74;
constexpr int32_t LIST_Y = 92;
constexpr int32_t SOURCE_X = 4;
constexpr int32_t TARGET_X = 240;
constexpr uint32_t LIST_WIDTH = 224;
constexpr uint32_t ROW_HEIGHT = 20;
// Sized for the largest category, so nothing below the lists moves when the category changes. With
// 8 units this is 8 * 20 + 4 = 164, which puts RESULT_Y at 264, HINT_Y at 332 and CLIENT_HEIGHT at
// 368.
constexpr uint32_t LIST_HEIGHT = converter::MAX_UNITS * ROW_HEIGHT + 4;
constexpr int32_t RESULT_Y = LIST_Y + static_cast<int32_t>(LIST_HEIGHT) + 8;
constexpr uint32_t RESULT_HEIGHT = 62;  // three lines
constexpr int32_t HINT_Y = RESULT_Y + static_cast<int32_t>(RESULT_HEIGHT) + 6;
constexpr uint32_t CLIENT_HEIGHT = static_cast<uint32_t>(HINT_Y) + 2 * 16 + 4;
constexpr uint32_t WINDOW_WIDTH = CLIENT_WIDTH + ui::CLIENT_LEFT + ui::CLIENT_RIGHT;
constexpr uint32_t WINDOW_HEIGHT = CLIENT_HEIGHT + ui::CLIENT_TOP + ui::CLIENT_BOTTOM;

constexpr uint32_t VALUE_CAPACITY = 33;  // 32 characters and the NUL
constexpr uint32_t LINE_CAPACITY = 96;

enum class Focus : uint32_t { value, source, target };

// `source` and `target` must stay below the unit count of the category `group`, since they index
// its units. select_group, step and the row hit test in on_press keep them there. They may be
// equal.
struct Converter {
    ui::AppWindow window;
    ui::TextField field;
    char value[VALUE_CAPACITY];
    uint32_t group;   // category index
    uint32_t source;  // unit indices in the category
    uint32_t target;
    Focus focus;
};

int32_t signed_of(uint32_t value) { return static_cast<int32_t>(value); }

const converter::Category& current(const Converter& app) { return converter::category(app.group); }

// Both unit indices are reset because an index from a longer category could lie past the end of a
// shorter one. Starting the target at 1 needs at least two units in every category.
void select_group(Converter& app, uint32_t group) {
    app.group = group;
    app.source = 0;
    app.target = 1;
}

// Moves `unit` one step up or down its list, wrapping at the ends.
uint32_t step(uint32_t unit, uint32_t count, bool down) {
    // The ends are tested before the arithmetic because the index is unsigned: 0 - 1 would give a
    // huge value. With a count of 3, down from 2 gives 0 and up from 0 gives 2.
    if (down) return unit + 1 < count ? unit + 1 : 0;
    return unit > 0 ? unit - 1 : count - 1;
}

void step_group(Converter& app, bool next) { select_group(app, step(app.group, converter::CATEGORY_COUNT, next)); }

bool is_field_key(uint32_t code) {
    return (code >= 32 && code <= 126) || code == abi::KEY_BACKSPACE || code == abi::KEY_DELETE ||
           code == abi::KEY_HOME || code == abi::KEY_END;
}

// True when the key changed anything shown.
bool on_key(Converter& app, uint32_t code) {
    switch (code) {
    case abi::KEY_TAB:
        app.focus = app.focus == Focus::value ? Focus::source : app.focus == Focus::source ? Focus::target : Focus::value;
        return true;
    case abi::KEY_UP:
    case abi::KEY_DOWN: {
        // With the focus on the value, Up and Down still work and move the source unit; only a
        // focused target list redirects them.
        uint32_t& unit = app.focus == Focus::target ? app.target : app.source;
        unit = step(unit, current(app).count, code == abi::KEY_DOWN);
        return true;
    }
    case abi::KEY_PAGEUP:
    case abi::KEY_PAGEDOWN:
        step_group(app, code == abi::KEY_PAGEDOWN);
        return true;
    case abi::KEY_LEFT:
    case abi::KEY_RIGHT:
        // In the value field these keys belong to the text caret, so the category changes only
        // when a list has the focus.
        if (app.focus == Focus::value) return ui::field_key(app.field, code);
        step_group(app, code == abi::KEY_RIGHT);
        return true;
    default:
        break;
    }
    if (!is_field_key(code)) return false;
    // Typing always goes to the value, wherever the focus was.
    const bool moved = app.focus != Focus::value;
    app.focus = Focus::value;
    // field_key stands first so that the key always reaches the field; with `moved` first, the
    // short circuit would drop the character that brought the focus back. `moved` still forces a
    // repaint when the text itself did not change.
    return ui::field_key(app.field, code) || moved;
}

int32_t category_x(const Converter& app, uint32_t index) {
    return ui::client_x(app.window) + signed_of(index * (CATEGORY_WIDTH + CATEGORY_GAP));
}

// True when the press changed anything shown.
bool on_press(Converter& app, int32_t px, int32_t py) {
    const int32_t cx = ui::client_x(app.window);
    const int32_t cy = ui::client_y(app.window);
    for (uint32_t i = 0; i < converter::CATEGORY_COUNT; ++i) {
        if (ui::inside(px, py, category_x(app, i), cy + CATEGORY_Y, CATEGORY_WIDTH, CATEGORY_HEIGHT)) {
            // Pressing the category already shown keeps the chosen units, as select_group would
            // reset them.
            if (i != app.group) select_group(app, i);
            return true;
        }
    }
    if (ui::inside(px, py, cx + FIELD_X, cy + VALUE_Y, FIELD_WIDTH, FIELD_HEIGHT)) {
        app.focus = Focus::value;
        return true;
    }
    if (ui::inside(px, py, cx + SWAP_X, cy + VALUE_Y, SWAP_WIDTH, FIELD_HEIGHT)) {
        // Only the units trade places; the typed value stays, so 12 inch to cm becomes 12 cm to
        // inch. Both indices belong to the same category and so remain valid.
        const uint32_t source = app.source;
        app.source = app.target;
        app.target = source;
        return true;
    }
    const uint32_t count = current(app).count;
    for (uint32_t list = 0; list < 2; ++list) {
        const int32_t lx = cx + (list == 0 ? SOURCE_X : TARGET_X);
        // The tested area is the panel without its 2-pixel border and only as tall as the rows in
        // use. A press on the empty part below the last unit therefore matches nothing and can't
        // produce an index past the end.
        if (!ui::inside(px, py, lx + 2, cy + LIST_Y + 2, LIST_WIDTH - 4, count * ROW_HEIGHT)) continue;
        // The offset is not negative after the test above, so the cast is sound. A press 45 pixels
        // below the first row's top gives 45 / 20 = row 2, the third unit.
        const uint32_t row = static_cast<uint32_t>(py - (cy + LIST_Y + 2)) / ROW_HEIGHT;
        (list == 0 ? app.source : app.target) = row;
        app.focus = list == 0 ? Focus::source : Focus::target;
        return true;
    }
    return false;
}

void paint_list(const Converter& app, int32_t x, int32_t y, uint32_t selected, bool focused) {
    const converter::Category& group = current(app);
    // The accent rectangle is 2 pixels larger on every side and is drawn first; the panel then
    // covers its middle and leaves a frame.
    if (focused) ui::fill_rect(x - 2, y - 2, LIST_WIDTH + 4, LIST_HEIGHT + 4, ui::COLOUR_ACCENT);
    ui::draw_panel(x, y, LIST_WIDTH, LIST_HEIGHT, ui::COLOUR_WHITE, true);
    for (uint32_t i = 0; i < group.count; ++i) {
        const int32_t row_y = y + 2 + signed_of(i * ROW_HEIGHT);
        uint32_t colour = ui::COLOUR_TEXT;
        if (i == selected) {
            ui::fill_rect(x + 2, row_y, LIST_WIDTH - 4, ROW_HEIGHT, ui::COLOUR_SELECTION);
            colour = ui::COLOUR_WHITE;
        }
        ui::draw_text(x + 8, row_y + 2, group.units[i].name, colour);
    }
}

// A result line longer than `columns` is broken after its " =": the line
// is ended there and the second part returned; null when it fits.
char* wrap(char* line, uint32_t columns) {
    if (strlen(line) <= columns) return nullptr;
    // Looks for the first \" = \" and ends the line at the space after the sign, so \"12 inch =
    // 30.48 cm\" becomes \"12 inch =\" and \"30.48 cm\". The returned pointer lies inside the
    // caller's buffer and lives as long as it does. Testing three characters ahead keeps the scan
    // within the string. A long line without the sign, such as an error message, is left whole.
    for (char* c = line; c[0] != 0 && c[1] != 0 && c[2] != 0; ++c) {
        if (c[0] == ' ' && c[1] == '=' && c[2] == ' ') {
            c[2] = 0;
            return c + 3;
        }
    }
    return nullptr;
}

void paint(const Converter& app) {
    ui::app_begin_paint(app.window);
    const int32_t cx = ui::client_x(app.window);
    const int32_t cy = ui::client_y(app.window);
    const converter::Category& group = current(app);

    for (uint32_t i = 0; i < converter::CATEGORY_COUNT; ++i)
        ui::draw_text_button(category_x(app, i), cy + CATEGORY_Y, CATEGORY_WIDTH, CATEGORY_HEIGHT,
                             converter::category(i).name, i == app.group);

    ui::draw_text(cx + 4, cy + VALUE_Y + 4, "Deger:", ui::COLOUR_TEXT);
    const bool editing = app.focus == Focus::value;
    if (editing)
        ui::fill_rect(cx + FIELD_X - 2, cy + VALUE_Y - 2, FIELD_WIDTH + 4, FIELD_HEIGHT + 4, ui::COLOUR_ACCENT);
    ui::draw_panel(cx + FIELD_X, cy + VALUE_Y, FIELD_WIDTH, FIELD_HEIGHT, ui::COLOUR_WHITE, true);
    ui::field_paint(app.field, cx + FIELD_X + 4, cy + VALUE_Y + 4, FIELD_WIDTH - 8, editing && app.window.focused,
                    ui::COLOUR_TEXT, ui::COLOUR_TEXT, false);
    ui::draw_text_button(cx + SWAP_X, cy + VALUE_Y, SWAP_WIDTH, FIELD_HEIGHT, "Yer degistir", false);

    ui::draw_text(cx + SOURCE_X, cy + LABEL_Y, "Kaynak birim", ui::COLOUR_TEXT);
    ui::draw_text(cx + TARGET_X, cy + LABEL_Y, "Hedef birim", ui::COLOUR_TEXT);
    paint_list(app, cx + SOURCE_X, cy + LIST_Y, app.source, app.focus == Focus::source);
    paint_list(app, cx + TARGET_X, cy + LIST_Y, app.target, app.focus == Focus::target);

    ui::draw_panel(cx + 4, cy + RESULT_Y, CLIENT_WIDTH - 8, RESULT_HEIGHT, ui::COLOUR_WHITE, true);
    const int32_t line_x = cx + 10;
    const int32_t line_y = cy + RESULT_Y + 6;
    // An empty field gets a prompt instead of the error that an empty number would cause.
    if (app.field.length == 0) {
        ui::draw_text(line_x, line_y, "Donusturulecek degeri yazin", ui::COLOUR_HINT);
    } else {
        char line[LINE_CAPACITY];
        // `app.value` is the buffer that the text field edits, so it holds the current text
        // without any copying. `line` receives either the result or the error message, and the
        // error code picks the colour.
        const converter::Conversion result =
            converter::describe(group, app.source, app.target, app.value, line, sizeof line);
        const bool failed = result.error != converter::Error::none;
        const uint32_t colour = failed ? ui::COLOUR_ERROR : ui::COLOUR_TEXT;
        int32_t y = line_y;
        char* rest = wrap(line, (CLIENT_WIDTH - 20) / ui::GLYPH_WIDTH);
        ui::draw_text(line_x, y, line, colour);
        // A wrapped result moves `y` down, so the note below it lands on the third line; otherwise
        // the note takes the second. Lines start 6, 24 and 42 pixels into the 62-pixel panel.
        if (rest != nullptr) {
            y += 18;
            ui::draw_text(line_x, y, rest, colour);
        }
        if (!failed)
            ui::draw_text(line_x, y + 18, result.exact ? "Tam sonuc" : "6 ondalik basamaga yuvarlandi",
                          ui::COLOUR_HINT);
    }

    ui::draw_text(cx + 4, cy + HINT_Y, "Tab: alan   Yukari/Asagi: birim", ui::COLOUR_HINT);
    ui::draw_text(cx + 4, cy + HINT_Y + 16, "Sol/Sag (listede), PgUp/PgDn: kategori", ui::COLOUR_HINT);
    ui::app_end_paint();
}

}  // namespace

DIDED_ENTRY int main() {
    Converter app = {};
    // Ties the field to `app.value` before the first paint reads either. The field goes on editing
    // that buffer, so `app` has to stay in place while the loop runs.
    ui::field_init(app.field, app.value, sizeof app.value);
    select_group(app, 0);
    app.focus = Focus::value;
    if (!ui::app_open(app.window, TITLE, WINDOW_WIDTH, WINDOW_HEIGHT)) dided::exit(1);
    paint(app);

    for (;;) {
        const ui::AppEvent event = ui::app_poll(app.window, 0);
        bool changed = false;
        switch (event.type) {
        case ui::AppEventType::key:
            changed = on_key(app, event.key);
            break;
        case ui::AppEventType::press:
            changed = on_press(app, event.x, event.y);
            break;
        // A focus change alters no converter state, but paint shows the caret only in a focused
        // window.
        case ui::AppEventType::focus:
            changed = true;
            break;
        default:
            break;
        }
        if (changed) paint(app);
    }
}
