// The clock and calendar (/apps/clock.bin): one window with an analogue
// dial (hour, minute and second hands), the time and date in digits, and
// the calendar of a month with today marked. The clock is read a few times
// a second and the window repainted when the second changes; the face is
// drawn once into a picture that each repaint shows with one call, under
// hands drawn afresh; Left and
// Right (or the "<" and ">" buttons) browse the months, Home (or "Bugun")
// comes back to today's month; the close box closes the window.
#include <new>

#include "abi/keys.h"
#include "apps/clock/calendar.h"
#include "apps/clock/dial.h"
#include "runtime/program.h"
#include "ui/app.h"
#include "ui/widgets.h"

namespace {

using dial::Point;

constexpr char TITLE[] = "Saat ve Takvim";
constexpr char CLOCK_FAILED[] = "Saat okunamadi.";

constexpr uint32_t WINDOW_WIDTH = 540;
constexpr uint32_t WINDOW_HEIGHT = 330;
// Clock reads per second: often enough that no second is skipped.
constexpr uint32_t POLL_TICKS = 20;

// The dial, relative to the client area.
constexpr int32_t DIAL_CENTRE_X = 120;
// The rim's edges lie 104 pixels around this centre: x from 16 to 224, which leaves 32 pixels
// before CALENDAR_X, and y from 8 to 216, which leaves 12 pixels above DIGITS_Y.
constexpr int32_t DIAL_CENTRE_Y = 112;
constexpr uint32_t DIAL_RADIUS = 104;
constexpr uint32_t DIAL_RIM = 4;
// Comes to 92. An hour mark reaches 2 pixels to each side of its centre, so at the top it covers
// 90 to 94 pixels from the middle: clear of the second hand, which ends at 88, and of the rim,
// which begins beyond 100.
constexpr uint32_t MARK_RADIUS = DIAL_RADIUS - 12;
constexpr int32_t HOUR_HAND = 52;
constexpr int32_t MINUTE_HAND = 78;
constexpr int32_t SECOND_HAND = 88;
constexpr int32_t DIGITS_Y = 228;
constexpr int32_t DATE_Y = 250;

// The calendar, relative to the client area.
constexpr int32_t CALENDAR_X = 256;
constexpr uint32_t CELL_WIDTH = 36;
constexpr uint32_t CELL_HEIGHT = 26;
constexpr int32_t WEEKDAYS_Y = 36;
constexpr int32_t GRID_Y = 58;
constexpr uint32_t CALENDAR_WIDTH = CELL_WIDTH * calendar::DAYS_PER_WEEK;

constexpr uint32_t FACE_COLOUR = ui::COLOUR_WHITE;
constexpr uint32_t RIM_COLOUR = ui::COLOUR_DARK;
constexpr uint32_t HAND_COLOUR = ui::COLOUR_TEXT;
constexpr uint32_t SECOND_COLOUR = ui::COLOUR_ERROR;
constexpr uint32_t MARK_COLOUR = ui::COLOUR_ACCENT;
constexpr uint32_t WEEKEND_COLOUR = ui::COLOUR_ERROR;

enum ButtonId : uint32_t { BUTTON_NONE, BUTTON_PREVIOUS, BUTTON_NEXT, BUTTON_TODAY };
constexpr uint32_t BUTTONS[] = {BUTTON_PREVIOUS, BUTTON_NEXT, BUTTON_TODAY};

struct Rect {
    int32_t x, y;
    uint32_t width, height;
};

// All state of the program. Input handlers change it and report whether to repaint; the painting
// functions take it as const.
struct Clock {
    ui::AppWindow window;
    abi::DateTime now;     // the last successful reading
    // Stays set when a later reading fails, so the calendar goes on showing the last known month
    // while the hands and digits give way to the error text.
    bool have_time;        // `now` holds a reading
    bool clock_failed;     // the last reading failed
    // Relative, so the view moves along with the date: with an offset of 1, January's last day
    // shows February and the next day shows March.
    int32_t month_offset;  // months between the month shown and today's
    uint32_t pressed;      // ButtonId held down with the mouse
    uint32_t* face;        // the dial without hands, or null: drawn rect by rect
};

int32_t offset(uint32_t value) { return static_cast<int32_t>(value); }

// Client coordinates are turned into window coordinates here for both paint_calendar and
// button_at, so a button is hit exactly where it is drawn.
Rect button_rect(const ui::AppWindow& window, uint32_t id) {
    const int32_t x = ui::client_x(window) + CALENDAR_X;
    const int32_t y = ui::client_y(window);
    switch (id) {
        case BUTTON_PREVIOUS:
            return {x, y + 4, 26, 24};
        case BUTTON_NEXT:
            return {x + offset(CALENDAR_WIDTH) - 26, y + 4, 26, 24};
        default:
            // The "Bugun" button ends at the calendar's right edge and lies below GRID_ROWS full
            // rows, so it keeps its place in months that fill fewer weeks.
            return {x + offset(CALENDAR_WIDTH) - 72, y + GRID_Y + offset(calendar::GRID_ROWS * CELL_HEIGHT) + 6, 72,
                    24};
    }
}

uint32_t button_at(const ui::AppWindow& window, int32_t px, int32_t py) {
    for (uint32_t id : BUTTONS) {
        const Rect r = button_rect(window, id);
        if (ui::inside(px, py, r.x, r.y, r.width, r.height)) return id;
    }
    return BUTTON_NONE;
}

// Reads the clock; true when what the window shows has changed.
bool read_clock(Clock& clock) {
    // Read into a local first, so that a failed call leaves the last good time in clock.now
    // untouched.
    abi::DateTime reading = {};
    // The call gets the address of the first field used, and the other fields are taken from the
    // same struct afterwards, so the layout of abi::DateTime has to match what the call stores.
    const bool ok = dided::rtc_time(&reading.year) == 0;
    const bool was_failed = clock.clock_failed;
    clock.clock_failed = !ok;
    // Only the first failure in a row counts as a change; otherwise the error text would be
    // repainted at each poll.
    if (!ok) return !was_failed;
    // Without an earlier reading this is false, so the first success is reported as a change even
    // if its values equal the zeroed clock.now.
    const bool same = clock.have_time && reading.second == clock.now.second && reading.minute == clock.now.minute &&
                      reading.hour == clock.now.hour && reading.day == clock.now.day &&
                      reading.month == clock.now.month && reading.year == clock.now.year;
    clock.now = reading;
    clock.have_time = true;
    // After a failure the hands and digits must come back, even when the time read equals the last
    // one kept.
    return was_failed || !same;
}

// The month shown: today's moved by month_offset.
void shown_month(const Clock& clock, uint32_t& year, uint32_t& month) {
    // Needs have_time, since it starts from clock.now; paint_calendar returns before this call
    // otherwise. The year is passed along with the month so that browsing can cross a year's end.
    year = clock.now.year;
    month = clock.now.month;
    calendar::step_month(year, month, clock.month_offset);
}

// ---- Painting ----

void draw_centred(int32_t centre_x, int32_t y, const char* text, uint32_t colour) {
    // Integer halving puts a text of odd width half a pixel to the right: for 33 pixels, 16 are
    // taken off.
    ui::draw_text(centre_x - offset(ui::text_width(text) / 2), y, text, colour);
}

void fill_disc(Point centre, uint32_t radius, uint32_t colour) {
    // Goes through 2 * radius + 1 rows, each one pixel high. For radius 104 the middle row is 209
    // pixels wide, and the rows at dy = -104 and 104 shrink to a single pixel.
    for (int32_t dy = -offset(radius); dy <= offset(radius); ++dy) {
        const uint32_t half = dial::disc_half_width(radius, dy);
        ui::fill_rect(centre.x - offset(half), centre.y + dy, 2 * half + 1, 1, colour);
    }
}

// Travels through the untyped context of dial::line_points to draw_dot.
struct Pen {
    uint32_t size;
    uint32_t colour;
};

void draw_dot(void* context, Point point) {
    const Pen& pen = *static_cast<const Pen*>(context);
    // An odd size is centred on the point: 5 gives 2 pixels on each side. An even one leans up and
    // left: 2 covers the point and the pixel before it.
    const int32_t half = offset(pen.size / 2);
    ui::fill_rect(point.x - half, point.y - half, pen.size, pen.size, pen.colour);
}

void draw_hand(Point centre, int32_t length, uint32_t step, uint32_t size, uint32_t colour) {
    // May live on the stack, because line_points makes its visits before it returns. Stamping a
    // square at each point gives the hand its thickness at any slope.
    Pen pen = {size, colour};
    dial::line_points(centre, dial::hand_end(centre, length, step), draw_dot, &pen);
}

// Used by both render_face and draw_face, so the picture and its fallback have the same colours.
// The order is that of the fields: rim, face, hour mark, minute mark.
constexpr dial::FaceColours FACE_COLOURS = {RIM_COLOUR, FACE_COLOUR, MARK_COLOUR, ui::COLOUR_MID};

// The face without its picture: discs of rows and a dot per mark.
void draw_face(Point centre) {
    fill_disc(centre, DIAL_RADIUS, FACE_COLOURS.rim);
    // Has to follow the larger disc: what stays visible of that one is the ring of DIAL_RIM
    // pixels.
    fill_disc(centre, DIAL_RADIUS - DIAL_RIM, FACE_COLOURS.face);
    // Minute marks first, so that hour marks lie on top where they meet.
    for (uint32_t pass = 0; pass < 2; ++pass) {
        const bool hours = pass == 1;
        for (uint32_t step = 0; step < dial::STEPS; ++step) {
            // Step 10 is a multiple of five, so pass 0 skips it and pass 1 draws it; step 11 goes
            // the other way round.
            if ((step % 5 == 0) != hours) continue;
            Pen pen = {hours ? dial::HOUR_MARK_SIZE : dial::MINUTE_MARK_SIZE,
                       hours ? FACE_COLOURS.hour_mark : FACE_COLOURS.minute_mark};
            draw_dot(&pen, dial::hand_end(centre, offset(MARK_RADIUS), step));
        }
    }
}

void paint_dial(const Clock& clock, Point centre) {
    if (clock.face != nullptr) {
        const uint32_t side = dial::face_side(DIAL_RADIUS);
        // The picture's side is 209 and its centre pixel is number 104 in both directions, so its
        // corner lies one radius up and left of the centre.
        ui::draw_image(centre.x - offset(DIAL_RADIUS), centre.y - offset(DIAL_RADIUS), clock.face, side, side);
    } else {
        draw_face(centre);
    }
    const struct {
        uint32_t step;
        const char* text;
    } numbers[] = {{0, "12"}, {15, "3"}, {30, "6"}, {45, "9"}};
    for (const auto& number : numbers) {
        // The numbers sit 74 pixels from the centre, inside the marks. Step 15 gives the point 74
        // pixels to the right, and the text is then raised by half a glyph to centre it
        // vertically.
        const Point at = dial::hand_end(centre, offset(DIAL_RADIUS) - 30, number.step);
        draw_centred(at.x, at.y - offset(ui::GLYPH_HEIGHT / 2), number.text, ui::COLOUR_TEXT);
    }
    // After a failed reading the hands are left out, so that an old time is not shown as the
    // present one.
    if (clock.have_time && !clock.clock_failed) {
        const abi::DateTime& now = clock.now;
        // At 15:30 the hour hand stands at step 17: 15 for three o'clock and 2 for the half hour.
        // The second hand is drawn last and so lies over the other two.
        draw_hand(centre, HOUR_HAND, dial::hour_step(now.hour, now.minute), 5, HAND_COLOUR);
        draw_hand(centre, MINUTE_HAND, now.minute, 3, HAND_COLOUR);
        draw_hand(centre, SECOND_HAND, now.second, 1, SECOND_COLOUR);
    }
    // Covers the point where the hands meet, and is drawn even when there are none.
    ui::fill_rect(centre.x - 3, centre.y - 3, 7, 7, HAND_COLOUR);
}

void paint_digits(const Clock& clock, int32_t centre_x, int32_t top) {
    if (clock.clock_failed || !clock.have_time) {
        draw_centred(centre_x, top + DIGITS_Y, CLOCK_FAILED, ui::COLOUR_ERROR);
        return;
    }
    const abi::DateTime& now = clock.now;
    char time_text[calendar::TIME_TEXT_SIZE];
    calendar::format_time(time_text, now.hour, now.minute, now.second);
    draw_centred(centre_x, top + DIGITS_Y, time_text, ui::COLOUR_TEXT);
    char date_text[48];
    calendar::format_date(date_text, sizeof date_text, now.year, now.month, now.day);
    draw_centred(centre_x, top + DATE_Y, date_text, ui::COLOUR_TEXT);
}

void paint_calendar(const Clock& clock) {
    const ui::AppWindow& window = clock.window;
    const int32_t left = ui::client_x(window) + CALENDAR_X;
    const int32_t top = ui::client_y(window);
    for (uint32_t id : BUTTONS) {
        const Rect r = button_rect(window, id);
        const char* label = id == BUTTON_PREVIOUS ? "<" : id == BUTTON_NEXT ? ">" : "Bugun";
        ui::draw_text_button(r.x, r.y, r.width, r.height, label, clock.pressed == id);
    }
    // The buttons are already painted at this point; without a first reading there is no month to
    // lay out.
    if (!clock.have_time) return;

    uint32_t year = 0;
    uint32_t month = 0;
    shown_month(clock, year, month);
    char title[32];
    calendar::format_month_title(title, sizeof title, year, month);
    draw_centred(left + offset(CALENDAR_WIDTH / 2), top + 8, title, ui::COLOUR_TEXT);

    for (uint32_t column = 0; column < calendar::DAYS_PER_WEEK; ++column) {
        // Columns 5 and 6 are the weekend, which holds only while column 0 is Monday in the
        // calendar's layout.
        const uint32_t colour = column >= 5 ? WEEKEND_COLOUR : ui::COLOUR_ACCENT;
        draw_centred(left + offset(column * CELL_WIDTH + CELL_WIDTH / 2), top + WEEKDAYS_Y,
                     calendar::weekday_abbreviation(column), colour);
    }
    ui::fill_rect(left, top + WEEKDAYS_Y + 18, CALENDAR_WIDTH, 1, ui::COLOUR_MID);

    const calendar::MonthLayout layout = calendar::month_layout(year, month);
    // The year is compared too, as the same month twelve steps away must not have today marked.
    const bool this_month = year == clock.now.year && month == clock.now.month;
    for (uint32_t cell = 0; cell < calendar::GRID_CELLS; ++cell) {
        const uint32_t day = calendar::day_at_cell(layout, cell);
        // Cells before the first and after the last day of the month stay empty.
        if (day == 0) continue;
        const uint32_t column = cell % calendar::DAYS_PER_WEEK;
        const int32_t x = left + offset(column * CELL_WIDTH);
        // The division comes first and drops the column: cell 17 is column 3 of row 2, so 52
        // pixels below GRID_Y.
        const int32_t y = top + GRID_Y + offset(cell / calendar::DAYS_PER_WEEK * CELL_HEIGHT);
        uint32_t colour = column >= 5 ? WEEKEND_COLOUR : ui::COLOUR_TEXT;
        if (this_month && day == clock.now.day) {
            ui::fill_rect(x + 2, y + 1, CELL_WIDTH - 4, CELL_HEIGHT - 2, ui::COLOUR_ACCENT);
            // Replaces the weekend colour as well, which would be hard to read on the accent
            // background.
            colour = ui::COLOUR_WHITE;
        }
        // Single digits get a leading space, so each text is two characters long and the units
        // line up in the column: " 7" above "14".
        const char digits[3] = {day >= 10 ? static_cast<char>('0' + day / 10) : ' ',
                                static_cast<char>('0' + day % 10), 0};
        draw_centred(x + offset(CELL_WIDTH / 2), y + offset((CELL_HEIGHT - ui::GLYPH_HEIGHT) / 2), digits, colour);
    }
}

void paint(const Clock& clock) {
    const ui::AppWindow& window = clock.window;
    const int32_t left = ui::client_x(window);
    const int32_t top = ui::client_y(window);
    ui::app_begin_paint(window);
    paint_dial(clock, Point{left + DIAL_CENTRE_X, top + DIAL_CENTRE_Y});
    paint_digits(clock, left + DIAL_CENTRE_X, top);
    paint_calendar(clock);
    ui::app_end_paint();
}

// ---- Input ----

bool browse(Clock& clock, uint32_t id) {
    // The result tells on_key whether the month shown has changed and a repaint is due.
    switch (id) {
        case BUTTON_PREVIOUS:
            --clock.month_offset;
            return true;
        case BUTTON_NEXT:
            ++clock.month_offset;
            return true;
        case BUTTON_TODAY: {
            // Going back to today from today's month changes nothing, so it asks for no repaint.
            const bool moved = clock.month_offset != 0;
            clock.month_offset = 0;
            return moved;
        }
        default:
            return false;
    }
}

bool on_key(Clock& clock, uint32_t code) {
    if (code == abi::KEY_LEFT) return browse(clock, BUTTON_PREVIOUS);
    if (code == abi::KEY_RIGHT) return browse(clock, BUTTON_NEXT);
    if (code == abi::KEY_HOME) return browse(clock, BUTTON_TODAY);
    return false;
}

bool on_release(Clock& clock, int32_t px, int32_t py) {
    if (clock.pressed == BUTTON_NONE) return false;
    const uint32_t id = clock.pressed;
    clock.pressed = BUTTON_NONE;
    // A button acts only when the mouse is released over the one it was pressed on; sliding off it
    // first cancels the click.
    if (button_at(clock.window, px, py) == id) browse(clock, id);
    // The repaint is needed whatever browse returned, because the button has to be drawn released.
    return true;
}

}  // namespace

DIDED_ENTRY int main() {
    Clock clock = {};
    if (!ui::app_open(clock.window, TITLE, WINDOW_WIDTH, WINDOW_HEIGHT)) dided::exit(1);
    // Without memory for the picture the face is drawn piece by piece.
    const uint32_t side = dial::face_side(DIAL_RADIUS);
    // Holds 209 * 209 = 43681 pixels of four bytes each, allocated once and kept while the program
    // runs.
    clock.face = new (std::nothrow) uint32_t[side * side];
    if (clock.face != nullptr) dial::render_face(clock.face, DIAL_RADIUS, DIAL_RIM, MARK_RADIUS, FACE_COLOURS);
    // Read ahead of the first paint, so that the window opens with the time instead of the error
    // text. The result can be ignored because repaint starts as true.
    read_clock(clock);
    for (bool repaint = true;;) {
        // A minimised window is not painted; the focus event that brings it
        // back repaints it.
        if (repaint && dided::is_minimized(clock.window.pid) != 1) paint(clock);
        // The limited wait brings the loop round to read_clock even when there is no input.
        const ui::AppEvent event = ui::app_poll(clock.window, POLL_TICKS);
        repaint = false;
        switch (event.type) {
            case ui::AppEventType::key:
                repaint = on_key(clock, event.key);
                break;
            case ui::AppEventType::press:
                // A press beside the buttons stores BUTTON_NONE, which on_release then ignores.
                clock.pressed = button_at(clock.window, event.x, event.y);
                repaint = clock.pressed != BUTTON_NONE;
                break;
            case ui::AppEventType::release:
                repaint = on_release(clock, event.x, event.y);
                break;
            case ui::AppEventType::focus:
                repaint = true;
                break;
            default:
                break;
        }
        // Only ever sets repaint, so a repaint asked for by the event above is not lost.
        if (read_clock(clock)) repaint = true;
    }
}
