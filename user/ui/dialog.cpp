// Geometry and drawing of the question box.
#include "ui/dialog.h"

#include "ui/widgets.h"

namespace ui {

namespace {

// Places a fixed-size question box in a window's client area, paints it and maps a point to one of
// its answers. question_box_in yields the QuestionBox that the drawing and hit-test functions
// take, and nothing is kept between calls. Painting and hit testing both get the button rectangles
// from answer_left and answer_top, so a change there moves the picture and the clickable area
// together.
constexpr int32_t FACE_LEFT = 6;
constexpr int32_t FACE_TOP = 30;
constexpr int32_t TEXT_LEFT = 12;
constexpr int32_t QUESTION_TOP = 36;
constexpr int32_t LINE_TOP = 54;
constexpr int32_t ANSWER_GAP = 8;
constexpr int32_t ANSWER_BOTTOM = 34;

// The left edge of answer button `answer` (0 the first, 1 "Iptal").
int32_t answer_left(const QuestionBox& box, uint32_t answer) {
    // A step is 86 + 8 = 94 pixels. In a 380-pixel box at x = 0 the answers start at 192 and 286;
    // the second ends at 372, one gap short of the right edge.
    const int32_t step = static_cast<int32_t>(QUESTION_ANSWER_WIDTH) + ANSWER_GAP;
    return box.x + static_cast<int32_t>(box.width) - 2 * step + static_cast<int32_t>(answer) * step;
}

// The top edge of both answer buttons.
int32_t answer_top(const QuestionBox& box) { return box.y + static_cast<int32_t>(box.height) - ANSWER_BOTTOM; }

}  // namespace

QuestionBox question_box_in(const AppWindow& window) {
    const uint32_t width = client_width(window);
    const uint32_t height = client_height(window);
    // The comparison comes first because the sizes are unsigned and a smaller client area would
    // wrap the subtraction. A client area 640 wide gives a margin of (640 - 380) / 2 = 130.
    return {client_x(window) + static_cast<int32_t>(width > QUESTION_BOX_WIDTH ? (width - QUESTION_BOX_WIDTH) / 2 : 0),
            client_y(window) +
                static_cast<int32_t>(height > QUESTION_BOX_HEIGHT ? (height - QUESTION_BOX_HEIGHT) / 2 : 0),
            QUESTION_BOX_WIDTH, QUESTION_BOX_HEIGHT};
}

int32_t question_line_x(const QuestionBox& box) { return box.x + TEXT_LEFT; }
int32_t question_line_y(const QuestionBox& box) { return box.y + LINE_TOP; }
uint32_t question_line_width(const QuestionBox& box) { return box.width - 2 * TEXT_LEFT; }

void draw_question_box(const QuestionBox& box, const char* title, const char* question, const char* hint,
                       const char* yes, const char* no) {
    // A window frame's raised edge and title bar, without its boxes: the
    // answers are the only way out.
    draw_panel(box.x, box.y, box.width, box.height, COLOUR_FACE, false);
    fill_rect(box.x + 4, box.y + 4, box.width - 8, 22, COLOUR_ACCENT);
    push_clip(box.x + 9, box.y + 6, box.width - 18, 18);
    draw_text(box.x + 9, box.y + 7, title, COLOUR_WHITE);
    pop_clip();
    draw_panel(box.x + 4, box.y + 28, box.width - 8, box.height - 32, COLOUR_FACE, true);
    // The face starts two pixels inside the sunken panel, past both of its bevel lines. At the
    // standard height it is 116 - 30 - 6 = 80 rows.
    const uint32_t face_width = box.width - 2 * FACE_LEFT;
    const uint32_t face_height = box.height - FACE_TOP - FACE_LEFT;
    fill_rect(box.x + FACE_LEFT, box.y + FACE_TOP, face_width, face_height, COLOUR_FACE);
    // A long question or hint is cut at the face instead of running over the bevel.
    push_clip(box.x + FACE_LEFT, box.y + FACE_TOP, face_width, face_height);
    draw_text(box.x + TEXT_LEFT, box.y + QUESTION_TOP, question, COLOUR_TEXT);
    if (hint != nullptr) draw_text(box.x + TEXT_LEFT, box.y + LINE_TOP + 2, hint, COLOUR_HINT);
    pop_clip();
    draw_text_button(answer_left(box, 0), answer_top(box), QUESTION_ANSWER_WIDTH, QUESTION_ANSWER_HEIGHT, yes, false);
    draw_text_button(answer_left(box, 1), answer_top(box), QUESTION_ANSWER_WIDTH, QUESTION_ANSWER_HEIGHT, no, false);
}

QuestionAnswer question_box_answer(const QuestionBox& box, int32_t px, int32_t py) {
    if (inside(px, py, answer_left(box, 0), answer_top(box), QUESTION_ANSWER_WIDTH, QUESTION_ANSWER_HEIGHT)) {
        return QuestionAnswer::yes;
    }
    if (inside(px, py, answer_left(box, 1), answer_top(box), QUESTION_ANSWER_WIDTH, QUESTION_ANSWER_HEIGHT)) {
        return QuestionAnswer::no;
    }
    return QuestionAnswer::none;
}

}  // namespace ui
