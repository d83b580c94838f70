/*
 * Rounding and scaling for the test screens; every helper ends in RoundHalfEven, and ScoreTest
 * combines them into a report whose pass mark is 80 % of the questions.
 */
#include "logic/uPercentage.h"

#include <cfenv>
#include <cmath>
#include <limits>

namespace kestrel::player {

int32_t RoundHalfEven(long double X) {
  if (std::isnan(X)) return 0;
  // nearbyintl follows the rounding mode; make sure it is to-nearest-even
  // whatever a caller left set.
  const int mode = std::fegetround();
  // The caller's mode is put back after rounding.
  if (mode != FE_TONEAREST) std::fesetround(FE_TONEAREST);
  long double r = std::nearbyintl(X);
  if (mode != FE_TONEAREST) std::fesetround(mode);
  constexpr long double lo = std::numeric_limits<int32_t>::min();
  constexpr long double hi = std::numeric_limits<int32_t>::max();
  if (r < lo) return std::numeric_limits<int32_t>::min();
  if (r > hi) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(r);
}

int32_t PercentOf(int32_t P, int32_t N) {
  return RoundHalfEven(static_cast<long double>(P) * 0.01L * static_cast<long double>(N));
}

int32_t PercentFrom(int32_t N, int32_t K) {
  if (N == 0) return 0;
  return RoundHalfEven(static_cast<long double>(K) / static_cast<long double>(N) * 100.0L);
}

int32_t ScaleBar(int32_t P, int32_t N, int32_t W) {
  if (N == 0) return 0;
  // N cancels out but is still multiplied and divided in this order: P 50, N 7, W 200 gives 0.5 *
  // 7 * 142.857… * 0.2 = 100.
  const long double n = N;
  return RoundHalfEven(static_cast<long double>(P) * 0.01L * n * (1000.0L / n) *
                       (static_cast<long double>(W) * 0.001L));
}

int32_t ScaleTo1000(int32_t N, int32_t K) {
  if (N == 0) return 0;
  return RoundHalfEven(1000.0L / static_cast<long double>(N) * static_cast<long double>(K));
}

TestScore ScoreTest(int32_t N, int32_t R, bool ClosedBook) {
  TestScore s;
  // N 12: passing round(9.6) = 10, PassingScore round(833.33) = 833, PassingPercent round(83.33) =
  // 83; R 10 passes, R 9 (750) fails.
  const int32_t passing = PercentOf(80, N);
  s.PassingScore = ScaleTo1000(N, passing);
  s.PassingPercent = PercentFrom(N, passing);
  s.Score = ScaleTo1000(N, R);
  s.Percent = PercentFrom(N, R);
  s.Passed = s.Score >= s.PassingScore;
  s.Certificate = ClosedBook && s.Passed;
  return s;
}

}  // namespace kestrel::player
