// The score helpers of the test screens. Each computes in extended precision
// (long double), the operations in the order written, and rounds to the
// nearest integer with halves going to the even neighbour. A question count
// N of 0 gives 0 instead of dividing by zero; a result beyond the 32-bit
// range is clamped to it.
#pragma once

#include <cstdint>

namespace kestrel::player {

// Round(P * 0.01 * N): P per cent of N.
int32_t PercentOf(int32_t P, int32_t N);
// Round(K / N * 100): K out of N as a percentage.
int32_t PercentFrom(int32_t N, int32_t K);
// Round(P * 0.01 * N * (1000 / N) * (W * 0.001)): the pixel width of a bar
// for P per cent when the full bar is W pixels wide.
int32_t ScaleBar(int32_t P, int32_t N, int32_t W);
// Round(1000 / N * K): K out of N on the scale from 0 to 1000.
int32_t ScaleTo1000(int32_t N, int32_t K);

// Round half to even of an extended value, clamped to the 32-bit range.
int32_t RoundHalfEven(long double X);

// The score report of a test of N questions with R answered right.
struct TestScore {
  int32_t PassingScore = 0;  // ScaleTo1000(N, PercentOf(80, N)): 80 % of the questions, on 0..1000
  // PercentFrom(N, PercentOf(80, N)): the passing score as the percentage
  // its bar is drawn at, by the rule of the score's own bar (a score equal
  // to the passing score ends where it does).
  int32_t PassingPercent = 0;
  int32_t Score = 0;         // ScaleTo1000(N, R)
  int32_t Percent = 0;       // PercentFrom(N, R): what a closed-book test stores
  bool Passed = false;       // Score >= PassingScore: "GRADE: PASS", else "GRADE: FAIL"
  bool Certificate = false;  // passed closed-book: the certificate is offered
};
TestScore ScoreTest(int32_t N, int32_t R, bool ClosedBook);

}  // namespace kestrel::player
