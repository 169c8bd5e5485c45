// The clock's calendar (leap years, month grids, month stepping, names and
// the digital texts) and its dial geometry (sine table, hand end points,
// square root, line points).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apps/clock/calendar.h"
#include "apps/clock/dial.h"

namespace {

using dial::Point;

TEST(Calendar, LeapYearsAndFebruary) {
    // A year divisible by 4 is a leap year, except a full century not divisible by 400: 1900 and
    // 2100 fail, 2000 and 2400 pass.
    const struct {
        uint32_t year;
        bool leap;
    } years[] = {{1900, false}, {2000, true}, {2023, false}, {2024, true}, {2100, false}, {2400, true}};
    for (const auto& y : years) {
        EXPECT_EQ(calendar::is_leap_year(y.year), y.leap) << y.year;
        EXPECT_EQ(calendar::days_in_month(y.year, 2), y.leap ? 29u : 28u) << y.year;
    }
    EXPECT_EQ(calendar::days_in_month(2023, 4), 30u);
    EXPECT_EQ(calendar::days_in_month(2023, 12), 31u);
    // Months run from 1 to 12; a number outside that range has 0 days.
    EXPECT_EQ(calendar::days_in_month(2023, 0), 0u);
    EXPECT_EQ(calendar::days_in_month(2023, 13), 0u);
}

TEST(Calendar, MonthLayoutsMondayFirst) {
    // Weekdays count from 0 for Monday to 6 for Sunday. The rows are the blank cells before day 1
    // plus the days, divided by 7 and rounded up: September 2024 has 6 + 30 = 36 cells and needs 6
    // rows, February 2100 has 0 + 28 and needs 4.
    const struct {
        uint32_t year, month, first_weekday, day_count, week_rows;
    } months[] = {
        {2024, 9, 6, 30, 6},  // starts on a Sunday: the last column
        {2024, 2, 3, 29, 5},  // leap February
        {2000, 2, 1, 29, 5},  // leap century
        {1900, 2, 3, 28, 5},  // century without a leap day
        {2100, 2, 0, 28, 4},  // starts on a Monday: exactly four rows
        {1900, 1, 0, 31, 5},
        {2023, 10, 6, 31, 6},
    };
    for (const auto& m : months) {
        const calendar::MonthLayout layout = calendar::month_layout(m.year, m.month);
        EXPECT_EQ(layout.first_weekday, m.first_weekday) << m.year << "-" << m.month;
        EXPECT_EQ(layout.day_count, m.day_count) << m.year << "-" << m.month;
        EXPECT_EQ(layout.week_rows, m.week_rows) << m.year << "-" << m.month;
    }
    // February 29 and the day after it.
    EXPECT_EQ(calendar::weekday(2024, 2, 29), 3u);  // Thursday
    EXPECT_EQ(calendar::weekday(2024, 3, 1), 4u);
    EXPECT_EQ(calendar::weekday(2000, 2, 29), 1u);  // Tuesday

    const calendar::MonthLayout september = calendar::month_layout(2024, 9);
    // Cells count from 0, row by row, and the day is the cell minus first_weekday plus 1: cell 6
    // holds day 1 and cell 35 day 30. A result of 0 marks a blank cell before or after the month.
    EXPECT_EQ(calendar::day_at_cell(september, 5), 0u);
    EXPECT_EQ(calendar::day_at_cell(september, 6), 1u);
    EXPECT_EQ(calendar::day_at_cell(september, 7), 2u);  // Monday of the second row
    EXPECT_EQ(calendar::day_at_cell(september, 35), 30u);
    EXPECT_EQ(calendar::day_at_cell(september, 36), 0u);
    EXPECT_EQ(calendar::day_at_cell(september, calendar::GRID_CELLS - 1), 0u);
}

TEST(Calendar, SteppingMonthsCrossesYears) {
    // The step may span several years: 27 months back from March 2024 passes January 2024 after
    // two and ends in December 2021 after 25 more. A step that would go below year 1 stops at its
    // January.
    const struct {
        uint32_t year, month;
        int32_t delta;
        uint32_t year_after, month_after;
    } steps[] = {
        {2024, 12, 1, 2025, 1}, {2024, 1, -1, 2023, 12}, {2024, 3, -27, 2021, 12},
        {2024, 3, 24, 2026, 3}, {1, 2, -5, 1, 1},  // never before year 1
    };
    for (const auto& s : steps) {
        // step_month changes its arguments in place, so it works on copies and the table row stays
        // available for the messages.
        uint32_t year = s.year;
        uint32_t month = s.month;
        calendar::step_month(year, month, s.delta);
        EXPECT_EQ(year, s.year_after) << s.year << "-" << s.month << " " << s.delta;
        EXPECT_EQ(month, s.month_after) << s.year << "-" << s.month << " " << s.delta;
    }
}

TEST(Calendar, TurkishNamesAndTexts) {
    // Joining the names checks their order as well as their spelling in one comparison.
    std::string months;
    for (uint32_t m = 1; m <= 12; ++m) months += std::string(calendar::month_name(m)) + " ";
    EXPECT_EQ(months, "Ocak Subat Mart Nisan Mayis Haziran Temmuz Agustos Eylul Ekim Kasim Aralik ");
    std::string days;
    for (uint32_t d = 0; d < 7; ++d) days += std::string(calendar::weekday_abbreviation(d)) + " ";
    EXPECT_EQ(days, "Pzt Sal Car Per Cum Cmt Paz ");
    // An index out of range gives an empty string, not a null pointer, so callers can print it
    // directly.
    EXPECT_STREQ(calendar::month_name(0), "");
    EXPECT_STREQ(calendar::weekday_abbreviation(7), "");
    EXPECT_STREQ(calendar::weekday_name(6), "Pazar");

    char time_text[calendar::TIME_TEXT_SIZE];
    calendar::format_time(time_text, 9, 5, 3);
    EXPECT_STREQ(time_text, "09:05:03");
    calendar::format_time(time_text, 23, 59, 59);
    EXPECT_STREQ(time_text, "23:59:59");

    char date[40];
    // The day has no leading zero, unlike the fields of the time. The returned length leaves out
    // the terminator.
    EXPECT_EQ(calendar::format_date(date, sizeof date, 2024, 3, 5), 17u);
    EXPECT_STREQ(date, "5 Mart 2024, Sali");
    calendar::format_date(date, sizeof date, 2024, 9, 29);
    EXPECT_STREQ(date, "29 Eylul 2024, Pazar");
    char small[8];
    // Eight bytes hold seven characters and the terminator. The text is cut there, and the return
    // value is the length actually written, not the 17 of the full text.
    EXPECT_EQ(calendar::format_date(small, sizeof small, 2024, 3, 5), 7u);
    EXPECT_STREQ(small, "5 Mart ");
    calendar::format_month_title(date, sizeof date, 2025, 12);
    EXPECT_STREQ(date, "Aralik 2025");
}

TEST(Dial, SineTableIsSymmetric) {
    // A step is 6 degrees, one minute on the dial, so step 15 is 90 degrees and gives the full
    // scale.
    EXPECT_EQ(dial::sine(0), 0);
    EXPECT_EQ(dial::sine(15), dial::SINE_SCALE);
    EXPECT_EQ(dial::sine(5), 512);  // 30 degrees
    for (uint32_t step = 0; step < dial::STEPS; ++step) {
        // These two lines check sin(-a) = -sin(a) and sin(180 - a) = sin(a), where 30 steps are
        // 180 degrees. STEPS is added before subtracting because the steps are unsigned: for step
        // 59 the second index is 30 + 60 - 59 = 31.
        EXPECT_EQ(dial::sine(step), -dial::sine((dial::STEPS - step) % dial::STEPS)) << step;
        EXPECT_EQ(dial::sine(step), dial::sine((30 + dial::STEPS - step) % dial::STEPS)) << step;
        // step + 15 reaches past the end of the table, so sine() has to wrap its argument.
        EXPECT_EQ(dial::cosine(step), dial::sine(step + 15)) << step;
        // The first quarter must rise strictly. With the symmetries above, that fixes the shape of
        // the other three.
        if (step > 0 && step <= 15) {
            EXPECT_GT(dial::sine(step), dial::sine(step - 1)) << step;
        }
    }
    EXPECT_EQ(dial::sine(61), dial::sine(1));
}

TEST(Dial, HandsPointClockwiseFromTwelve) {
    // y grows downwards, so twelve o'clock is at y = 100 - 80 = 20. End points round to the
    // nearest pixel: 69.3 becomes 69, which gives 31 for both 100 - 69 cases.
    const Point c = {100, 100};
    const struct {
        uint32_t step;
        Point end;
    } hands[] = {
        {0, {100, 20}}, {15, {180, 100}}, {30, {100, 180}}, {45, {20, 100}},
        {5, {140, 31}},    // 80 * sin 30 = 40; 80 * cos 30 = 69.3
        {50, {31, 60}},    // ten o'clock
    };
    for (const auto& h : hands) EXPECT_EQ(dial::hand_end(c, 80, h.step), h.end) << h.step;

    // The hour hand moves 5 steps an hour and one more every 12 full minutes: 15:30 is 3 * 5 + 2 =
    // 17, and 6:11 is still 30. Hours wrap at 12.
    const struct {
        uint32_t hour, minute, step;
    } hours[] = {{0, 0, 0}, {12, 0, 0}, {3, 0, 15}, {15, 30, 17}, {23, 59, 59}, {6, 11, 30}};
    for (const auto& h : hours) EXPECT_EQ(dial::hour_step(h.hour, h.minute), h.step) << h.hour << ":" << h.minute;
}

TEST(Dial, SquareRootAndDiscRows) {
    // The root is rounded down. The largest input gives 0xFFFF because 0x10000 squared would
    // already be 2^32.
    const struct {
        uint32_t value, root;
    } roots[] = {{0, 0}, {1, 1}, {3, 1}, {4, 2}, {15, 3}, {16, 4}, {10000, 100}, {1u << 30, 1u << 15},
                 {0xFFFFFFFFu, 0xFFFFu}};
    for (const auto& r : roots) EXPECT_EQ(dial::square_root(r.value), r.root) << r.value;
    // Half the width of a disc row at a given distance from the centre: sqrt(100 - 36) = 8. The
    // sign of the distance does not matter, and a row outside the disc gives 0.
    EXPECT_EQ(dial::disc_half_width(10, 0), 10u);
    EXPECT_EQ(dial::disc_half_width(10, 6), 8u);
    EXPECT_EQ(dial::disc_half_width(10, -6), 8u);
    EXPECT_EQ(dial::disc_half_width(10, 10), 0u);
    EXPECT_EQ(dial::disc_half_width(10, 11), 0u);
}

TEST(Dial, FacePictureHasRimFaceAndMarks) {
    // The side is 2 * 20 + 1 = 41, which leaves one pixel exactly in the middle at (20, 20).
    constexpr uint32_t radius = 20, rim = 3, marks = 14;
    const dial::FaceColours colours = {0xFF000001, 0xFF000002, 0xFF000003, 0xFF000004};
    const uint32_t side = dial::face_side(radius);
    ASSERT_EQ(side, 41u);
    // The filler is none of the face's colours, so a pixel that render_face skipped is found by
    // the loop further down.
    std::vector<uint32_t> pixels(side * side, 0xDEADBEEF);
    dial::render_face(pixels.data(), radius, rim, marks, colours);
    const auto at = [&](uint32_t x, uint32_t y) { return pixels[y * side + x]; };
    EXPECT_EQ(at(0, 0), 0u);                    // outside the disc: transparent
    EXPECT_EQ(at(side - 1, side - 1), 0u);
    EXPECT_EQ(at(radius, radius), colours.face);
    EXPECT_EQ(at(0, radius), colours.rim);      // the rim along the middle row
    EXPECT_EQ(at(rim - 1, radius), colours.rim);
    EXPECT_EQ(at(rim, radius), colours.face);
    EXPECT_EQ(at(radius, side - 1), colours.rim);
    EXPECT_EQ(at(radius, radius - marks), colours.hour_mark);       // twelve o'clock
    EXPECT_EQ(at(radius + marks + 2, radius), colours.hour_mark);   // 5 pixels wide at three
    // Column 37 lies between the mark, which ends at 36, and the rim, which starts at 38 on the
    // middle row, so it shows the face.
    EXPECT_EQ(at(radius + marks + 3, radius), colours.face);
    // Step 3 is not a multiple of 5 and so carries a minute mark. Its place comes from hand_end,
    // so marks and hands have to agree on the geometry.
    const Point minute = dial::hand_end({int32_t(radius), int32_t(radius)}, marks, 3);
    EXPECT_EQ(at(uint32_t(minute.x), uint32_t(minute.y)), colours.minute_mark);
    for (uint32_t pixel : pixels) EXPECT_NE(pixel, 0xDEADBEEFu);  // every pixel written
    // Marks beyond the picture are cut, not written outside it.
    std::vector<uint32_t> guarded(side * side + 2 * side, 0x12345678);
    dial::render_face(guarded.data() + side, radius, rim, radius + 2, colours);
    for (uint32_t i = 0; i < side; ++i) {
        EXPECT_EQ(guarded[i], 0x12345678u);
        EXPECT_EQ(guarded[side * side + side + i], 0x12345678u);
    }
}

std::vector<Point> points_of(Point from, Point to) {
    std::vector<Point> points;
    // The vector travels through the context pointer, so the lambda captures nothing. Points are
    // stored in the order they are visited, which the tests compare.
    dial::line_points(from, to, [](void* context, Point p) { static_cast<std::vector<Point>*>(context)->push_back(p); },
                      &points);
    return points;
}

TEST(Dial, LinesVisitEveryStepOfTheLongerAxis) {
    // Both ends belong to the line, so equal ends give one point and not an empty list.
    EXPECT_EQ(points_of({2, 3}, {2, 3}), (std::vector<Point>{{2, 3}}));
    EXPECT_EQ(points_of({0, 0}, {3, 0}), (std::vector<Point>{{0, 0}, {1, 0}, {2, 0}, {3, 0}}));
    EXPECT_EQ(points_of({3, 3}, {0, 0}), (std::vector<Point>{{3, 3}, {2, 2}, {1, 1}, {0, 0}}));
    // The lines cover a steep one, one running to the left and one crossing into negative
    // coordinates. The last has dx = 7 and dy = 17, so it needs 18 points.
    for (const auto& [from, to] : std::vector<std::pair<Point, Point>>{
             {{0, 0}, {2, 7}}, {{10, 4}, {-5, 0}}, {{-3, 8}, {4, -9}}}) {
        const std::vector<Point> points = points_of(from, to);
        const int32_t dx = std::abs(to.x - from.x);
        const int32_t dy = std::abs(to.y - from.y);
        // This has to be fatal, because front() and back() need at least one point.
        ASSERT_EQ(points.size(), size_t(std::max(dx, dy) + 1));
        EXPECT_EQ(points.front(), from);
        EXPECT_EQ(points.back(), to);
        // With max(dx, dy) + 1 points and moves of at most one pixel per axis, every move must
        // advance the longer axis, so the line has no gaps or repeated points.
        for (size_t i = 1; i < points.size(); ++i) {
            EXPECT_LE(std::abs(points[i].x - points[i - 1].x), 1);
            EXPECT_LE(std::abs(points[i].y - points[i - 1].y), 1);
        }
    }
}

}  // namespace
