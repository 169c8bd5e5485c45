// The question box an application shows over its own window before it
// does something that cannot be undone (deleting a file, ending a
// process): a small framed box with a title, a question line, a second
// line (a hint, or the place of a text field), and two answer buttons at
// its bottom right, the first doing it and the second ("Iptal") leaving.
// Only geometry and drawing: the application keeps whether it is open.
#pragma once

#include <stdint.h>

#include "ui/app.h"

namespace ui {

constexpr uint32_t QUESTION_BOX_WIDTH = 380;
constexpr uint32_t QUESTION_BOX_HEIGHT = 116;
constexpr uint32_t QUESTION_ANSWER_WIDTH = 86;
constexpr uint32_t QUESTION_ANSWER_HEIGHT = 24;

struct QuestionBox {
    int32_t x, y;
    uint32_t width, height;
};

enum class QuestionAnswer : uint32_t { none, yes, no };

// The box centred in the window's client area (at its corner when the
// client area is smaller).
QuestionBox question_box_in(const AppWindow& window);

// The second line's rectangle, where a text field goes: (x + 12, y + 54,
// width - 24, 24).
int32_t question_line_x(const QuestionBox& box);
int32_t question_line_y(const QuestionBox& box);
uint32_t question_line_width(const QuestionBox& box);

// Draws the box: a raised frame with `title` in an active title bar (no
// close or minimise box), `question` at the top of
// its face, `hint` below it in the hint colour (null: nothing, the caller
// draws its field there), and the buttons `yes` and `no`.
void draw_question_box(const QuestionBox& box, const char* title, const char* question, const char* hint,
                       const char* yes, const char* no);

// The answer button under (px, py), or none.
QuestionAnswer question_box_answer(const QuestionBox& box, int32_t px, int32_t py);

}  // namespace ui
