// The rules of the memory game "Bellek Avcisi", apart from any drawing: a
// 4 x 4 board of eight card pairs, the shuffle, turning cards, matches and
// mismatches, the pause before a mismatch turns back, the move count, the
// playing time and the win. Time is the timer tick count (100 per second)
// handed in by the caller, so every rule can be exercised without a clock.
//
// The shuffle draws its numbers from a RandomSource (call 49 on the real
// system) and, once that source fails, from a small generator seeded by the
// caller (with the tick count on the real system): processors without
// RDSEED make call 49 answer 0.
#pragma once

#include <stdint.h>

namespace memory_game {

constexpr uint32_t COLUMNS = 4;
constexpr uint32_t ROWS = 4;
constexpr uint32_t CARD_COUNT = COLUMNS * ROWS;
constexpr uint32_t PAIR_COUNT = CARD_COUNT / 2;
// How long two cards that do not match stay open: one second.
constexpr uint32_t MISMATCH_TICKS = 100;
constexpr uint32_t TICKS_PER_SECOND = 100;
constexpr uint32_t NO_CARD = 0xFFFFFFFFu;

// A source of random numbers answering as call 49 does: for n >= 1 a value
// from 1 to n, and 0 when it could not produce one. Any answer outside 1..n
// (0, a negative error number, too large) counts as a failure.
struct RandomSource {
    long (*function)(void* context, uint32_t n);
    void* context;
};

// The shuffle's random numbers: from `source` until its first failure, then
// for good from a xorshift generator.
struct CardRandom {
    RandomSource source;
    bool source_failed;
    uint32_t state;  // generator state, never 0
};

// Prepares `random` to use `source` first and a generator seeded with
// `seed` (any value, 0 included) after the source fails.
void random_init(CardRandom& random, RandomSource source, uint32_t seed);
// The system's random numbers: call 49 first, the generator seeded with the
// tick count (call 3) when the processor has no entropy source.
void random_init_system(CardRandom& random);
// The system's source alone: call 49.
RandomSource system_random_source();
// A value from 0 to n - 1, every value equally likely; 0 when n <= 1
// (nothing is drawn then).
uint32_t random_below(CardRandom& random, uint32_t n);

enum class CardState : uint8_t {
    hidden,   // face down
    shown,    // face up, not (yet) matched
    matched,  // face up for the rest of the game
};

enum class TurnResult : uint8_t {
    ignored,   // nothing changed: a matched or open card, an index off the board, a finished game
    first,     // the first card of a move is open
    match,     // the second card matches the first: both stay open
    mismatch,  // the second card does not match: both turn back after MISMATCH_TICKS
    won,       // the last pair was found
};

struct Game {
    uint8_t symbols[CARD_COUNT];  // symbol 0 to PAIR_COUNT - 1 of each card, each exactly twice
    CardState states[CARD_COUNT];
    uint32_t first;       // the open card waiting for its partner, or NO_CARD
    uint32_t mismatch_a;  // the two cards of a mismatch waiting to turn back,
    uint32_t mismatch_b;  // or NO_CARD
    uint32_t hide_at;     // tick at which the mismatch turns back
    uint32_t moves;       // pairs of cards turned
    uint32_t pairs_found;
    bool started;         // a card has been turned: the clock runs
    bool finished;        // every pair was found: the clock stopped
    uint32_t start_tick;
    uint32_t end_tick;
    uint32_t cursor;      // the card the keyboard selects, 0 to CARD_COUNT - 1
};

// Deals a new game: every card face down, symbols shuffled with `random`
// (Fisher-Yates: for i from the last card down to 1, swap card i with card
// random_below(i + 1)), counters and clock at zero, the cursor on card 0.
void game_new(Game& game, CardRandom& random);

// Turns card `index` at tick `now`. A mismatch still waiting is turned back
// first when another (face-down) card is turned. Turning a card that is open
// or matched, an index off the board, or any card of a finished game does
// nothing. The first card turned starts the clock; the second card of a move
// counts one move and decides match or mismatch; the last match stops the
// clock.
TurnResult game_turn(Game& game, uint32_t index, uint32_t now);

// Turns a waiting mismatch back once its pause is over at `now`; true when
// something changed.
bool game_update(Game& game, uint32_t now);

// Ticks to wait from `now` until the game needs attention again: the end of
// a mismatch's pause, or the next whole second of a running clock, whichever
// is first (at least 1); 0 when nothing is due (wait without limit).
uint32_t game_wait_ticks(const Game& game, uint32_t now);

// Whole seconds played at `now`: 0 before the first card, frozen at the win.
uint32_t game_seconds(const Game& game, uint32_t now);

bool game_won(const Game& game);

// Moves the keyboard cursor by (dx, dy) cards, stopping at the board's edges;
// true when it moved.
bool game_move_cursor(Game& game, int32_t dx, int32_t dy);

}  // namespace memory_game
