// The answers block: a test session's answers as the player stores them in
// the session's ANSWERS memo, and reads them back to resume a test.
//
// Layout (all integers 32-bit little-endian, unlisted bytes 0):
//   header, 20 bytes:  0 HeaderSize (20)   4 RecordSize (28)   8 Count
//                     12 Finished, one byte: 255 finished, 0 kept to resume
//                     16 CurrentIndex: question on screen, from 0; -1 when finished
//   Count records, the i-th at HeaderSize + i * RecordSize, 28 bytes each:
//                      0 QuestionId   4 ProdId length (0..12)   5 ProdId characters
//                     17 Correct  18 Seen  19 Answered  20 Marked (each 0 or 255)
//                     24 Given
// Readers take the sizes from the header, so a block written with a larger
// header or larger records still reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel::db {

inline constexpr size_t AnswersHeaderSize = 20;
inline constexpr size_t AnswerRecordSize = 28;
inline constexpr size_t AnswerProdIdMax = 12;
inline constexpr uint8_t AnswerFlagSet = 255;

struct AnswersHeader {
  int32_t HeaderSize = 0;
  int32_t RecordSize = 0;
  int32_t Count = 0;
  uint8_t Finished = 0;
  int32_t CurrentIndex = 0;
};

struct AnswerRecord {
  int32_t QuestionId = 0;
  std::string ProdId;  // at most 12 characters are stored
  // Flags: any non-zero value is true; the writer stores 255.
  uint8_t Correct = 0;
  uint8_t Seen = 0;
  uint8_t Answered = 0;
  uint8_t Marked = 0;
  int32_t Given = 0;

  bool operator==(const AnswerRecord &) const = default;
};

struct AnswersBlock {
  bool Finished = false;
  int32_t CurrentIndex = -1;  // the question to resume at; -1 when finished
  std::vector<AnswerRecord> Records;

  bool operator==(const AnswersBlock &) const = default;
};

// The stored form: 20 + 28 * n bytes. A finished block gets Finished 255 and
// CurrentIndex -1 whatever Block.CurrentIndex holds; product ids are cut to
// 12 characters.
std::string WriteAnswersBlock(const AnswersBlock &Block);

// The header at the start of Bytes; false when there are fewer than 20 bytes.
bool ReadAnswersHeader(std::string_view Bytes, AnswersHeader &Header);

// How many leading bytes of Memo make up its block, by its own header:
// HeaderSize + RecordSize * Count. 0 when Memo is shorter than a header, the
// header gives sizes below 20 and 28 or a negative count, or the block would
// run past the end of Memo.
size_t AnswersBlockLength(std::string_view Memo);

// Reads a block into Block. False, leaving Block as it was, for a block that
// AnswersBlockLength refuses, one with a product id longer than 12, and an
// unfinished one whose CurrentIndex is not one of its records.
bool ReadAnswersBlock(std::string_view Bytes, AnswersBlock &Block);

// ReadAnswersBlock without the check of CurrentIndex: a kept test whose
// current question lies outside its records still reads, so that its
// reader can choose where to go on.
bool ReadAnswersRecords(std::string_view Bytes, AnswersBlock &Block);

}  // namespace kestrel::db
