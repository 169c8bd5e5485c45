// "Bellek Avcisi", the memory game of /apps: a window with a 4 x 4 board of
// face-down cards, a line with the moves and the time, a message line and a
// "Yeni oyun" button. Cards are turned with the mouse, or with the arrow keys
// and Space or Enter; N deals a new game. The rules live in game.cpp; this
// file draws them and feeds them the input and the timer ticks.
#include "abi/keys.h"
#include "apps/memory_hunter/game.h"
#include "runtime/program.h"
#include "runtime/text.h"
#include "ui/app.h"
#include "ui/widgets.h"

namespace {

using memory_game::CardState;
using memory_game::Game;

constexpr char TITLE[] = "Bellek Avcisi";

// Layout, relative to the window's top-left corner.
constexpr uint32_t WINDOW_WIDTH = 420;
constexpr uint32_t WINDOW_HEIGHT = 486;
constexpr int32_t STATUS_X = 18;   // moves, at the left of the status line
constexpr int32_t STATUS_Y = 38;
constexpr uint32_t STATUS_HEIGHT = 16;
constexpr int32_t TIME_RIGHT = 18;  // the time ends this far from the right edge
constexpr int32_t GRID_X = 40;
constexpr int32_t GRID_Y = 62;
constexpr uint32_t CARD_SIZE = 76;
constexpr uint32_t CARD_STEP = 88;
constexpr int32_t MESSAGE_Y = 412;
constexpr uint32_t BUTTON_WIDTH = 140;
constexpr uint32_t BUTTON_HEIGHT = 30;
constexpr int32_t BUTTON_Y = 438;

// Card colours.
constexpr uint32_t CARD_BACK = 0xFF2F6B46;
constexpr uint32_t CARD_BACK_PATTERN = 0xFF4F8D62;
constexpr uint32_t CARD_FACE = 0xFFF4F1E4;
constexpr uint32_t CARD_MATCHED = 0xFFD6ECCF;
constexpr uint32_t CURSOR_COLOUR = 0xFFE0B020;

// One rectangle of a symbol, inside the 48 x 48 symbol box.
struct Piece {
    uint8_t x, y, width, height;
};
constexpr uint32_t SYMBOL_BOX = 48;
constexpr uint32_t MAX_PIECES = 5;
struct Symbol {
    uint32_t colour;
    uint32_t count;
    Piece pieces[MAX_PIECES];
};

// The eight faces: each its own shape and colour, made of rectangles.
constexpr Symbol SYMBOLS[memory_game::PAIR_COUNT] = {
    {0xFFD03030, 1, {{6, 6, 36, 36}}},                                                   // red square
    {0xFF2F5FD0, 3, {{14, 4, 20, 40}, {8, 10, 32, 28}, {4, 16, 40, 16}}},                // blue disc
    {0xFF2E9E3E, 2, {{18, 4, 12, 40}, {4, 18, 40, 12}}},                                 // green plus
    {0xFFE08020, 4, {{4, 4, 40, 8}, {4, 36, 40, 8}, {4, 12, 8, 24}, {36, 12, 8, 24}}},  // orange frame
    {0xFF8040C0, 3, {{6, 4, 8, 40}, {20, 4, 8, 40}, {34, 4, 8, 40}}},                    // purple bars
    {0xFF20A8B8, 2, {{4, 4, 20, 20}, {24, 24, 20, 20}}},                                 // cyan chequer
    {0xFFC8A000, 4, {{20, 6, 8, 9}, {14, 15, 20, 9}, {8, 24, 32, 9}, {2, 33, 44, 9}}},  // yellow pyramid
    {0xFFC03080, 5, {{4, 4, 40, 8}, {12, 12, 24, 8}, {20, 20, 8, 8}, {12, 28, 24, 8}, {4, 36, 40, 8}}},  // hourglass
};

struct App {
    ui::AppWindow window;
    Game game;
    memory_game::CardRandom random;
    uint32_t shown_seconds;  // the time the status line shows now
    bool button_pressed;     // the left button went down on "Yeni oyun"
};

int32_t card_x(const App& app, uint32_t index) {
    return app.window.x + GRID_X + static_cast<int32_t>((index % memory_game::COLUMNS) * CARD_STEP);
}
int32_t card_y(const App& app, uint32_t index) {
    return app.window.y + GRID_Y + static_cast<int32_t>((index / memory_game::COLUMNS) * CARD_STEP);
}
int32_t button_x(const App& app) {
    return app.window.x + static_cast<int32_t>((WINDOW_WIDTH - BUTTON_WIDTH) / 2);
}

uint32_t now() { return static_cast<uint32_t>(dided::ticks()); }

void draw_symbol(int32_t x, int32_t y, uint32_t symbol) {
    const Symbol& face = SYMBOLS[symbol % memory_game::PAIR_COUNT];
    for (uint32_t i = 0; i < face.count; ++i) {
        const Piece& piece = face.pieces[i];
        ui::fill_rect(x + piece.x, y + piece.y, piece.width, piece.height, face.colour);
    }
}

void draw_card(const App& app, uint32_t index) {
    const int32_t x = card_x(app, index);
    const int32_t y = card_y(app, index);
    const CardState state = app.game.states[index];
    if (state == CardState::hidden) {
        ui::draw_panel(x, y, CARD_SIZE, CARD_SIZE, CARD_BACK, false);
        // A small diamond of three bars in the middle of the back.
        const int32_t middle = static_cast<int32_t>(CARD_SIZE / 2);
        ui::fill_rect(x + middle - 4, y + middle - 14, 8, 28, CARD_BACK_PATTERN);
        ui::fill_rect(x + middle - 10, y + middle - 8, 20, 16, CARD_BACK_PATTERN);
        ui::fill_rect(x + middle - 16, y + middle - 2, 32, 4, CARD_BACK_PATTERN);
    } else {
        ui::draw_panel(x, y, CARD_SIZE, CARD_SIZE, state == CardState::matched ? CARD_MATCHED : CARD_FACE, true);
        const int32_t inset = static_cast<int32_t>((CARD_SIZE - SYMBOL_BOX) / 2);
        draw_symbol(x + inset, y + inset, app.game.symbols[index]);
    }
}

void draw_cursor(const App& app) {
    const int32_t x = card_x(app, app.game.cursor) - 5;
    const int32_t y = card_y(app, app.game.cursor) - 5;
    const uint32_t size = CARD_SIZE + 10;
    ui::fill_rect(x, y, size, 3, CURSOR_COLOUR);
    ui::fill_rect(x, y + static_cast<int32_t>(size) - 3, size, 3, CURSOR_COLOUR);
    ui::fill_rect(x, y, 3, size, CURSOR_COLOUR);
    ui::fill_rect(x + static_cast<int32_t>(size) - 3, y, 3, size, CURSOR_COLOUR);
}

// The status line: moves at the left, time at the right, over the client face.
void draw_status(const App& app) {
    const int32_t left = app.window.x + STATUS_X;
    const int32_t top = app.window.y + STATUS_Y;
    const uint32_t width = WINDOW_WIDTH - 2 * STATUS_X;
    ui::fill_rect(left, top, width, STATUS_HEIGHT, ui::COLOUR_FACE);
    dided::Text moves;
    moves.add("Hamle: ").add_unsigned(app.game.moves);
    ui::draw_text(left, top, moves.data(), ui::COLOUR_TEXT);
    dided::Text time;
    time.add("Sure: ").add_unsigned(app.shown_seconds).add(" sn");
    const int32_t time_x = app.window.x + static_cast<int32_t>(WINDOW_WIDTH) - TIME_RIGHT -
                           static_cast<int32_t>(ui::text_width(time.data()));
    ui::draw_text(time_x, top, time.data(), ui::COLOUR_TEXT);
}

void draw_message(const App& app) {
    dided::Text message;
    uint32_t colour = ui::COLOUR_HINT;
    if (memory_game::game_won(app.game)) {
        message.add("Tebrikler! ")
            .add_unsigned(app.game.moves)
            .add(" hamlede, ")
            .add_unsigned(app.shown_seconds)
            .add(" saniyede bitirdiniz.");
        colour = ui::COLOUR_ACCENT;
    } else {
        message.add("Esleri bulun: tiklayin ya da oklar ve Bosluk.");
    }
    const uint32_t width = ui::text_width(message.data());
    const int32_t x = app.window.x + (width < WINDOW_WIDTH ? static_cast<int32_t>((WINDOW_WIDTH - width) / 2) : 8);
    ui::draw_text(x, app.window.y + MESSAGE_Y, message.data(), colour);
}

void paint(const App& app) {
    ui::app_begin_paint(app.window);
    draw_status(app);
    for (uint32_t i = 0; i < memory_game::CARD_COUNT; ++i) draw_card(app, i);
    if (app.window.focused) draw_cursor(app);
    draw_message(app);
    ui::draw_text_button(button_x(app), app.window.y + BUTTON_Y, BUTTON_WIDTH, BUTTON_HEIGHT, "Yeni oyun (N)",
                         app.button_pressed);
    ui::app_end_paint();
}

// Only the status line, in its own frame: the clock ticked.
void paint_status(const App& app) {
    if (ui::begin_frame() != 0) return;
    draw_status(app);
    ui::end_frame();
}

void new_game(App& app) {
    memory_game::game_new(app.game, app.random);
    app.shown_seconds = 0;
}

// The card under (px, py), or NO_CARD.
uint32_t card_at(const App& app, int32_t px, int32_t py) {
    for (uint32_t i = 0; i < memory_game::CARD_COUNT; ++i) {
        if (ui::inside(px, py, card_x(app, i), card_y(app, i), CARD_SIZE, CARD_SIZE)) return i;
    }
    return memory_game::NO_CARD;
}

bool on_button(const App& app, int32_t px, int32_t py) {
    return ui::inside(px, py, button_x(app), app.window.y + BUTTON_Y, BUTTON_WIDTH, BUTTON_HEIGHT);
}

// Turns a card; true when the board changed.
bool turn(App& app, uint32_t index) {
    const uint32_t tick = now();
    const memory_game::TurnResult result = memory_game::game_turn(app.game, index, tick);
    if (result == memory_game::TurnResult::ignored) return false;
    app.shown_seconds = memory_game::game_seconds(app.game, tick);
    return true;
}

// Handles a key; true when the window must be repainted.
bool on_key(App& app, uint32_t key) {
    switch (key) {
    case abi::KEY_LEFT: return memory_game::game_move_cursor(app.game, -1, 0);
    case abi::KEY_RIGHT: return memory_game::game_move_cursor(app.game, 1, 0);
    case abi::KEY_UP: return memory_game::game_move_cursor(app.game, 0, -1);
    case abi::KEY_DOWN: return memory_game::game_move_cursor(app.game, 0, 1);
    case ' ':
    case abi::KEY_ENTER: return turn(app, app.game.cursor);
    case 'n':
    case 'N': new_game(app); return true;
    default: return false;
    }
}

// Handles a mouse event; true when the window must be repainted.
bool on_mouse(App& app, const ui::AppEvent& event) {
    if (event.type == ui::AppEventType::press) {
        if (on_button(app, event.x, event.y)) {
            app.button_pressed = true;
            return true;
        }
        const uint32_t index = card_at(app, event.x, event.y);
        if (index == memory_game::NO_CARD) return false;
        app.game.cursor = index;
        turn(app, index);
        return true;
    }
    if (event.type == ui::AppEventType::release && app.button_pressed) {
        app.button_pressed = false;
        if (on_button(app, event.x, event.y)) new_game(app);
        return true;
    }
    return false;
}

}  // namespace

DIDED_ENTRY int main() {
    App app{};
    memory_game::random_init_system(app.random);
    new_game(app);
    if (!ui::app_open(app.window, TITLE, WINDOW_WIDTH, WINDOW_HEIGHT)) dided::exit(1);
    paint(app);

    for (;;) {
        const ui::AppEvent event = ui::app_poll(app.window, memory_game::game_wait_ticks(app.game, now()));
        bool repaint = false;
        switch (event.type) {
        case ui::AppEventType::key: repaint = on_key(app, event.key); break;
        case ui::AppEventType::press:
        case ui::AppEventType::release: repaint = on_mouse(app, event); break;
        case ui::AppEventType::focus: repaint = true; break;
        default: break;
        }

        const uint32_t tick = now();
        if (memory_game::game_update(app.game, tick)) repaint = true;
        const uint32_t seconds = memory_game::game_seconds(app.game, tick);
        const bool clock_moved = seconds != app.shown_seconds;
        app.shown_seconds = seconds;
        if (repaint) {
            paint(app);
        } else if (clock_moved) {
            paint_status(app);
        }
    }
}
