// The rules of the memory game: the shuffle and its random sources (call 49
// with the tick-seeded fallback), turning cards, matches, mismatches and
// their pause, moves, time and the win.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>
#include <vector>

#include "abi/syscalls.h"
#include "apps/memory_hunter/game.h"
#include "fake_user_calls.h"

using namespace memory_game;
namespace fake = fake_user_calls;

namespace {

// A scripted source: answers every request with answer(n) and records n.
struct Script {
    // A plain function pointer, so a test can give it a lambda only if that lambda captures
    // nothing.
    long (*answer)(uint32_t n);
    std::vector<uint32_t> asked;
};

// The context pointer is the only link back to the Script, as the source is a bare function. The
// request is recorded before it is answered, so a request that gets a bad answer is counted too.
long scripted(void* context, uint32_t n) {
    auto* script = static_cast<Script*>(context);
    script->asked.push_back(n);
    return script->answer(n);
}

// The source keeps a pointer to the script, not a copy, so the script must outlive every draw made
// through it. The non-const reference keeps a temporary from being passed.
RandomSource source_of(Script& script) { return RandomSource{scripted, &script}; }

// Deals one game from a fresh CardRandom, so a source that failed in an earlier deal has no effect
// here: equal answers and an equal seed give equal deals.
std::array<uint8_t, CARD_COUNT> deal(RandomSource source, uint32_t seed) {
    CardRandom random;
    random_init(random, source, seed);
    Game game;
    game_new(game, random);
    std::array<uint8_t, CARD_COUNT> symbols;
    // Copied into a std::array because the tests compare whole deals with == and keep them in a
    // std::set, which a built-in array does not support.
    std::copy(std::begin(game.symbols), std::end(game.symbols), symbols.begin());
    return symbols;
}

void expect_pairs(const std::array<uint8_t, CARD_COUNT>& symbols) {
    std::array<int, PAIR_COUNT> seen{};
    for (uint8_t symbol : symbols) {
        // Guards the index into seen below. A failed ASSERT leaves only this helper; the calling
        // test goes on.
        ASSERT_LT(symbol, PAIR_COUNT);
        ++seen[symbol];
    }
    for (uint32_t symbol = 0; symbol < PAIR_COUNT; ++symbol) EXPECT_EQ(seen[symbol], 2) << "symbol " << symbol;
}

// 0 lies outside 1..n for every n, so this source fails on its first request and leaves the whole
// deal to the seeded generator.
long always_zero(uint32_t) { return 0; }

// ---- Shuffle and random sources ----

TEST(MemoryGameShuffle, FisherYatesAsksTheSourceFromTheTopAndSwapsAsAnswered) {
    struct Row {
        long (*answer)(uint32_t n);
        std::array<uint8_t, CARD_COUNT> expected;
    };
    // An answer r for n cards means j = r - 1, swapped with i = n - 1. With j = 0 every time, card
    // 0 goes to place 15 at once and each other card ends one place lower. With j = i / 2, the
    // first request (n = 16) is answered 8, so places 15 and 7 swap and symbol 3 ends up last.
    const Row rows[] = {
        // j = i every time: nothing moves.
        {[](uint32_t n) -> long { return n; }, {0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7}},
        // j = 0 every time.
        {[](uint32_t) -> long { return 1; }, {0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 0}},
        // j = i / 2.
        {[](uint32_t n) -> long { return (n - 1) / 2 + 1; }, {4, 0, 6, 0, 5, 1, 7, 1, 4, 2, 5, 2, 6, 3, 7, 3}},
    };
    for (const Row& row : rows) {
        Script script{row.answer, {}};
        EXPECT_EQ(deal(source_of(script), 1), row.expected);
        std::vector<uint32_t> expected_asks;
        // Fifteen requests, 16 down to 2. The last remaining card has nowhere to go, so n = 1 is
        // never asked.
        for (uint32_t n = CARD_COUNT; n >= 2; --n) expected_asks.push_back(n);
        EXPECT_EQ(script.asked, expected_asks);
    }
}

TEST(MemoryGameShuffle, AnswerOutsideOneToNSwitchesToTheSeededGeneratorForGood) {
    const long bad_answers[] = {0, -38, -1, 17};
    for (long bad : bad_answers) {
        // Static because the lambda below must capture nothing to become a function pointer, yet
        // has to read the value of the current round.
        static long current;
        current = bad;
        Script script{[](uint32_t) { return current; }, {}};
        const auto symbols = deal(source_of(script), 77);
        expect_pairs(symbols);
        // One request in all: the source is not tried again for the second card, nor repeated for
        // the first.
        EXPECT_EQ(script.asked.size(), 1u) << "answer " << bad;
        // The rest of the deal came from the generator alone.
        Script failing{always_zero, {}};
        EXPECT_EQ(symbols, deal(source_of(failing), 77)) << "answer " << bad;
    }
    // n + 1 is out of range too, for the first request (n = 16).
    Script too_large{[](uint32_t n) -> long { return n + 1; }, {}};
    expect_pairs(deal(source_of(too_large), 5));
    EXPECT_EQ(too_large.asked.size(), 1u);
}

TEST(MemoryGameShuffle, FallbackDealsAreShuffledPairsThatDependOnTheSeed) {
    std::set<std::array<uint8_t, CARD_COUNT>> deals;
    const uint32_t seeds[] = {0, 1, 2, 100, 12345, 0xFFFFFFFFu, 0x9E3779B9u};
    for (uint32_t seed : seeds) {
        Script failing{always_zero, {}};
        const auto symbols = deal(source_of(failing), seed);
        expect_pairs(symbols);
        Script again{always_zero, {}};
        EXPECT_EQ(symbols, deal(source_of(again), seed)) << "seed " << seed;
        deals.insert(symbols);
    }
    // The set drops duplicates, so equal sizes mean that no two seeds gave the same deal. Seed 0
    // is among them and must shuffle as well as the others.
    EXPECT_EQ(deals.size(), std::size(seeds));
    // A missing source function is a failed source from the start.
    Script failing{always_zero, {}};
    EXPECT_EQ(deal(RandomSource{nullptr, nullptr}, 12345), deal(source_of(failing), 12345));
}

TEST(MemoryGameShuffle, GeneratorValuesStayBelowNAndReachEveryValue) {
    CardRandom random;
    random_init(random, RandomSource{nullptr, nullptr}, 3);
    const uint32_t limits[] = {2, 6, 16, 1000};
    for (uint32_t n : limits) {
        std::set<uint32_t> seen;
        // With 50 draws per value on average, an even generator practically never misses one. The
        // seed is fixed, so the result is the same on each run.
        for (uint32_t i = 0; i < 50 * n; ++i) {
            const uint32_t value = random_below(random, n);
            ASSERT_LT(value, n);
            seen.insert(value);
        }
        EXPECT_EQ(seen.size(), n) << "n " << n;
    }
    // Limits 1 and 0 leave no choice. For 0 no value is below n, and the result is still 0.
    EXPECT_EQ(random_below(random, 1), 0u);
    EXPECT_EQ(random_below(random, 0), 0u);
}

class MemoryGameSystem : public ::testing::Test {
protected:
    // The fake's handler and recorded calls are reached through namespace functions, not through
    // this fixture, so they are reset on both sides of each test to keep one test's set-up out of
    // the next.
    void SetUp() override { fake::reset(); }
    void TearDown() override { fake::reset(); }
};

TEST_F(MemoryGameSystem, WithoutRdseedCallFortyNineFailsAndTheTicksSeedTheDeal) {
    fake::set_handler([](const fake::Call& call) -> std::optional<long> {
        if (call.number == abi::SYSCALL_RANDOM) return 0;
        if (call.number == abi::SYSCALL_TICKS) return 4242;
        return std::nullopt;
    });
    CardRandom random;
    random_init_system(random);
    Game game;
    game_new(game, random);
    std::array<uint8_t, CARD_COUNT> symbols;
    std::copy(std::begin(game.symbols), std::end(game.symbols), symbols.begin());
    expect_pairs(symbols);
    Script failing{always_zero, {}};
    // Equal to a deal with seed 4242 only if the tick count was used as the seed unchanged.
    EXPECT_EQ(symbols, deal(source_of(failing), 4242));
    const auto asks = fake::calls_of(abi::SYSCALL_RANDOM);
    // One call in total also shows that random_init_system does not try out call 49 itself.
    // ASSERT, because asks[0] is read next.
    ASSERT_EQ(asks.size(), 1u);
    EXPECT_EQ(asks[0].a, CARD_COUNT);
}

TEST_F(MemoryGameSystem, WithRdseedEveryIndexComesFromCallFortyNine) {
    fake::set_handler([](const fake::Call& call) -> std::optional<long> {
        if (call.number == abi::SYSCALL_RANDOM) return 1;  // j = 0
        if (call.number == abi::SYSCALL_TICKS) return 1;
        return std::nullopt;
    });
    CardRandom random;
    random_init_system(random);
    Game game;
    game_new(game, random);
    const uint8_t expected[CARD_COUNT] = {0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 0};
    EXPECT_TRUE(std::equal(std::begin(expected), std::end(expected), std::begin(game.symbols)));
    // One call for each n from 16 down to 2. The constant answer 1 is in range for all of them, so
    // the fallback never takes over.
    EXPECT_EQ(fake::calls_of(abi::SYSCALL_RANDOM).size(), CARD_COUNT - 1);
}

// ---- Turning, matching, time ----

// A game in dealt order (cards 2k and 2k + 1 are pair k).
Game ordered_game() {
    // Script and generator end with this function. That is fine for the returned game, since
    // turning cards and reading the clock take no random source.
    Script identity{[](uint32_t n) -> long { return n; }, {}};
    CardRandom random;
    random_init(random, source_of(identity), 1);
    Game game;
    game_new(game, random);
    return game;
}

TEST(MemoryGameRules, NewGameIsFaceDownWithCountersAtZero) {
    const Game game = ordered_game();
    for (uint32_t i = 0; i < CARD_COUNT; ++i) EXPECT_EQ(game.states[i], CardState::hidden);
    EXPECT_EQ(game.moves, 0u);
    EXPECT_EQ(game.pairs_found, 0u);
    EXPECT_FALSE(game_won(game));
    // The clock starts with the first turned card, not with the deal, so a late tick still reads 0
    // seconds. A wait of 0 means that no timed change is due.
    EXPECT_EQ(game_seconds(game, 5000), 0u);
    EXPECT_EQ(game_wait_ticks(game, 5000), 0u);
}

TEST(MemoryGameRules, MatchedOpenAndOffBoardCardsAreIgnored) {
    Game game = ordered_game();
    EXPECT_EQ(game_turn(game, 0, 10), TurnResult::first);
    EXPECT_EQ(game_turn(game, 0, 11), TurnResult::ignored);  // already open
    EXPECT_EQ(game_turn(game, CARD_COUNT, 11), TurnResult::ignored);
    EXPECT_EQ(game_turn(game, NO_CARD, 11), TurnResult::ignored);
    // A move is counted when a second card is turned; one open card and the ignored turns add
    // nothing.
    EXPECT_EQ(game.moves, 0u);
    EXPECT_EQ(game_turn(game, 1, 12), TurnResult::match);
    EXPECT_EQ(game.states[0], CardState::matched);
    EXPECT_EQ(game.states[1], CardState::matched);
    EXPECT_EQ(game_turn(game, 0, 13), TurnResult::ignored);
    EXPECT_EQ(game_turn(game, 1, 13), TurnResult::ignored);
    EXPECT_EQ(game.moves, 1u);
    EXPECT_EQ(game.first, NO_CARD);
}

TEST(MemoryGameRules, MismatchStaysOpenForThePauseThenTurnsBack) {
    Game game = ordered_game();
    EXPECT_EQ(game_turn(game, 0, 1000), TurnResult::first);
    EXPECT_EQ(game_turn(game, 2, 1010), TurnResult::mismatch);
    EXPECT_EQ(game.moves, 1u);
    EXPECT_EQ(game.states[0], CardState::shown);
    EXPECT_EQ(game.states[2], CardState::shown);
    // The open cards of a mismatch cannot be turned again.
    EXPECT_EQ(game_turn(game, 2, 1020), TurnResult::ignored);
    EXPECT_FALSE(game_update(game, 1010 + MISMATCH_TICKS - 1));
    EXPECT_EQ(game.states[0], CardState::shown);
    // The pause runs from the second card (1010), not the first (1000), and ends on the exact
    // tick.
    EXPECT_TRUE(game_update(game, 1010 + MISMATCH_TICKS));
    EXPECT_EQ(game.states[0], CardState::hidden);
    EXPECT_EQ(game.states[2], CardState::hidden);
    // True is returned only when cards were turned back, so a repeated call reports no change.
    EXPECT_FALSE(game_update(game, 2000));
    EXPECT_EQ(game.moves, 1u);
}

TEST(MemoryGameRules, TurningAnotherCardDuringThePauseTurnsTheMismatchBackAtOnce) {
    Game game = ordered_game();
    game_turn(game, 0, 0);
    game_turn(game, 3, 1);
    // Cards 0 and 3 hold symbols 0 and 1. Card 5 hides them and, in the same call, becomes the
    // first card of a new move.
    EXPECT_EQ(game_turn(game, 5, 2), TurnResult::first);
    EXPECT_EQ(game.states[0], CardState::hidden);
    EXPECT_EQ(game.states[3], CardState::hidden);
    EXPECT_EQ(game.states[5], CardState::shown);
    EXPECT_FALSE(game_update(game, 500));  // nothing left waiting
    EXPECT_EQ(game_turn(game, 4, 3), TurnResult::match);
    EXPECT_EQ(game.moves, 2u);
}

TEST(MemoryGameRules, FindingEveryPairWinsStopsTheClockAndEndsTheGame) {
    Game game = ordered_game();
    // One mismatch first, then every pair.
    game_turn(game, 0, 200);
    game_turn(game, 15, 250);
    EXPECT_TRUE(game_update(game, 400));
    uint32_t tick = 400;
    for (uint32_t pair = 0; pair < PAIR_COUNT; ++pair) {
        EXPECT_EQ(game_turn(game, 2 * pair, tick), TurnResult::first);
        EXPECT_FALSE(game_won(game));
        const TurnResult result = game_turn(game, 2 * pair + 1, tick + 50);
        // The last pair reports won in place of match, so a caller that handles match alone would
        // miss it.
        EXPECT_EQ(result, pair + 1 == PAIR_COUNT ? TurnResult::won : TurnResult::match);
        tick += 100;
    }
    EXPECT_TRUE(game_won(game));
    EXPECT_EQ(game.moves, PAIR_COUNT + 1);
    // Started at 200, won at 400 + 7 * 100 + 50 = 1150: 9 whole seconds, frozen.
    EXPECT_EQ(game_seconds(game, 1150), 9u);
    EXPECT_EQ(game_seconds(game, 99999), 9u);
    EXPECT_EQ(game_wait_ticks(game, 2000), 0u);
    EXPECT_EQ(game_turn(game, 0, 3000), TurnResult::ignored);

    // A new game starts over.
    CardRandom random;
    // The same Game object is used again, so game_new itself has to clear the finished state, the
    // moves and the frozen time.
    random_init(random, RandomSource{nullptr, nullptr}, 9);
    game_new(game, random);
    EXPECT_FALSE(game_won(game));
    EXPECT_EQ(game.moves, 0u);
    EXPECT_EQ(game_seconds(game, 5000), 0u);
}

TEST(MemoryGameRules, ClockAndWaitsFollowTheTicksAcrossAWrap) {
    struct Row {
        uint32_t start;
    };
    // The second start is 64 ticks before the 32-bit counter wraps: start + 99 is 35. The mismatch
    // made at start + 60 comes before the wrap and its end at start + 160 is 96, so times must be
    // compared by unsigned difference, not by size.
    const Row rows[] = {{1000}, {0xFFFFFFC0u}};
    for (const Row& row : rows) {
        Game game = ordered_game();
        game_turn(game, 0, row.start);
        EXPECT_EQ(game_seconds(game, row.start + 99), 0u);
        EXPECT_EQ(game_seconds(game, row.start + 250), 2u);
        // The wait is the time to the nearest change: the next whole second or the end of a
        // mismatch. At start + 60 these are 40 and 100 ticks away, at start + 130 they are 70 and
        // 30.
        EXPECT_EQ(game_wait_ticks(game, row.start), 100u);
        EXPECT_EQ(game_wait_ticks(game, row.start + 70), 30u);
        // A mismatch at start + 60 turns back at start + 160.
        game_turn(game, 2, row.start + 60);
        EXPECT_EQ(game_wait_ticks(game, row.start + 60), 40u);   // next second first
        EXPECT_EQ(game_wait_ticks(game, row.start + 130), 30u);  // the turn-back first
        EXPECT_EQ(game_wait_ticks(game, row.start + 170), 1u);   // overdue: at once
        // Asking for the wait at start + 170 did not turn the cards back; only game_update or
        // another turn does.
        EXPECT_FALSE(game_update(game, row.start + 159));
        EXPECT_TRUE(game_update(game, row.start + 160));
    }
}

TEST(MemoryGameRules, CursorMovesAcrossTheBoardAndStopsAtItsEdges) {
    Game game = ordered_game();
    struct Step {
        int32_t dx, dy;
        bool moved;
        uint32_t cursor;
    };
    // The board has four columns, so a step down adds 4 (1 to 5). A step right from 7 is refused
    // instead of running on to 8 in the next row.
    const Step steps[] = {
        {-1, 0, false, 0}, {0, -1, false, 0}, {1, 0, true, 1},  {0, 1, true, 5},   {1, 0, true, 6},
        {1, 0, true, 7},   {1, 0, false, 7},  {0, 1, true, 11}, {0, 1, true, 15},  {0, 1, false, 15},
        {-1, 0, true, 14}, {0, -1, true, 10},
    };
    for (const Step& step : steps) {
        EXPECT_EQ(game_move_cursor(game, step.dx, step.dy), step.moved);
        // Checked after refused steps too: they must leave the cursor where it was.
        EXPECT_EQ(game.cursor, step.cursor);
    }
}

}  // namespace
