// The desktop's drawing library over a fake call layer: the calls each
// routine makes, the pixels they cover, button hit tests and callbacks, and
// every key of the text field.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "abi/keys.h"
#include "abi/syscalls.h"
#include "ui/widgets.h"
#include "fake_user_calls.h"

using namespace ui;
namespace fake = fake_user_calls;

namespace {

// Each TEST_F builds a new fixture object, so every test here starts with an empty call list and
// an untouched canvas. Pixel checks and exact call counts depend on that.
class Widgets : public ::testing::Test {
protected:
    void SetUp() override { fake::reset(); }
};

struct Rect {
    uint32_t x, y, w, h, colour;
    bool operator==(const Rect&) const = default;
};

// Turns the recorded fill calls into rectangles, mapping arguments a to e onto x, y, w, h and
// colour. Call order is kept, so comparing the result with a vector checks the painting order as
// well as the shapes. The numbers are the arguments as passed, so pixel checks are still needed to
// see what landed on the canvas.
std::vector<Rect> fills() {
    std::vector<Rect> result;
    for (const auto& call : fake::calls_of(abi::SYSCALL_GRAPHICS_FILL_RECT))
        result.push_back({call.a, call.b, call.c, call.d, call.e});
    return result;
}

// Bounding box of every pixel painted on the canvas.
struct Box {
    // Left and top start at the largest value so that the first painted pixel replaces them
    // through min. On a blank canvas the box stays inside out, with left greater than right.
    uint32_t left = ~0u, top = ~0u, right = 0, bottom = 0;
};
// Scans the whole canvas and treats a pixel as painted when it differs from UNTOUCHED, so it sees
// the result of every drawing call and not just fills.
Box painted_box() {
    Box box;
    for (uint32_t y = 0; y < fake::CANVAS_HEIGHT; ++y)
        for (uint32_t x = 0; x < fake::CANVAS_WIDTH; ++x)
            if (fake::pixel(x, y) != fake::UNTOUCHED) {
                box.left = std::min(box.left, x);
                box.top = std::min(box.top, y);
                // The + 1 makes right and bottom exclusive: a lone pixel at x = 5 gives left 5 and
                // right 6, so right - left is the width.
                box.right = std::max(box.right, x + 1);
                box.bottom = std::max(box.bottom, y + 1);
            }
    return box;
}

// ---- Primitives ----

TEST_F(Widgets, PrimitivesSkipEmptyWorkAndMeasureLongestLine) {
    // An empty rectangle or a null string must be dropped before the call layer. A call with zero
    // size would still show up in the list checked below.
    fill_rect(1, 1, 0, 5, COLOUR_BLACK);
    fill_rect(1, 1, 5, 0, COLOUR_BLACK);
    draw_text(1, 1, nullptr, COLOUR_BLACK);
    EXPECT_TRUE(fake::calls().empty());

    draw_text(3, 4, "abc", COLOUR_TEXT);
    // This is an ASSERT because the next lines index element 0, which would be out of range if
    // nothing had been recorded.
    ASSERT_EQ(fake::calls().size(), 1u);
    EXPECT_EQ(fake::calls()[0].text, "abc");
    // Argument d of the text call is the number of characters, 3 for "abc".
    EXPECT_EQ(fake::calls()[0].d, 3u);
    EXPECT_EQ(fake::calls()[0].e, COLOUR_TEXT);

    // A character is 8 pixels wide and the longest line decides. In "ab\nabcde\nx" that is 5
    // characters, so 40. A trailing newline adds only an empty line, so "abcd\n" stays at 4 * 8 =
    // 32, and leading empty lines do not hide the 16 pixels of "ab".
    struct {
        const char* text;
        uint32_t width;
    } cases[] = {{nullptr, 0}, {"", 0}, {"abc", 24}, {"ab\nabcde\nx", 40}, {"abcd\n", 32}, {"\n\nab", 16}};
    // The conditional puts a readable word in the failure message for the null case.
    for (const auto& c : cases) EXPECT_EQ(text_width(c.text), c.width) << (c.text ? c.text : "null");
}

TEST_F(Widgets, ClipAndFrameCallsPassTheirArguments) {
    begin_frame();
    // The clip origin may lie left of the screen. Its negative x travels through the unsigned
    // argument as a 32-bit pattern, -2 becoming 0xFFFFFFFE, and must arrive unchanged.
    push_clip(-2, 3, 10, 20);
    pop_clip();
    end_frame();
    const auto& calls = fake::calls();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].number, abi::SYSCALL_GRAPHICS_BEGIN_FRAME);
    EXPECT_EQ(calls[1].number, abi::SYSCALL_GRAPHICS_PUSH_CLIP);
    EXPECT_EQ(calls[1].a, static_cast<uint32_t>(-2));
    EXPECT_EQ(calls[1].d, 20u);
    EXPECT_EQ(calls[2].number, abi::SYSCALL_GRAPHICS_POP_CLIP);
    EXPECT_EQ(calls[3].number, abi::SYSCALL_GRAPHICS_END_FRAME);
}

// ---- Panels ----

TEST_F(Widgets, RaisedPanelDrawsFaceOuterAndInnerEdges) {
    // The face is filled first and the edges are painted over it. Outer edges lie on the border,
    // with the bottom at y = 20 + 12 - 1 = 31 and the right at x = 10 + 30 - 1 = 39. The inner
    // edges sit one pixel further in.
    draw_panel(10, 20, 30, 12, COLOUR_FACE, false);
    // The light top edge is one pixel short (29 of 30) and the left edge too (11 of 12), while the
    // dark edges run the full length. That leaves the top-right and bottom-left corners to the
    // dark colour.
    const std::vector<Rect> expected = {
        {10, 20, 30, 12, COLOUR_FACE},  {10, 20, 29, 1, COLOUR_WHITE}, {10, 20, 1, 11, COLOUR_WHITE},
        {10, 31, 30, 1, COLOUR_DARK},   {39, 20, 1, 12, COLOUR_DARK},  {11, 21, 27, 1, COLOUR_LIGHT},
        {11, 21, 1, 9, COLOUR_LIGHT},   {11, 30, 28, 1, COLOUR_MID},   {38, 21, 1, 10, COLOUR_MID},
    };
    EXPECT_EQ(fills(), expected);
    EXPECT_EQ(fake::pixel(10, 20), COLOUR_WHITE);
    EXPECT_EQ(fake::pixel(39, 20), COLOUR_DARK);  // the top-right corner is dark
    EXPECT_EQ(fake::pixel(10, 31), COLOUR_DARK);
    EXPECT_EQ(fake::pixel(11, 21), COLOUR_LIGHT);
    EXPECT_EQ(fake::pixel(38, 30), COLOUR_MID);
    EXPECT_EQ(fake::pixel(20, 25), COLOUR_FACE);
}

TEST_F(Widgets, SunkenPanelSwapsTheEdgeColours) {
    // The face colour is none of the edge colours, so the centre pixel proves that the argument
    // was used. When sunken, the outer pair becomes MID and WHITE and the inner pair DARK and
    // LIGHT.
    draw_panel(0, 0, 10, 10, 0xFF123456, true);
    EXPECT_EQ(fake::pixel(0, 0), COLOUR_MID);
    EXPECT_EQ(fake::pixel(9, 9), COLOUR_WHITE);
    EXPECT_EQ(fake::pixel(1, 1), COLOUR_DARK);
    EXPECT_EQ(fake::pixel(8, 8), COLOUR_LIGHT);
    EXPECT_EQ(fake::pixel(5, 5), 0xFF123456u);
}

// A side below 2 draws nothing, since two opposite edges would not fit. With a side of 2 or 3 only
// the face and four outer edges are drawn, which makes 5 fills. From 4 by 4 the inner edges fit
// too, giving 9.
TEST_F(Widgets, PanelSizeLimits) {
    struct {
        uint32_t w, h;
        size_t fills;
    } cases[] = {{1, 10, 0}, {10, 1, 0}, {0, 0, 0}, {2, 2, 5}, {3, 10, 5}, {10, 3, 5}, {4, 4, 9}};
    for (const auto& c : cases) {
        // Without this reset the fills of earlier cases would add up in the count.
        fake::reset();
        draw_panel(5, 5, c.w, c.h, COLOUR_FACE, false);
        EXPECT_EQ(fills().size(), c.fills) << c.w << "x" << c.h;
    }
}

// ---- Text buttons ----

TEST_F(Widgets, TextButtonCentresItsLabelInsideAClip) {
    // Centring gives x = 10 + (60 - 40) / 2 = 20 and, for 16-pixel text, y = 10 + (24 - 16) / 2 =
    // 14. The clip is the button shrunk by 3 pixels on each side: 13 to 67 across and 13 to 31
    // down.
    draw_text_button(10, 10, 60, 24, "Tamam", false);  // 40 pixels of text
    const auto texts = fake::calls_of(abi::SYSCALL_GRAPHICS_DRAW_TEXT);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].a, 20u);
    EXPECT_EQ(texts[0].b, 14u);
    EXPECT_EQ(texts[0].e, COLOUR_TEXT);
    EXPECT_EQ(texts[0].clip.left, 13u);
    EXPECT_EQ(texts[0].clip.top, 13u);
    EXPECT_EQ(texts[0].clip.right, 67u);
    EXPECT_EQ(texts[0].clip.bottom, 31u);
    // Depth 0 shows that the push was matched by a pop. A leftover clip would cut off whatever is
    // drawn next.
    EXPECT_EQ(fake::clip_depth(), 0u);
    EXPECT_EQ(fake::pixel(10, 10), COLOUR_WHITE);
}

// Text that does not fit starts 3 pixels inside the left edge, at 10 + 3 = 13, so its beginning
// stays readable. At width 46 centring would also give 10 + (46 - 40) / 2 = 13, so the two rules
// meet without a jump. "ab" is 16 pixels wide and lands at 10 + (60 - 16) / 2 = 32.
TEST_F(Widgets, TextButtonPlacementRules) {
    struct {
        uint32_t w, h;
        const char* label;
        bool pressed;
        // For heights up to 16 the text row equals the button's own y. Subtracting 16 from a
        // smaller unsigned height would wrap around to a huge offset.
        uint32_t text_x, text_y;
    } cases[] = {
        {60, 24, "Tamam", true, 21, 15},     // pressed: one pixel right and down
        {46, 24, "Tamam", false, 13, 14},    // 40 + 6 == width: no longer centred
        {30, 24, "Tamam", false, 13, 14},    // wider than the button
        {60, 16, "ab", false, 32, 10},       // height 16: at the top
        {60, 10, "ab", false, 32, 10},
    };
    for (const auto& c : cases) {
        fake::reset();
        draw_text_button(10, 10, c.w, c.h, c.label, c.pressed);
        const auto texts = fake::calls_of(abi::SYSCALL_GRAPHICS_DRAW_TEXT);
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0].a, c.text_x) << c.w << "x" << c.h;
        EXPECT_EQ(texts[0].b, c.text_y) << c.w << "x" << c.h;
    }
    fake::reset();
    draw_text_button(10, 10, 60, 24, "Tamam", true);
    EXPECT_EQ(fake::pixel(10, 10), COLOUR_MID);  // sunken
}

// A side of 5 leaves no room for the 3-pixel inset on both sides. The button is then skipped as a
// whole, panel included, and not just its label.
TEST_F(Widgets, TooSmallTextButtonDrawsNothing) {
    draw_text_button(0, 0, 5, 30, "a", false);
    draw_text_button(0, 0, 30, 5, "a", false);
    EXPECT_TRUE(fake::calls().empty());
}

// ---- Buttons ----

struct Clicks {
    // One entry is added per callback, so the length counts the calls and the entries show which
    // value was passed.
    std::vector<uint32_t> values;
    // It is static so that its address fits a plain function pointer. The object comes back
    // through context, which therefore must point to a Clicks.
    static void record(void* context, uint32_t value) { static_cast<Clicks*>(context)->values.push_back(value); }
};

TEST_F(Widgets, ButtonClickHitsOnlyItsRectangle) {
    Clicks clicks;
    // The callback holds only the address of clicks, and the button holds the address of the
    // callback, so both locals have to outlive the clicks made below.
    const Callback callback{&Clicks::record, &clicks};
    // The rectangle is half open: x from -5 to 14 and y from 10 to 17. The points at x = 15 and y
    // = 18 are the first ones outside, and the negative x checks that the comparison is signed.
    const Button button{-5, 10, 20, 8, 7, "x", &callback, nullptr, 0, 0, false};
    struct {
        int32_t x, y;
        bool hit;
    } cases[] = {{-5, 10, true}, {14, 17, true}, {15, 10, false}, {-6, 12, false},
                 {0, 9, false},  {0, 18, false}, {0, 17, true}};
    size_t hits = 0;
    for (const auto& c : cases) {
        EXPECT_EQ(button.click(c.x, c.y), c.hit) << c.x << "," << c.y;
        if (c.hit) ++hits;
    }
    // Three of the points hit, so exactly three sevens are expected. A miss that still ran the
    // callback would make the list longer.
    EXPECT_EQ(clicks.values, std::vector<uint32_t>(hits, 7u));
}

// The two forms of "nothing to call" are a null callback pointer and a callback whose function is
// null. Neither may be called through, yet click still returns true inside the rectangle, since
// the result tells of the hit and not of the callback.
TEST_F(Widgets, ButtonWithoutCallbackStillReportsTheHit) {
    const Button plain{0, 0, 10, 10, 1, "x", nullptr, nullptr, 0, 0, false};
    EXPECT_TRUE(plain.click(5, 5));
    const Callback empty{nullptr, nullptr};
    const Button silent{0, 0, 10, 10, 1, "x", &empty, nullptr, 0, 0, false};
    EXPECT_TRUE(silent.click(5, 5));
    EXPECT_FALSE(silent.click(10, 5));
}

TEST_F(Widgets, ButtonWithoutCompleteIconIsATextButton) {
    const uint32_t pixels[4] = {0xFF00FF00, 0xFF00FF00, 0xFF00FF00, 0xFF00FF00};
    // Each variant lacks one part of an icon: the pixels, the width or the height. Any one of
    // these is enough to fall back to the centred label at x = 20, with no blit.
    const Button variants[] = {
        {10, 10, 60, 24, 0, "Tamam", nullptr, nullptr, 2, 2, false},
        {10, 10, 60, 24, 0, "Tamam", nullptr, pixels, 0, 2, false},
        {10, 10, 60, 24, 0, "Tamam", nullptr, pixels, 2, 0, false},
    };
    for (const auto& button : variants) {
        fake::reset();
        button.draw();
        EXPECT_TRUE(fake::calls_of(abi::SYSCALL_GRAPHICS_BLIT).empty());
        const auto texts = fake::calls_of(abi::SYSCALL_GRAPHICS_DRAW_TEXT);
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0].a, 20u);
    }
}

// The icon starts 5 pixels in, at x = 15, and the label 6 pixels after it: 15 + 16 + 6 = 37. The
// label clip ends 3 pixels before the right edge, so its width is 10 + 100 - 3 - 37 = 70. For a
// width of 20 that sum would be negative, and the clip is held at 1.
TEST_F(Widgets, IconButtonPlacesIconAndLabel) {
    std::vector<uint32_t> icon(16 * 16, 0xFF00FF00);
    struct {
        uint32_t w, h, icon_h;
        bool pressed;
        uint32_t icon_x, icon_y, text_x, text_y, clip_w;
    } cases[] = {
        {100, 24, 16, false, 15, 14, 37, 14, 70},
        {100, 24, 16, true, 16, 15, 38, 15, 70},
        {100, 12, 16, false, 15, 10, 37, 10, 70},  // taller icon: at the top edge
        {20, 24, 16, false, 15, 14, 37, 14, 1},    // no room for the label
    };
    for (const auto& c : cases) {
        fake::reset();
        const Button button{10, 10, c.w, c.h, 3, "Ag", nullptr, icon.data(), 16, c.icon_h, c.pressed};
        button.draw();
        const auto blits = fake::calls_of(abi::SYSCALL_GRAPHICS_BLIT);
        ASSERT_EQ(blits.size(), 1u);
        EXPECT_EQ(blits[0].a, c.icon_x);
        EXPECT_EQ(blits[0].b, c.icon_y) << c.h;
        EXPECT_EQ(blits[0].d, 16u);
        const auto texts = fake::calls_of(abi::SYSCALL_GRAPHICS_DRAW_TEXT);
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0].a, c.text_x);
        EXPECT_EQ(texts[0].b, c.text_y);
        const auto clips = fake::calls_of(abi::SYSCALL_GRAPHICS_PUSH_CLIP);
        ASSERT_EQ(clips.size(), 1u);
        // The clip stays at x = 37 even when pressed, while the icon and the text inside it shift
        // by one pixel.
        EXPECT_EQ(clips[0].a, 37u);
        EXPECT_EQ(clips[0].b, 12u);
        EXPECT_EQ(clips[0].c, c.clip_w) << c.w;
        // The label clip is inset by 2 pixels at the top and bottom: it starts at 10 + 2 = 12 and
        // is h - 4 high.
        EXPECT_EQ(clips[0].d, c.h - 4);
        EXPECT_EQ(fake::pixel(10, 10), c.pressed ? COLOUR_MID : COLOUR_WHITE);
        EXPECT_EQ(fake::clip_depth(), 0u);
    }
}

// ---- Window frame ----

TEST_F(Widgets, WindowFrameGeometry) {
    // The frame spans x 10 to 209 and y 20 to 119. With a 4-pixel border the title bar covers x 14
    // to 205 and y 24 to 45, which is 22 rows, and the client edge begins at y = 48. The points
    // below sit on the corners of these parts, so a shift by one pixel shows.
    draw_window_frame(10, 20, 200, 100, "Baslik", true);
    EXPECT_EQ(fake::pixel(10, 20), COLOUR_WHITE);            // raised outer edge
    EXPECT_EQ(fake::pixel(209, 119), COLOUR_DARK);
    EXPECT_EQ(fake::pixel(14, 24), COLOUR_ACCENT);           // title bar
    EXPECT_EQ(fake::pixel(205, 45), COLOUR_ACCENT);
    EXPECT_EQ(fake::pixel(100, 46), COLOUR_FACE);            // between bar and client
    EXPECT_EQ(fake::pixel(14, 48), COLOUR_MID);              // sunken client edge
    EXPECT_EQ(fake::pixel(205, 115), COLOUR_WHITE);
    EXPECT_EQ(fake::pixel(100, 80), COLOUR_FACE);
    // Close box at (185, 26): the cross's diagonals.
    EXPECT_EQ(fake::pixel(185, 26), COLOUR_WHITE);
    // Both strokes are checked row by row: at i = 0 they are at x = 190 and 197, and they pass
    // each other between i = 3 and i = 4.
    for (uint32_t i = 0; i <= 6; ++i) {
        EXPECT_EQ(fake::pixel(190 + i, 31 + i), COLOUR_BLACK) << i;
        EXPECT_EQ(fake::pixel(197 - i, 31 + i), COLOUR_BLACK) << i;
    }
    // Minimise box at (165, 26) with its bar at (170, 37).
    EXPECT_EQ(fake::pixel(165, 26), COLOUR_WHITE);
    EXPECT_EQ(fake::pixel(170, 37), COLOUR_BLACK);
    EXPECT_EQ(fake::pixel(177, 38), COLOUR_BLACK);
    // The bar covers x 170 to 177, so this is the first pixel to its right.
    EXPECT_EQ(fake::pixel(178, 38), COLOUR_FACE);

    const auto texts = fake::calls_of(abi::SYSCALL_GRAPHICS_DRAW_TEXT);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, "Baslik");
    EXPECT_EQ(texts[0].a, 19u);
    EXPECT_EQ(texts[0].b, 27u);
    EXPECT_EQ(texts[0].e, COLOUR_WHITE);
    EXPECT_EQ(texts[0].clip.left, 19u);
    EXPECT_EQ(texts[0].clip.top, 26u);
    // The title clip ends at x = 161, before the minimise box at 165, so a long title cannot run
    // over the buttons.
    EXPECT_EQ(texts[0].clip.right, 19u + 142);
    EXPECT_EQ(texts[0].clip.bottom, 44u);
    EXPECT_EQ(fake::clip_depth(), 0u);
}

TEST_F(Widgets, InactiveAndTooSmallFrames) {
    // 64 by 36 is the smallest frame that is drawn. One pixel less in either direction draws
    // nothing, as the two calls after the reset show. The inactive title bar uses the MID colour
    // down to its last row, y = 25.
    draw_window_frame(0, 0, 64, 36, "t", false);
    EXPECT_EQ(fake::pixel(4, 4), COLOUR_MID);
    EXPECT_EQ(fake::pixel(10, 25), COLOUR_MID);
    fake::reset();
    draw_window_frame(0, 0, 63, 100, "t", true);
    draw_window_frame(0, 0, 100, 35, "t", true);
    EXPECT_TRUE(fake::calls().empty());
}

// ---- Text field ----

std::string text_of(const TextField& field) { return std::string(field.buffer, field.length); }

// Holds after every operation on a field with a buffer: cursor <= length < capacity, with the NUL
// at length. The strlen check also rules out a NUL inside the text. It reads through the buffer,
// so it must not be used on a field without one.
void expect_invariant(const TextField& field) {
    EXPECT_LE(field.cursor, field.length);
    EXPECT_LT(field.length, field.capacity);
    EXPECT_EQ(field.buffer[field.length], 0);
    EXPECT_EQ(std::strlen(field.buffer), field.length);
}

// The return value says whether the field took the key, not whether the text changed: Left at the
// start and Backspace (8) at position 0 return true and change nothing. Characters from space to
// '~' are inserted at the cursor, while 31 and 127 just outside that range are refused. A full
// field refuses letters but still accepts Backspace.
TEST(TextFieldKeys, EveryKey) {
    struct {
        const char* start;
        uint32_t cursor;
        uint32_t key;
        bool handled;
        const char* result;
        uint32_t result_cursor;
    } cases[] = {
        {"abc", 2, abi::KEY_LEFT, true, "abc", 1},      {"abc", 0, abi::KEY_LEFT, true, "abc", 0},
        {"abc", 2, abi::KEY_RIGHT, true, "abc", 3},     {"abc", 3, abi::KEY_RIGHT, true, "abc", 3},
        {"abc", 2, abi::KEY_HOME, true, "abc", 0},      {"abc", 1, abi::KEY_END, true, "abc", 3},
        {"abc", 1, abi::KEY_DELETE, true, "ac", 1},     {"abc", 3, abi::KEY_DELETE, true, "abc", 3},
        {"abc", 0, abi::KEY_DELETE, true, "bc", 0},     {"abc", 1, 8, true, "bc", 0},
        {"abc", 3, 8, true, "ab", 2},              {"abc", 0, 8, true, "abc", 0},
        {"abc", 1, 'X', true, "aXbc", 2},          {"abc", 3, ' ', true, "abc ", 4},
        {"abc", 0, '~', true, "~abc", 1},          {"", 0, 'q', true, "q", 1},
        {"abc", 1, 10, false, "abc", 1},           {"abc", 1, 27, false, "abc", 1},
        {"abc", 1, 31, false, "abc", 1},           {"abc", 1, 127, false, "abc", 1},
        {"abc", 1, 0xE2, false, "abc", 1},         {"abc", 1, 0xE3, false, "abc", 1},
        {"abc", 1, 0xE6, false, "abc", 1},         {"abc", 1, 3, false, "abc", 1},
        {"abcdefg", 3, 'z', false, "abcdefg", 3},  // full: 7 characters in 8 bytes
        {"abcdefg", 3, 8, true, "abdefg", 2},
    };
    for (const auto& c : cases) {
        char buffer[8];
        TextField field;
        field_init(field, buffer, sizeof buffer);
        field_assign(field, c.start);
        // This must follow field_assign, which leaves the cursor at the end of the text.
        field.cursor = c.cursor;
        EXPECT_EQ(field_key(field, c.key), c.handled) << c.start << " key " << c.key;
        EXPECT_EQ(text_of(field), c.result) << c.start << " key " << c.key;
        EXPECT_EQ(field.cursor, c.result_cursor) << c.start << " key " << c.key;
        expect_invariant(field);
    }
}

// Five bytes hold four characters and the NUL, so the fifth letter is refused and the text stays
// whole. Home and Delete then remove 'a', which makes room for 'Z' at the front.
TEST(TextFieldKeys, TypingFillsUpToCapacityThenRefuses) {
    char buffer[5];
    TextField field;
    field_init(field, buffer, sizeof buffer);
    EXPECT_EQ(field.length, 0u);
    EXPECT_EQ(buffer[0], 0);
    for (char c : std::string("abcd")) EXPECT_TRUE(field_key(field, c));
    EXPECT_FALSE(field_key(field, 'e'));
    EXPECT_EQ(text_of(field), "abcd");
    expect_invariant(field);
    field_key(field, abi::KEY_HOME);
    field_key(field, abi::KEY_DELETE);
    EXPECT_TRUE(field_key(field, 'Z'));
    EXPECT_EQ(text_of(field), "Zbcd");
    EXPECT_EQ(field.cursor, 1u);
}

TEST(TextFieldKeys, AssignAndClear) {
    char buffer[4];
    TextField field;
    field_init(field, buffer, sizeof buffer);
    // Four bytes keep the first three characters, and the cursor goes to the end of the shortened
    // text.
    field_assign(field, "uzun metin");
    EXPECT_EQ(text_of(field), "uzu");
    EXPECT_EQ(field.cursor, 3u);
    expect_invariant(field);
    // A null string is accepted and empties the field.
    field_assign(field, nullptr);
    EXPECT_EQ(field.length, 0u);
    field_assign(field, "ab");
    field_clear(field);
    EXPECT_EQ(field.length, 0u);
    EXPECT_EQ(field.cursor, 0u);
    EXPECT_EQ(buffer[0], 0);
}

// A null buffer and a zero capacity each make the field inert. Even Left returns false here,
// although a field with a buffer reports it as handled at position 0.
TEST(TextFieldKeys, FieldWithoutBufferDoesNothing) {
    char one[1];
    TextField fields[2];
    field_init(fields[0], nullptr, 10);
    field_init(fields[1], one, 0);
    for (auto& field : fields) {
        field_assign(field, "abc");
        EXPECT_EQ(field.length, 0u);
        EXPECT_FALSE(field_key(field, 'a'));
        EXPECT_FALSE(field_key(field, abi::KEY_LEFT));
    }
    // A one-byte buffer holds only the NUL.
    field_init(fields[1], one, 1);
    // A capacity of 1 is filled by the NUL, since length must stay below capacity. The letter is
    // refused and the terminator is left in place.
    EXPECT_FALSE(field_key(fields[1], 'a'));
    EXPECT_EQ(one[0], 0);
}

// The first visible character is cursor - columns + 1, or 0 while the cursor still fits. Cursor 9
// in 10 columns gives 0, cursor 10 gives 1 and cursor 16 gives 7. Zero columns give 0.
TEST(TextFieldKeys, FirstVisibleKeepsTheCaretOnTheLastColumn) {
    char buffer[64];
    TextField field;
    field_init(field, buffer, sizeof buffer);
    field_assign(field, "0123456789abcdef");
    struct {
        uint32_t cursor, columns, first;
    } cases[] = {{16, 0, 0}, {3, 10, 0}, {9, 10, 0}, {10, 10, 1}, {16, 10, 7}, {16, 1, 16}, {0, 1, 0}};
    for (const auto& c : cases) {
        field.cursor = c.cursor;
        EXPECT_EQ(field_first_visible(field, c.columns), c.first) << c.cursor << "/" << c.columns;
    }
}

TEST_F(Widgets, FieldPaintScrollsAndDrawsTheCaret) {
    char buffer[64];
    TextField field;
    field_init(field, buffer, sizeof buffer);
    field_assign(field, "0123456789abcdef");  // cursor 16; 10 columns: first 7

    field_paint(field, 20, 30, 80, true, COLOUR_TEXT, COLOUR_BLACK, false);
    auto texts = fake::calls_of(abi::SYSCALL_GRAPHICS_DRAW_TEXT);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text.substr(0, 9), "789abcdef");
    EXPECT_EQ(texts[0].a, 20u);
    EXPECT_EQ(texts[0].e, COLOUR_TEXT);
    EXPECT_EQ(texts[0].clip.left, 20u);
    EXPECT_EQ(texts[0].clip.right, 100u);
    EXPECT_EQ(texts[0].clip.bottom, 46u);
    // The thin caret is 2 by 14 pixels and starts one pixel below the top of the row. Character 16
    // is shown at column 16 - 7 = 9, so x = 20 + 72 = 92.
    EXPECT_EQ(fills(), (std::vector<Rect>{{20 + 9 * 8, 31, 2, 14, COLOUR_BLACK}}));
    EXPECT_EQ(fake::clip_depth(), 0u);

    fake::reset();
    field.cursor = 2;
    field_paint(field, 20, 30, 80, true, COLOUR_TEXT, COLOUR_WHITE, true);
    texts = fake::calls_of(abi::SYSCALL_GRAPHICS_DRAW_TEXT);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text.substr(0, 10), "0123456789");
    // With the last argument true the caret is a full 8 by 16 cell, here at x = 20 + 2 * 8 = 36.
    EXPECT_EQ(fills(), (std::vector<Rect>{{36, 30, 8, 16, COLOUR_WHITE}}));
    EXPECT_EQ(fake::calls().back().number, abi::SYSCALL_GRAPHICS_POP_CLIP);  // caret over the text

    fake::reset();
    // Without focus the text is still drawn, but no caret of either shape.
    field_paint(field, 20, 30, 80, false, COLOUR_TEXT, COLOUR_WHITE, true);
    EXPECT_TRUE(fills().empty());
    EXPECT_EQ(fake::calls_of(abi::SYSCALL_GRAPHICS_DRAW_TEXT).size(), 1u);
}

TEST_F(Widgets, FieldPaintNeedsBufferAndOneColumn) {
    char buffer[8];
    TextField field;
    field_init(field, buffer, sizeof buffer);
    field_assign(field, "ab");
    // 7 pixels hold no 8-pixel column, so nothing is drawn, not even the caret of a focused field.
    field_paint(field, 0, 0, 7, true, COLOUR_TEXT, COLOUR_TEXT, false);
    TextField none;
    field_init(none, nullptr, 0);
    field_paint(none, 0, 0, 80, true, COLOUR_TEXT, COLOUR_TEXT, false);
    EXPECT_TRUE(fake::calls().empty());

    // An empty focused field draws only its caret.
    field_clear(field);
    field_paint(field, 0, 0, 8, true, COLOUR_TEXT, COLOUR_BLACK, false);
    EXPECT_TRUE(fake::calls_of(abi::SYSCALL_GRAPHICS_DRAW_TEXT).empty());
    EXPECT_EQ(fills(), (std::vector<Rect>{{0, 1, 2, 14, COLOUR_BLACK}}));
}

TEST_F(Widgets, FieldPaintSendsAtMostOneCharacterPastTheColumns) {
    std::vector<char> buffer(1200);
    TextField field;
    field_init(field, buffer.data(), buffer.size());
    std::string long_text(1000, 'k');
    field_assign(field, long_text.c_str());
    // Assigning left the cursor at 1000, which would scroll to character 991 and leave only 9 to
    // send. From the start, the limit of 80 / 8 + 1 = 11 characters takes effect.
    field.cursor = 0;
    field_paint(field, 0, 0, 80, false, COLOUR_TEXT, COLOUR_TEXT, false);
    const auto texts = fake::calls_of(abi::SYSCALL_GRAPHICS_DRAW_TEXT);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].d, 11u);
}

// ---- Pictures ----

TEST_F(Widgets, MonogramSquareLetterAndMark) {
    // The x and y origins differ so that mixing them up would show.
    draw_monogram(20, 23, 40);
    EXPECT_EQ(fake::pixel(40, 43), 0xFF11110F);  // centre of the letter's counter
    EXPECT_EQ(fake::pixel(20 + 12, 23 + 12), 0xFFF2F0E8);  // stem
    EXPECT_EQ(fake::pixel(20, 23), COLOUR_WHITE);          // raised edge
    // Mark at (20 + 30, 23 + 26), side 40 / 6 = 6.
    EXPECT_EQ(fake::pixel(50, 49), 0xFFB8F265);
    EXPECT_EQ(fake::pixel(55, 54), 0xFFB8F265);
    // The mark covers x 50 to 55 and y 49 to 54, so this is the first pixel beyond its lower right
    // corner.
    EXPECT_NE(fake::pixel(56, 55), 0xFFB8F265);
    const Box box = painted_box();
    EXPECT_EQ(box.left, 20u);
    EXPECT_EQ(box.top, 23u);
    EXPECT_EQ(box.right, 60u);
    EXPECT_EQ(box.bottom, 63u);
    // Every stroke lies within 27 % to 79 % across and 20 % to 81 % down.
    for (const auto& r : fills()) {
        // Only fills in the letter's colour are strokes. For side 40 the limits round down to 10
        // and 31 across and 8 and 32 down.
        if (r.colour != 0xFFF2F0E8) continue;
        EXPECT_GE(r.x, 20u + 10);
        EXPECT_LE(r.x + r.w, 20u + 31);
        EXPECT_GE(r.y, 23u + 8);
        EXPECT_LE(r.y + r.h, 23u + 32);
    }
}

// A side below 12 draws nothing. The mark never gets smaller than 3 pixels at these sizes: 12 / 6
// would be 2 but 3 is drawn, and 22 / 6 gives 3 by itself. It is the last fill, so it lies on top
// of the letter.
TEST_F(Widgets, MonogramSizesAndSmallMark) {
    draw_monogram(0, 0, 11);
    EXPECT_TRUE(fake::calls().empty());
    draw_monogram(0, 0, 12);
    EXPECT_EQ(fills().back(), (Rect{9, 7, 3, 3, 0xFFB8F265}));
    fake::reset();
    draw_monogram(0, 0, 22);
    EXPECT_EQ(fills().back(), (Rect{16, 14, 3, 3, 0xFFB8F265}));
}

TEST_F(Widgets, FallbackPicturesFillTheirSquare) {
    // One colour that must occur in each picture, indexed by kind. Entry 0 only keeps the indices
    // aligned, as kind 0 has no picture.
    const uint32_t key_colour[] = {0, 0xFFD79A37, 0xFF00FF40, 0xFF497A4B, 0xFF73D66B};
    for (uint32_t kind = FALLBACK_FOLDER; kind <= FALLBACK_MEMORY; ++kind) {
        fake::reset();
        draw_fallback_icon(30, 40, kind);
        const Box box = painted_box();
        EXPECT_EQ(box.left, 30u) << kind;
        EXPECT_EQ(box.top, 40u) << kind;
        EXPECT_EQ(box.right, 30 + FALLBACK_ICON_SIZE) << kind;
        EXPECT_EQ(box.bottom, 40 + FALLBACK_ICON_SIZE) << kind;
        bool seen = false;
        for (const auto& r : fills()) seen = seen || r.colour == key_colour[kind];
        EXPECT_TRUE(seen) << kind;
        // These pictures are built from fills alone and need no icon pixels.
        EXPECT_TRUE(fake::calls_of(abi::SYSCALL_GRAPHICS_BLIT).empty());
    }
    fake::reset();
    // The kinds just below and just above the valid range draw nothing.
    draw_fallback_icon(0, 0, 0);
    draw_fallback_icon(0, 0, 5);
    EXPECT_TRUE(fake::calls().empty());
}

}  // namespace
