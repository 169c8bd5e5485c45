// The memory game's rules: shuffle, turning, matching, time and the win.
#include "apps/memory_hunter/game.h"

#include "runtime/syscalls.h"

namespace memory_game {

namespace {

// Ticks from `from` to `to`, correct across a wrap of the 32-bit counter.
int32_t ticks_between(uint32_t from, uint32_t to) { return static_cast<int32_t>(to - from); }

// Zero would map to itself for ever, so the state must be non-zero on entry; random_init sees to
// that.
uint32_t next_generated(CardRandom& random) {
    // xorshift32 (13, 17, 5): a full period over the non-zero states.
    uint32_t x = random.state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    random.state = x;
    return x;
}

long call_random(void*, uint32_t n) { return dided::random(n); }

// One field is enough to test, since both are set and cleared together.
bool pending_mismatch(const Game& game) { return game.mismatch_a != NO_CARD; }

// Call only while a mismatch is pending, because NO_CARD would index far outside the board.
void turn_back_mismatch(Game& game) {
    game.states[game.mismatch_a] = CardState::hidden;
    game.states[game.mismatch_b] = CardState::hidden;
    game.mismatch_a = NO_CARD;
    game.mismatch_b = NO_CARD;
}

}  // namespace

void random_init(CardRandom& random, RandomSource source, uint32_t seed) {
    random.source = source;
    // A source without a function counts as failed from the start, so random_below does not call
    // it.
    random.source_failed = source.function == nullptr;
    // Spread small seeds (tick counts) over the state; 0 is not a state.
    random.state = (seed * 2654435761u) ^ 0x9E3779B9u;
    // Multiplying by an odd number and the XOR are both one-to-one on 32 bits, so exactly one seed
    // ends up at 0.
    if (random.state == 0) random.state = 1;
}

RandomSource system_random_source() { return RandomSource{call_random, nullptr}; }

void random_init_system(CardRandom& random) {
    random_init(random, system_random_source(), static_cast<uint32_t>(dided::ticks()));
}

uint32_t random_below(CardRandom& random, uint32_t n) {
    if (n <= 1) return 0;
    if (!random.source_failed) {
        const long value = random.source.function(random.source.context, n);
        // Shifts the source's 1..n to 0..n - 1. The lower bound is tested first, so a negative
        // answer never reaches the unsigned cast.
        if (value >= 1 && static_cast<uint32_t>(value) <= n) return static_cast<uint32_t>(value) - 1;
        random.source_failed = true;
    }
    // Values below 2^32 mod n are rejected so that every result is equally likely.
    const uint32_t reject_below = (0u - n) % n;
    // For n = 10, 2^32 mod 10 is 6, so 0 to 5 are drawn again and the values left divide evenly
    // among the ten remainders.
    for (;;) {
        const uint32_t value = next_generated(random);
        if (value >= reject_below) return value % n;
    }
}

void game_new(Game& game, CardRandom& random) {
    for (uint32_t i = 0; i < CARD_COUNT; ++i) {
        // Cards 0 and 1 get symbol 0, and cards 14 and 15 get symbol 7. The shuffle only swaps, so
        // each symbol stays on two cards.
        game.symbols[i] = static_cast<uint8_t>(i / 2);
        game.states[i] = CardState::hidden;
    }
    for (uint32_t i = CARD_COUNT - 1; i > 0; --i) {
        const uint32_t j = random_below(random, i + 1);
        const uint8_t symbol = game.symbols[i];
        game.symbols[i] = game.symbols[j];
        game.symbols[j] = symbol;
    }
    game.first = NO_CARD;
    game.mismatch_a = NO_CARD;
    game.mismatch_b = NO_CARD;
    game.hide_at = 0;
    game.moves = 0;
    game.pairs_found = 0;
    game.started = false;
    game.finished = false;
    game.start_tick = 0;
    game.end_tick = 0;
    game.cursor = 0;
}

TurnResult game_turn(Game& game, uint32_t index, uint32_t now) {
    // This test precedes turning the mismatch back, so a click on one of its two open cards is
    // ignored and does not shorten the pause.
    if (game.finished || index >= CARD_COUNT || game.states[index] != CardState::hidden) return TurnResult::ignored;
    if (pending_mismatch(game)) turn_back_mismatch(game);

    game.states[index] = CardState::shown;
    if (!game.started) {
        game.started = true;
        game.start_tick = now;
    }
    if (game.first == NO_CARD) {
        game.first = index;
        return TurnResult::first;
    }

    // The partner cannot be the same card, since a shown card was already refused above.
    const uint32_t partner = game.first;
    game.first = NO_CARD;
    ++game.moves;
    if (game.symbols[partner] != game.symbols[index]) {
        game.mismatch_a = partner;
        game.mismatch_b = index;
        // The sum may wrap; ticks_between still orders the two ticks correctly.
        game.hide_at = now + MISMATCH_TICKS;
        return TurnResult::mismatch;
    }
    game.states[partner] = CardState::matched;
    game.states[index] = CardState::matched;
    ++game.pairs_found;
    if (game.pairs_found < PAIR_COUNT) return TurnResult::match;
    game.finished = true;
    game.end_tick = now;
    return TurnResult::won;
}

bool game_update(Game& game, uint32_t now) {
    // Near a wrap, hide_at = 0x10 and now = 0xFFFFFFF0 differ by -32, so the pause still runs.
    if (!pending_mismatch(game) || ticks_between(game.hide_at, now) < 0) return false;
    turn_back_mismatch(game);
    return true;
}

uint32_t game_wait_ticks(const Game& game, uint32_t now) {
    uint32_t wait = 0;
    if (pending_mismatch(game)) {
        const int32_t left = ticks_between(now, game.hide_at);
        // An overdue pause gives 1, because 0 would tell the caller to wait without limit.
        wait = left > 0 ? static_cast<uint32_t>(left) : 1;
    }
    if (game.started && !game.finished) {
        const int32_t played = ticks_between(game.start_tick, now);
        // After 250 ticks played this is 100 - 50 = 50; on an exact second it is a full 100, never
        // 0.
        const uint32_t to_second =
            played >= 0 ? TICKS_PER_SECOND - static_cast<uint32_t>(played) % TICKS_PER_SECOND : 1;
        if (wait == 0 || to_second < wait) wait = to_second;
    }
    return wait;
}

uint32_t game_seconds(const Game& game, uint32_t now) {
    if (!game.started) return 0;
    // After the win the end tick replaces `now`, which freezes the time.
    const int32_t played = ticks_between(game.start_tick, game.finished ? game.end_tick : now);
    return played > 0 ? static_cast<uint32_t>(played) / TICKS_PER_SECOND : 0;
}

bool game_won(const Game& game) { return game.finished; }

bool game_move_cursor(Game& game, int32_t dx, int32_t dy) {
    const int32_t column = static_cast<int32_t>(game.cursor % COLUMNS);
    const int32_t row = static_cast<int32_t>(game.cursor / COLUMNS);
    int32_t new_column = column + dx;
    int32_t new_row = row + dy;
    // Each axis is clamped by itself, so a diagonal step at the right edge still moves down.
    if (new_column < 0) new_column = 0;
    if (new_column >= static_cast<int32_t>(COLUMNS)) new_column = COLUMNS - 1;
    if (new_row < 0) new_row = 0;
    if (new_row >= static_cast<int32_t>(ROWS)) new_row = ROWS - 1;
    // The false result lets the key handler skip a repaint.
    if (new_column == column && new_row == row) return false;
    game.cursor = static_cast<uint32_t>(new_row) * COLUMNS + static_cast<uint32_t>(new_column);
    return true;
}

}  // namespace memory_game
