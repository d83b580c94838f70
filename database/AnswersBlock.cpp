/*
 * Converts an AnswersBlock to and from its stored bytes, and checks stored bytes before reading
 * them. WriteAnswersBlock starts from a zero-filled buffer, then fills the header and each record
 * at its offset. ReadAnswersRecords first asks AnswersBlockLength whether the header's sizes and
 * count fit inside the bytes, then reads each record at the offset the header gives.
 * ReadAnswersBlock adds one check: an unfinished block must point at one of its records.
 */
#include "AnswersBlock.h"

#include <algorithm>
#include <utility>

#include "FileIo.h"

namespace kestrel::db {

namespace {

// The block's integers: 32-bit little-endian, signed.
void PutLong(std::string &out, size_t at, int32_t v) { fileio::PutLE32(out.data() + at, static_cast<uint32_t>(v)); }

// No bounds check here; every reader path has already made sure the offset plus four lies inside
// the bytes.
int32_t GetLong(std::string_view in, size_t at) { return static_cast<int32_t>(fileio::GetLE32(in.data() + at)); }

uint8_t GetByte(std::string_view in, size_t at) { return static_cast<uint8_t>(in[at]); }

// Any non-zero byte becomes 255, so a flag read back as 1 is written again as 255.
char Flag(uint8_t v) { return static_cast<char>(v ? AnswerFlagSet : 0); }

}  // namespace

std::string WriteAnswersBlock(const AnswersBlock &Block) {
  const size_t n = Block.Records.size();
  // Zero-filled so that the unlisted bytes stay 0, along with ProdId slots past their length. For
  // example, 3 records give 20 + 3 * 28 = 104 bytes.
  std::string out(AnswersHeaderSize + AnswerRecordSize * n, '\0');
  PutLong(out, 0, AnswersHeaderSize);
  PutLong(out, 4, AnswerRecordSize);
  PutLong(out, 8, static_cast<int32_t>(n));
  out[12] = Flag(Block.Finished);
  PutLong(out, 16, Block.Finished ? -1 : Block.CurrentIndex);
  for (size_t i = 0; i < n; ++i) {
    const AnswerRecord &r = Block.Records[i];
    const size_t at = AnswersHeaderSize + i * AnswerRecordSize;
    PutLong(out, at, r.QuestionId);
    // Ids longer than 12 are cut to 12. replace copies exactly len bytes over the zeroed slot at
    // 5..16 and leaves the string's size unchanged.
    const size_t len = std::min(r.ProdId.size(), AnswerProdIdMax);
    out[at + 4] = static_cast<char>(len);
    out.replace(at + 5, len, r.ProdId, 0, len);
    out[at + 17] = Flag(r.Correct);
    out[at + 18] = Flag(r.Seen);
    out[at + 19] = Flag(r.Answered);
    out[at + 20] = Flag(r.Marked);
    PutLong(out, at + 24, r.Given);
  }
  return out;
}

bool ReadAnswersHeader(std::string_view Bytes, AnswersHeader &Header) {
  if (Bytes.size() < AnswersHeaderSize) return false;
  Header.HeaderSize = GetLong(Bytes, 0);
  Header.RecordSize = GetLong(Bytes, 4);
  Header.Count = GetLong(Bytes, 8);
  Header.Finished = GetByte(Bytes, 12);
  Header.CurrentIndex = GetLong(Bytes, 16);
  return true;
}

size_t AnswersBlockLength(std::string_view Memo) {
  AnswersHeader h;
  if (!ReadAnswersHeader(Memo, h)) return 0;
  // Sizes below the writer's are refused, so fields read at fixed offsets up to 28 stay inside
  // each record.
  if (h.HeaderSize < static_cast<int32_t>(AnswersHeaderSize) || h.RecordSize < static_cast<int32_t>(AnswerRecordSize) ||
      h.Count < 0)
    return 0;
  // At most 2^31 + 2^31 * 2^31: no overflow in 64 bits.
  const uint64_t length = static_cast<uint64_t>(h.HeaderSize) + static_cast<uint64_t>(h.RecordSize) * h.Count;
  // With header 20, record 28 and count 2, the block needs 76 bytes: a 70-byte memo gives 0, while
  // bytes after the 76th are ignored.
  if (length > Memo.size()) return 0;
  return static_cast<size_t>(length);
}

bool ReadAnswersBlock(std::string_view Bytes, AnswersBlock &Block) {
  AnswersBlock read;
  if (!ReadAnswersRecords(Bytes, read)) return false;
  // A finished block may carry any index. Reading into a local first leaves Block untouched when
  // this check fails.
  const bool current = read.CurrentIndex >= 0 && static_cast<size_t>(read.CurrentIndex) < read.Records.size();
  if (!read.Finished && !current) return false;
  Block = std::move(read);
  return true;
}

bool ReadAnswersRecords(std::string_view Bytes, AnswersBlock &Block) {
  if (AnswersBlockLength(Bytes) == 0) return false;
  AnswersHeader h;
  // The result is not tested: a non-zero length already proves there are at least 20 bytes.
  ReadAnswersHeader(Bytes, h);
  AnswersBlock read;
  read.Finished = h.Finished != 0;
  read.CurrentIndex = h.CurrentIndex;
  read.Records.reserve(static_cast<size_t>(h.Count));
  for (int32_t i = 0; i < h.Count; ++i) {
    const size_t at = static_cast<size_t>(h.HeaderSize) + static_cast<size_t>(i) * static_cast<size_t>(h.RecordSize);
    AnswerRecord r;
    r.QuestionId = GetLong(Bytes, at);
    const size_t len = GetByte(Bytes, at + 4);
    // A length above 12 would reach past the 12-byte slot, so the whole read fails.
    if (len > AnswerProdIdMax) return false;
    r.ProdId.assign(Bytes.substr(at + 5, len));
    r.Correct = GetByte(Bytes, at + 17);
    r.Seen = GetByte(Bytes, at + 18);
    r.Answered = GetByte(Bytes, at + 19);
    r.Marked = GetByte(Bytes, at + 20);
    r.Given = GetLong(Bytes, at + 24);
    read.Records.push_back(std::move(r));
  }
  Block = std::move(read);
  return true;
}

}  // namespace kestrel::db
