// The score helpers: every worked example of the score report, the score
// report of whole tests, and the cases where rounding a plain double would
// give another whole number than the extended-precision computation does.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "logic/uPercentage.h"

using namespace kestrel::player;

namespace {

// The four score helpers under test, so that one table can hold cases for all of them and Compute
// can dispatch on this tag.
enum class Fn { PercentOf, PercentFrom, ScaleBar, ScaleTo1000 };

// One call of a helper and its expected result. The why text is printed with the arguments when
// the case fails.
struct Case {
  Fn fn;
  // c reaches only ScaleBar, as its third argument; the other helpers take a and b, and their
  // cases leave c at 0.
  int32_t a, b, c;
  int32_t expected;
  const char *why;
};

// Calls the helper the case names with the case's arguments and returns its result unchanged.
int32_t Compute(const Case &k) {
  switch (k.fn) {
    case Fn::PercentOf: return PercentOf(k.a, k.b);
    case Fn::PercentFrom: return PercentFrom(k.a, k.b);
    case Fn::ScaleBar: return ScaleBar(k.a, k.b, k.c);
    case Fn::ScaleTo1000: return ScaleTo1000(k.a, k.b);
  }
  // Reached only for a value outside the four enumerators. No case expects -1, so such a value
  // would show as a mismatch.
  return -1;
}

// Worked numbers, for example PercentOf(80, 7): 80 % of 7 is 5.6, which rounds to 6.
// ScaleTo1000(7, 6): 6000 / 7 is 857.14, which gives 857. The block of extended-precision cases
// holds inputs where a double result lands on the other side of a half.
const Case kCases[] = {
    // Passing score and score of a 10-question test.
    {Fn::PercentOf, 80, 10, 0, 8, "80 % of 10 questions"},
    {Fn::ScaleTo1000, 10, 8, 0, 800, "passing score of 10 questions; 8 right scores the same"},
    {Fn::ScaleTo1000, 10, 7, 0, 700, "7 right of 10 fails"},
    // 7 questions: 5.6 questions rounds to 6.
    {Fn::PercentOf, 80, 7, 0, 6, "80 % of 7 is 5.6"},
    {Fn::ScaleTo1000, 7, 6, 0, 857, "passing score of 7 questions"},
    // Halves go to the even neighbour.
    {Fn::ScaleTo1000, 16, 1, 0, 62, "62.5 rounds down to even"},
    {Fn::ScaleTo1000, 16, 3, 0, 188, "187.5 rounds up to even"},
    {Fn::PercentFrom, 8, 1, 0, 12, "12.5 rounds down to even"},
    {Fn::PercentFrom, 8, 3, 0, 38, "37.5 rounds up to even"},
    {Fn::PercentOf, 50, 1, 0, 0, "half a question rounds to 0"},
    {Fn::PercentOf, 50, 3, 0, 2, "1.5 questions round to 2"},
    // Bars.
    {Fn::ScaleBar, 80, 20, 435, 348, "the passing bar of a 20-question test"},
    {Fn::ScaleBar, 100, 20, 435, 435, "a full score fills the bar"},
    {Fn::ScaleBar, 0, 20, 435, 0, "no right answer draws no bar"},
    // Whole range.
    {Fn::PercentFrom, 20, 20, 0, 100, "all right"},
    {Fn::PercentFrom, 20, 0, 0, 0, "none right"},
    {Fn::ScaleTo1000, 3, 3, 0, 1000, "1000 / 3 * 3 comes back to 1000"},
    {Fn::ScaleTo1000, 3, 1, 0, 333, "a third"},
    // Where a double computation of the same expression rounds the other way.
    {Fn::PercentOf, 5, 30, 0, 1, "extended 1.4999...; a double gives exactly 1.5 and 2"},
    {Fn::PercentOf, 10, 15, 0, 1, "extended 1.4999...; a double gives 2"},
    {Fn::PercentOf, 7, 150, 0, 10, "extended exactly 10.5 goes to even 10; a double lands above and gives 11"},
    {Fn::PercentFrom, 40, 23, 0, 58, "extended exactly 57.5 goes to 58; a double lands below and gives 57"},
    {Fn::PercentFrom, 200, 59, 0, 29, "extended 29.4999...; a double gives 29.5 and 30"},
    {Fn::PercentFrom, 200, 109, 0, 54, "extended exactly 54.5 goes to even 54; a double gives 55"},
    {Fn::ScaleTo1000, 112, 21, 0, 187, "extended 187.4999...; a double gives 188"},
    {Fn::ScaleTo1000, 208, 13, 0, 63, "extended 62.5000...03; a double gives exactly 62.5 and 62"},
    {Fn::ScaleBar, 50, 15, 1, 0, "extended 0.4999...; a double gives 0.5000...1 and 1"},
    {Fn::ScaleBar, 75, 1, 2, 1, "extended 1.4999...; a double gives 1.5 and 2"},
    // No questions: no division by zero.
    {Fn::PercentFrom, 0, 0, 0, 0, "no questions"},
    {Fn::ScaleTo1000, 0, 0, 0, 0, "no questions"},
    {Fn::ScaleBar, 80, 0, 435, 0, "no questions"},
    {Fn::PercentOf, 80, 0, 0, 0, "no questions"},
};

// Each case is checked separately, so one failure doesn't hide the rest; the message names the
// case and its arguments.
TEST(Percentage, WorkedExamplesAndExtendedPrecision) {
  for (const Case &k : kCases) {
    EXPECT_EQ(Compute(k), k.expected) << k.why << " (" << k.a << ", " << k.b << ", " << k.c << ")";
  }
}

// The score report of whole tests: passing score, score, grade, the stored
// percentage and whether the certificate is offered.
struct Report {
  int32_t questions, right;
  // Together with passing, closedBook decides the certificate: in the table below, only a passed
  // closed-book test offers one.
  bool closedBook;
  // Passing and score are on the 1000 scale. For 16 questions, 13 needed of 16 is 812.5, which
  // rounds half-even to 812.
  int32_t passing, score;
  bool passed, certificate;
  // The stored whole-number percentage. 1 right of 16 is 6.25 %, stored as 6.
  int32_t percent;
  const char *why;
};

// 8 questions show the half-even rule on percentages: 12.5 gives 12, 37.5 gives 38 and 62.5 gives
// 62.
const Report kReports[] = {
    {10, 8, true, 800, 800, true, true, 80, "8 of 10 reach the passing score exactly"},
    {10, 7, true, 800, 700, false, false, 70, "7 of 10 fail: a failed closed-book test offers no certificate"},
    {7, 6, true, 857, 857, true, true, 86, "80 % of 7 rounds to 6 questions: 6 right pass"},
    {7, 5, true, 857, 714, false, false, 71, "5 of 7 fail"},
    {10, 9, false, 800, 900, true, false, 90, "a passed open-book test offers no certificate"},
    {16, 1, true, 812, 62, false, false, 6, "62.5 rounds to the even 62; 80 % of 16 is 12.8, so 13 to pass"},
    {16, 3, true, 812, 188, false, false, 19, "187.5 rounds to the even 188"},
    {8, 1, true, 750, 125, false, false, 12, "12.5 % is stored as 12"},
    {8, 3, true, 750, 375, false, false, 38, "37.5 % is stored as 38"},
    {8, 5, true, 750, 625, false, false, 62, "62.5 % is stored as 62"},
    {20, 20, true, 800, 1000, true, true, 100, "all right"},
    {20, 0, false, 800, 0, false, false, 0, "none right"},
};

TEST(Percentage, ScoreReportOfWholeTests) {
  for (const Report &r : kReports) {
    // A single call gives every figure of the report, and all five are compared against the row.
    const TestScore s = ScoreTest(r.questions, r.right, r.closedBook);
    EXPECT_EQ(s.PassingScore, r.passing) << r.why;
    EXPECT_EQ(s.Score, r.score) << r.why;
    EXPECT_EQ(s.Passed, r.passed) << r.why;
    EXPECT_EQ(s.Certificate, r.certificate) << r.why;
    EXPECT_EQ(s.Percent, r.percent) << r.why;
  }
}

// Exact halves go to the even neighbour in both signs: -0.5 gives 0 and -1.5 gives -2. Values just
// off a half round normally. Values beyond the int32_t range clamp to its limits instead of
// overflowing.
TEST(Percentage, RoundingIsHalfEvenAndClamped) {
  const struct {
    long double x;
    int32_t expected;
  } rounds[] = {{0.5L, 0},    {1.5L, 2},   {2.5L, 2},   {-0.5L, 0}, {-1.5L, -2}, {2.4999999L, 2},
                {2.5000001L, 3}, {1e30L, std::numeric_limits<int32_t>::max()},
                {-1e30L, std::numeric_limits<int32_t>::min()}};
  // The long double input is shown as a double in the failure message.
  for (const auto &r : rounds) EXPECT_EQ(RoundHalfEven(r.x), r.expected) << static_cast<double>(r.x);
}

}  // namespace
