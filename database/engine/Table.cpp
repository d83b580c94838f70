// The data file and the memo file of a table (the index is Cdx.cpp's, the
// log FileStore.cpp's).
//
// Data file (.dbf; integers little-endian):
//   header       0 version (0x03, 0xF5 with memo fields), 1..3 date of the
//                last change (year - 1900, month, day), 4 record count,
//                8 header length, 10 record length, 16 a commit counter
//                (a field other engines leave alone), 28 flags (1 has a
//                structural index, 2 has memo fields), 32 bytes in all
//   descriptors  32 bytes per field from 32: 0 name (NUL-padded, 11 bytes),
//                11 type letter, 12 offset in the record, 16 width,
//                17 decimals; ended by 0x0D (some writers put 263 more
//                bytes after it; the header length says where rows begin)
//   records      from the header length on, each " " (or "*" when deleted)
//                followed by the fields as text: characters blank-padded,
//                numbers right-aligned with ".", dates CCYYMMDD, memo
//                fields the memo's block number as text (blank: none) or,
//                4 bytes wide, as an integer; 0x1A after the last one.
//
// Memo file (.fpt; integers big-endian):
//   header       0 the next free block, 6 block size (64 here), 512 bytes
//   memos        each from the start of a block: 0 type (1 text, 0 binary),
//                4 length, 8 the bytes; the rest of its last block is
//                unused. A memo rewritten keeps its blocks while it fits
//                them, else goes to the next free block; the blocks it left
//                are unused until the file is compressed.
#include "Table.h"

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "FileIo.h"

namespace c4 {
namespace {

namespace fs = std::filesystem;

using kestrel::fileio::GetLE16;
using kestrel::fileio::GetLE32;
using kestrel::fileio::GetBE16;
using kestrel::fileio::GetBE32;
using kestrel::fileio::PutLE16;
using kestrel::fileio::PutLE32;
using kestrel::fileio::PutBE16;
using kestrel::fileio::PutBE32;

constexpr uint32_t kMemoHeader = 512;
constexpr uint16_t kMemoBlock = 64;
constexpr uint32_t kMaxRecLen = 65535;

[[noreturn]] void fail(int code, std::string text) { throw EngineError{code, std::move(text)}; }

constexpr int64_t kHeldPass = 250 * 1000 * 1000;  // ns: the longest a pass holds its changes uncommitted
constexpr int64_t kQuietRun = 125 * 1000 * 1000;  // ns: a run of appends that long without a row has ended

char upperChar(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

std::string upper(std::string_view s) {
  std::string u(s);
  for (char &c : u) c = upperChar(c);
  return u;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\0')) s.remove_suffix(1);
  return s;
}

bool isMemo(char type) { return type == 'M'; }
bool isNumeric(char type) { return type == 'N' || type == 'F'; }

// Numbers in fields are always written with "." and read the same way,
// whatever the process's locale says.
double parseNumber(std::string_view text) {
  std::string_view s = trim(text);
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  double v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
  if (ec != std::errc() || end == s.data() || !std::isfinite(v)) return 0;
  return v;
}

// `x` with `dec` decimals, right-aligned in `width`; empty when it does not fit.
std::string formatNumber(double x, int dec, size_t width) {
  char buf[400];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, dec);
  if (ec != std::errc() || size_t(end - buf) > width) return std::string();
  std::string v(width - size_t(end - buf), ' ');
  v.append(buf, end);
  return v;
}

// The files beside `dataPath` with its base name and each extension of
// `exts`, found without regard to case (the name in the data file's case
// first, then the extension in capitals, then any other): one look for each
// name in the data file's case, and one pass over the folder only for those
// not there; empty where there is none.
template <size_t N>
std::array<std::string, N> companions(const std::string &dataPath, const std::array<std::string_view, N> &exts) {
  fs::path p(dataPath);
  std::string stem = p.stem().string();
  std::array<std::string, N> best, want, same, caps;
  for (size_t i = 0; i < N; ++i) {
    same[i] = stem + "." + std::string(exts[i]);
    caps[i] = stem + "." + upper(exts[i]);
    want[i] = upper(same[i]);
  }
  std::array<bool, N> exact{};
  bool all = true;
  for (size_t i = 0; i < N; ++i) {
    struct stat st {};
    std::string path = (p.parent_path() / same[i]).string();
    if (::stat(path.c_str(), &st) == 0) {
      best[i] = path;
      exact[i] = true;
    }
    all = all && exact[i];
  }
  if (all) return best;
  std::error_code ec;
  fs::path dir = p.parent_path().empty() ? fs::path(".") : p.parent_path();
  for (const auto &e : fs::directory_iterator(dir, ec)) {
    std::string name = e.path().filename().string();
    std::string key = upper(name);
    all = true;
    for (size_t i = 0; i < N; ++i) {
      if (!exact[i] && key == want[i]) {
        exact[i] = name == same[i] || name == caps[i];
        if (best[i].empty() || exact[i]) best[i] = (p.parent_path() / name).string();
      }
      all = all && exact[i];
    }
    if (all) break;
  }
  return best;
}

// The name a new companion file gets: the extension in the case of the data
// file's own extension.
std::string newCompanion(const std::string &dataPath, std::string_view ext) {
  fs::path p(dataPath);
  std::string dataExt = p.extension().string();
  bool upperCase = dataExt.size() > 1 && dataExt[1] >= 'A' && dataExt[1] <= 'Z';
  std::string e = upperCase ? upper(ext) : std::string(ext);
  return (p.parent_path() / (p.stem().string() + "." + e)).string();
}

bool plainText(std::string_view bytes) {
  for (unsigned char c : bytes)
    if (c == 0 || c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D) return false;
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Values

int64_t julianDay(std::string_view d) {
  if (d.size() < 8) return 0;
  int y = 0, m = 0, day = 0;
  for (int i = 0; i < 8; ++i)
    if (d[i] < '0' || d[i] > '9') return 0;
  y = std::atoi(std::string(d.substr(0, 4)).c_str());
  m = std::atoi(std::string(d.substr(4, 2)).c_str());
  day = std::atoi(std::string(d.substr(6, 2)).c_str());
  if (m < 1 || m > 12 || day < 1 || day > 31) return 0;
  int64_t a = (14 - m) / 12, yy = y + 4800 - a, mm = m + 12 * a - 3;
  return day + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - yy / 100 + yy / 400 - 32045;
}

std::string dateOfJulian(int64_t jd) {
  if (jd <= 0) return std::string(8, ' ');
  int64_t a = jd + 32044, b = (4 * a + 3) / 146097, c = a - 146097 * b / 4;
  int64_t d = (4 * c + 3) / 1461, e = c - 1461 * d / 4, m = (5 * e + 2) / 153;
  int64_t day = e - (153 * m + 2) / 5 + 1, month = m + 3 - 12 * (m / 10), year = 100 * b + d - 4800 + m / 10;
  if (year < 0 || year > 9999) return std::string(8, ' ');
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", int(year), int(month), int(day));
  return buf;
}

namespace {

void putNumericKey(double x, char *k) {
  if (x == 0 || std::isnan(x)) x = 0;  // one key for +0, -0 (and NaN)
  uint64_t bits = std::bit_cast<uint64_t>(x);
  bits = (bits >> 63) ? ~bits : bits | (uint64_t(1) << 63);
  for (int i = 0; i < 8; ++i) k[i] = char(bits >> (56 - 8 * i));
}

}  // namespace

std::string numericKey(double x) {
  std::string k(8, '\0');
  putNumericKey(x, k.data());
  return k;
}

bool validFieldName(std::string_view n) {
  if (n.empty() || n.size() > 10) return false;
  if (!((n[0] >= 'A' && n[0] <= 'Z') || (n[0] >= 'a' && n[0] <= 'z'))) return false;
  for (char c : n)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (upperChar(a[i]) != upperChar(b[i])) return false;
  return true;
}

// ---------------------------------------------------------------------------
// Opening and creating

Table::~Table() {
  if (budget_) budget_->remove(ahead_.item);
}

std::unique_ptr<Table> Table::open(const std::string &dataPath, std::shared_ptr<CacheBudget> budget, bool readOnly) {
  return openFiles(dataPath, std::move(budget), true, readOnly);
}

std::unique_ptr<Table> Table::openFiles(const std::string &dataPath, std::shared_ptr<CacheBudget> budget, bool withLog,
                                        bool readOnly) {
  std::string error;
  std::unique_ptr<Table> t(new Table());
  t->budget_ = budget ? std::move(budget) : std::make_shared<CacheBudget>();
  t->dataPath_ = dataPath;
  t->readOnly_ = readOnly;
  t->dbf_ = PagedFile::open(dataPath, false, error, readOnly);
  if (!t->dbf_) fail(r4noOpen, error);
  t->dbf_->useBudget(t->budget_.get());
  // The view of the files is taken under the log's lock, which keeps other
  // programs from writing commits into them: before it, a program's last
  // close could fold its commits in and leave this open with sizes or
  // pages older than the rest. (The data file is opened first to know
  // whether it can be written; its size is taken again.)
  if (withLog) {
    t->log_ = Log::lockFor(dataPath, t->dbf_->writable(), error);
    if (!t->log_ && !error.empty()) fail(r4noOpen, error);
    if (t->log_) t->dbf_->takeSize();
  }
  t->readHeader();  // the field descriptors: a commit never changes them
  auto [memoPath, indexPath] = companions<2>(dataPath, {"fpt", "cdx"});
  t->openMemo(false, memoPath);
  t->openIndexFile(indexPath);
  // Through the log from here on: it may hold commits the files lack.
  if (t->log_) {
    if (!t->log_->attachFiles({t->dbf_.get(), t->fpt_.get(), t->cdxFile_.get()}, false, error)) {
      if (!error.empty()) fail(r4noOpen, error);
      t->log_.reset();  // read-only, no log
    }
    if (t->log_) t->watchHeld();
  }
  t->readCounts();
  t->openIndex();
  t->blankRow();
  return t;
}

// The record count and the memo file's next free block as committed.
void Table::readCounts() {
  unsigned char h[8];
  if (!dbf_->read(0, h, 8)) fail(r4badFile, dataPath_ + ": the data file is too short");
  uint32_t count = GetLE32(h + 4);
  if (uint64_t(headerLen_) + uint64_t(count) * recLen_ > dbf_->size())
    fail(r4badFile, dataPath_ + ": record count past the end of the file");
  recCount_ = diskRecCount_ = count;
  if (fpt_) {
    unsigned char mh[4];
    uint64_t next = fpt_->read(0, mh, 4) ? GetBE32(mh) : 0;
    memoNextWritten_ = uint32_t(std::min<uint64_t>(next, 0xFFFFFFFFull));
    uint64_t end = (fpt_->size() + memoBlockSize_ - 1) / memoBlockSize_;
    uint64_t first = (kMemoHeader + memoBlockSize_ - 1) / memoBlockSize_;
    next = std::max({next, end, first});
    if (next > 0xFFFFFFFFull) fail(r4badFile, memoPath_ + ": memo file too large");
    memoNext_ = uint32_t(next);
  }
}

void Table::readHeader() {
  uint64_t size = dbf_->size();
  unsigned char h[32];
  if (size < 32 || !dbf_->read(0, h, 32)) fail(r4badFile, dataPath_ + ": the data file is too short");
  version_ = h[0];
  recCount_ = diskRecCount_ = GetLE32(h + 4);
  headerLen_ = GetLE16(h + 8);
  recLen_ = GetLE16(h + 10);
  flags_ = h[28];
  if (headerLen_ < 33 || headerLen_ > size) fail(r4badFile, dataPath_ + ": header length beyond the file");
  if (recLen_ < 2) fail(r4badFile, dataPath_ + ": bad record length");
  uint32_t offset = 1;
  bool ended = false;
  for (uint32_t at = 32; at < headerLen_; at += 32) {
    unsigned char d[32];
    if (!dbf_->read(at, d, 1)) break;
    if (d[0] == 0x0D) {
      ended = true;
      break;
    }
    if (at + 32 > headerLen_ || !dbf_->read(at, d, 32)) break;
    FieldDef f;
    size_t n = 0;
    while (n < 11 && d[n]) ++n;
    f.name = upper(trim(std::string_view(reinterpret_cast<char *>(d), n)));
    f.type = upperChar(char(d[11]));
    f.len = d[16];
    f.dec = d[17];
    f.offset = offset;
    if (f.name.empty() || f.len == 0) fail(r4badFile, dataPath_ + ": damaged field descriptor");
    if (isMemo(f.type) && f.len != 10 && f.len != 4) fail(r4badFile, dataPath_ + ": memo field of bad width");
    offset += f.len;
    if (offset > recLen_) fail(r4badFile, dataPath_ + ": fields past the record length");
    fields_.push_back(std::move(f));
  }
  if (!ended || fields_.empty()) fail(r4badFile, dataPath_ + ": damaged field descriptors");
  orderDataWrites();
  // The record count is judged by readCounts, once the log is applied: a
  // checkpoint cut short may have grown the file without its header yet.
}

// A fold-in writes the data file's header last: up to where the first row
// begins, not the rows that share its sector.
void Table::orderDataWrites() { dbf_->setHeadBytes(headerLen_); }

void Table::openMemo(bool create, const std::string &found) {
  bool any = std::any_of(fields_.begin(), fields_.end(), [](const FieldDef &f) { return isMemo(f.type); });
  if (!any) return;
  memoPath_ = found;
  std::string error;
  if (memoPath_.empty()) {
    if (!create) fail(r4noOpen, dataPath_ + ": its memo file is missing");
    memoPath_ = newCompanion(dataPath_, "fpt");
  }
  fpt_ = create ? PagedFile::replacing(memoPath_, error) : PagedFile::open(memoPath_, false, error, readOnly_);
  if (!fpt_) fail(r4noOpen, error);
  fpt_->useBudget(budget_.get());
  if (create) return;
  unsigned char h[8];
  if (fpt_->size() < kMemoHeader || !fpt_->read(0, h, 8)) fail(r4badFile, memoPath_ + ": the memo file is too short");
  memoBlockSize_ = GetBE16(h + 6);
  if (memoBlockSize_ == 0) fail(r4badFile, memoPath_ + ": bad memo block size");
}

void Table::openIndexFile(const std::string &found) {
  indexPath_ = found;
  if (indexPath_.empty()) {
    if (flags_ & 0x01) fail(r4noOpen, dataPath_ + ": its structural index file is missing");
    return;
  }
  std::string error;
  cdxFile_ = PagedFile::open(indexPath_, false, error, readOnly_);
  if (!cdxFile_) fail(r4noOpen, error);
  cdxFile_->useBudget(budget_.get());
  cdxFile_->setWriteOrder(&CdxIndex::writeOrder);
}

void Table::openIndex() {
  if (!cdxFile_) return;
  std::string error;
  cdx_ = CdxIndex::open(*cdxFile_, error, budget_.get());
  if (!cdx_) fail(r4badIndex, indexPath_ + ": " + error);
  for (size_t i = 0; i < cdx_->tagCount(); ++i) {
    Key k;
    k.index = i;
    parseTag(k, cdx_->tag(i), false);
    if (k.unknown) {
      k.numeric = cdx_->tag(i).numeric;  // as the keys look
      k.date = false;
    } else {
      cdx_->setNumeric(i, k.numeric || k.date);
    }
    k.def.numeric = k.numeric || k.date;
    tags_.push_back(std::move(k));
  }
}

// Reads a tag's definition. A filter or key this engine does not evaluate
// makes the tag unknown (`strict`: an error instead).
void Table::parseTag(Key &k, const CdxTagDef &def, bool strict) {
  k.def = def;
  std::string where = "tag " + def.name + ": ";
  auto unknown = [&](const std::string &why) {
    if (strict) fail(r4badIndex, where + why);
    k.unknown = true;
    k.why = why;
  };
  if (def.filter.find_first_not_of(" \t") == std::string::npos)
    k.notDeleted = false;
  else if (CdxIndex::isNotDeletedFilter(def.filter))
    k.notDeleted = true;
  else {
    k.filterKnown = false;
    unknown("cannot evaluate the filter \"" + def.filter + "\"");
  }
  std::string error;
  std::unique_ptr<KeyExpr> expr = KeyExpr::parse(def.expression, fields_, error);
  if (!expr) {
    unknown("cannot evaluate the key expression \"" + def.expression + "\" (" + error + ")");
    return;
  }
  k.numeric = expr->type() == KeyExpr::Type::Number;
  k.date = expr->type() == KeyExpr::Type::Date;
  if ((k.numeric || k.date) && def.keyLength != 8) unknown("numeric key of a bad length");
  if (!k.numeric && !k.date && (def.keyLength == 0 || expr->length() == 0)) unknown("empty key");
  if (!k.numeric && !k.date && expr->length() > 240) unknown("key longer than 240 bytes");
  k.expr = std::move(expr);
}

// Rows cannot change while a tag would need keys this engine cannot make:
// the tag would silently fall behind the rows.
void Table::refuseUnknownTags() const {
  for (const Key &k : tags_)
    if (k.unknown)
      fail(r4badIndex, indexPath_ + ": tag " + k.def.name + " " + k.why.substr(0, k.why.find(" (")) +
                          ", so rows of this table cannot be written");
}

std::unique_ptr<Table> Table::create(const std::string &dataPath, const std::vector<NewField> &fields,
                                     const std::vector<NewTag> &tags, bool replace,
                                     std::shared_ptr<CacheBudget> budget) {
  std::error_code ec;
  if (fields.empty()) fail(r4noCreate, "a table needs at least one field");
  std::vector<FieldDef> defs;
  uint32_t offset = 1;
  for (const auto &nf : fields) {
    FieldDef f;
    f.name = upper(nf.name);
    f.type = upperChar(nf.type);
    f.len = nf.len;
    f.dec = uint8_t(nf.dec);
    f.offset = offset;
    if (!validFieldName(nf.name)) fail(r4field, "bad field name \"" + nf.name + "\"");
    for (const auto &o : defs)
      if (o.name == f.name) fail(r4field, "field " + f.name + " is named twice");
    bool ok = false;
    switch (f.type) {
      case 'C': ok = f.len >= 1 && f.len <= 254 && nf.dec == 0; break;
      case 'N':
      case 'F': ok = f.len >= 1 && f.len <= 20 && (nf.dec == 0 || nf.dec + 2u <= f.len); break;
      case 'D': ok = f.len == 8; break;
      case 'M': ok = f.len == 10; break;
      case 'L': ok = f.len == 1; break;
      default: ok = false;
    }
    if (!ok) fail(r4field, "field " + f.name + ": bad type, width or decimals");
    offset += f.len;
    defs.push_back(std::move(f));
  }
  if (offset > kMaxRecLen) fail(r4field, "records longer than 65535 bytes");

  // Replacing a table is for sound tables only: a file that does not open
  // as a table may be a damaged one whose rows are still wanted.
  bool judgeOld = false;
  if (fs::exists(dataPath, ec)) {
    if (!replace) fail(r4noCreate, dataPath + " exists");
    judgeOld = fs::file_size(dataPath, ec) > 0;
  }
  auto judge = [&dataPath] {
    // Without a log the table is its files, and they are judged as an open
    // judges them, without making a log for it (a file made and removed
    // again); a log there may hold commits the files lack, so then the
    // table is opened through it (which folds them in when nobody else has
    // the table open).
    struct stat st {};
    bool noLog = ::stat(Log::pathFor(dataPath).c_str(), &st) != 0 && errno == ENOENT;
    try {
      openFiles(dataPath, nullptr, !noLog, false);
    } catch (const EngineError &e) {
      fail(r4noCreate, dataPath + " cannot be opened (" + e.text + "), so it is not replaced");
    }
  };

  std::unique_ptr<Table> t(new Table());
  t->budget_ = budget ? std::move(budget) : std::make_shared<CacheBudget>();
  t->dataPath_ = dataPath;
  t->fields_ = defs;
  bool memo = std::any_of(defs.begin(), defs.end(), [](const FieldDef &f) { return isMemo(f.type); });
  t->version_ = memo ? 0xF5 : 0x03;
  t->flags_ = tags.empty() ? 0 : (memo ? 0x03 : 0x01);
  t->headerLen_ = uint32_t(32 + 32 * defs.size() + 1);
  t->recLen_ = offset;
  std::vector<CdxTagDef> tagDefs;
  for (const auto &nt : tags) {
    CdxTagDef d;
    d.name = upper(nt.name);
    d.expression = nt.expression;
    d.filter = nt.filter;
    d.unique = nt.unique;
    d.descending = nt.descending;
    if (!validFieldName(nt.name)) fail(r4noCreate, "bad tag name \"" + nt.name + "\"");
    for (const auto &o : tagDefs)
      if (o.name == d.name) fail(r4noCreate, "tag " + d.name + " is named twice");
    // The key length follows from the expression: 8 for numbers and dates,
    // the text's length for text.
    std::string error;
    auto expr = KeyExpr::parse(d.expression, defs, error);
    d.keyLength = expr && expr->type() == KeyExpr::Type::Text ? uint16_t(std::min<size_t>(expr->length(), 0xFFFF)) : 8;
    Key k;
    try {
      t->parseTag(k, d, true);
    } catch (const EngineError &e) {
      fail(r4noCreate, e.text);
    }
    d.numeric = k.numeric || k.date;
    tagDefs.push_back(d);
  }

  // Stale companions of the table replaced go with it.
  std::string error;
  auto [oldMemo, oldIndex] = companions<2>(dataPath, {"fpt", "cdx"});
  // The old table is judged while the disk takes the new files written
  // beside its own (nothing of it changes before they are put in place);
  // first, before anything is made, when a file of the new table is missing
  // and would be made in place.
  if (judgeOld && ((memo && oldMemo.empty()) || (!tagDefs.empty() && oldIndex.empty()))) {
    judge();
    judgeOld = false;
  }
  // The folder is flushed when its entries change: a file made or put in
  // place, a log removed. Files written over in place are flushed on their own.
  bool folderChanged = !fs::exists(dataPath, ec) || (memo && oldMemo.empty()) || (!tags.empty() && oldIndex.empty());

  // The files of a table replaced stay as they are until the new ones stand
  // whole beside them; then each is put in its place.
  t->dbf_ = PagedFile::replacing(dataPath, error);
  if (!t->dbf_) fail(r4noCreate, error);
  t->dbf_->useBudget(t->budget_.get());
  t->dbf_->truncate(0);
  if (memo) {
    t->openMemo(true, oldMemo);
    t->fpt_->truncate(0);
    unsigned char h[kMemoHeader] = {};
    t->memoBlockSize_ = kMemoBlock;
    t->memoNext_ = kMemoHeader / kMemoBlock;
    PutBE32(h, t->memoNext_);
    PutBE16(h + 6, kMemoBlock);
    t->fpt_->write(0, h, sizeof h);
  }
  if (!tagDefs.empty()) {
    t->indexPath_ = oldIndex.empty() ? newCompanion(dataPath, "cdx") : oldIndex;
    t->cdxFile_ = PagedFile::replacing(t->indexPath_, error);
    if (!t->cdxFile_) fail(r4noCreate, error);
    t->cdxFile_->useBudget(t->budget_.get());
    t->cdxFile_->setWriteOrder(&CdxIndex::writeOrder);
    t->cdxFile_->truncate(0);
    t->cdx_ = CdxIndex::create(*t->cdxFile_, tagDefs, error, t->budget_.get());
    if (!t->cdx_) fail(r4noCreate, t->indexPath_ + ": " + error);
    for (size_t i = 0; i < tagDefs.size(); ++i) {
      Key k;
      k.index = i;
      t->parseTag(k, t->cdx_->tag(i), true);
      k.def.numeric = tagDefs[i].numeric;
      t->tags_.push_back(std::move(k));
    }
  }
  // The header with its field descriptors.
  std::vector<unsigned char> h(t->headerLen_, 0);
  for (size_t i = 0; i < defs.size(); ++i) {
    unsigned char *d = h.data() + 32 + 32 * i;
    std::memcpy(d, defs[i].name.data(), defs[i].name.size());
    d[11] = uint8_t(defs[i].type);
    PutLE32(d + 12, defs[i].offset);
    d[16] = uint8_t(defs[i].len);
    d[17] = defs[i].dec;
  }
  h[t->headerLen_ - 1] = 0x0D;
  t->dbf_->write(0, h.data(), h.size());
  t->writeHeader();
  t->blankRow();
  t->orderDataWrites();
  // Nobody can use the new files before they stand whole on disk; a log of
  // the table replaced goes with it.
  if (!PagedFile::writeThrough({t->dbf_.get(), t->fpt_.get(), t->cdxFile_.get()}, error,
                               [&] { if (judgeOld) judge(); }))
    fail(r4noCreate, error);
  // The index and the memo file first: a data file in place names them.
  for (PagedFile *f : {t->cdxFile_.get(), t->fpt_.get(), t->dbf_.get()}) {
    if (f && f->besideItsPlace()) folderChanged = true;
    if (f && !f->place(error)) fail(r4noCreate, error);
  }
  std::string logPath = Log::pathFor(dataPath);
  if (::unlink(logPath.c_str()) == 0)
    folderChanged = true;
  else if (errno != ENOENT)
    fail(r4noCreate, "cannot remove " + logPath);
  if (folderChanged) kestrel::fileio::SyncFolderOf(dataPath);
  t->log_ = Log::open(dataPath, {t->dbf_.get(), t->fpt_.get(), t->cdxFile_.get()}, error);
  if (!t->log_) fail(r4noCreate, error.empty() ? dataPath + ": its folder cannot be written" : error);
  t->watchHeld();
  // The index of the table replaced would otherwise be taken for this one's.
  if (tags.empty() && !oldIndex.empty()) fs::remove(oldIndex, ec);
  // Last: the freeing of their blocks would hold up the folder's changes above.
  PagedFile::letGoReplaced({t->dbf_.get(), t->fpt_.get(), t->cdxFile_.get()});
  return t;
}

// ---------------------------------------------------------------------------
// Rows

int Table::findField(std::string_view name) const {
  std::string_view n = trim(name);
  for (size_t i = 0; i < fields_.size(); ++i)
    if (sameName(fields_[i].name, n)) return int(i);
  return -1;
}

int Table::findTag(std::string_view name) const {
  std::string_view n = trim(name);
  for (size_t i = 0; i < tags_.size(); ++i)
    if (sameName(tags_[i].def.name, n)) return int(i);
  return -1;
}

// The rows from `first` on, as many as 256 KB hold (at least one), read in
// one go; returns how many. A pass over every row reads with few system calls
// and leaves the cache as it was.
uint32_t Table::readRows(uint32_t first, std::string &out) {
  uint32_t count = uint32_t(std::min<uint64_t>(std::max<size_t>(1, (size_t(256) << 10) / recLen_),
                                               uint64_t(recCount_) - first + 1));
  out.resize(size_t(count) * recLen_);
  if (first < 1 || first > recCount_ ||
      !dbf_->readAround(headerLen_ + uint64_t(first - 1) * recLen_, out.data(), out.size()))
    fail(r4badFile, dataPath_ + ": cannot read records " + std::to_string(first) + " to " +
                        std::to_string(first + count - 1));
  return count;
}

bool Table::readRecord(uint32_t recno, std::string &out) {
  out.resize(recLen_);
  return recno >= 1 && recno <= recCount_ &&
         dbf_->read(headerLen_ + uint64_t(recno - 1) * recLen_, out.data(), recLen_);
}

void Table::blankRow() {
  rowLoaded_ = true;
  rowUnread_ = false;
  row_.assign(recLen_, ' ');
  orig_ = row_;
  rowChanged_ = rowNew_ = false;
  pendingMemo_.clear();
  posValid_ = false;
}

void Table::load(uint32_t recno) {
  if (recno < 1 || recno > recCount_) fail(r4badFile, dataPath_ + ": cannot read record " + std::to_string(recno));
  rowLoaded_ = false;
  rowUnread_ = false;
  stepped_ = false;
  rowChanged_ = rowNew_ = false;
  pendingMemo_.clear();
  recno_ = recno;
  state_ = State::Row;
  posValid_ = false;
}

void Table::ensureRow() const {
  if (rowLoaded_) return;
  rowLoaded_ = true;
  auto *self = const_cast<Table *>(this);
  rowUnread_ = !self->rowAhead(recno_, row_) && !self->readRecord(recno_, row_);
  if (rowUnread_) row_.assign(recLen_, ' ');  // an I/O error: reads blank, and is never written
  orig_ = row_;
}

// The row from the batch read ahead; after a run of rows read right after
// steps forward in a tag, a new batch is read first.
bool Table::rowAhead(uint32_t recno, std::string &out) {
  auto found = [&] {
    size_t i = ahead_.next;
    if (i >= ahead_.recnos.size() || ahead_.recnos[i] != recno) {
      auto it = std::lower_bound(ahead_.at.begin(), ahead_.at.end(), std::make_pair(recno, uint32_t(0)));
      if (it == ahead_.at.end() || it->first != recno) return false;
      i = it->second;
    }
    out.assign(ahead_.rows, i * recLen_, recLen_);
    ahead_.next = i + 1;
    ++ahead_.served;
    budget_->touch(ahead_.item);
    return true;
  };
  if (!ahead_.recnos.empty() && found()) return true;
  // Worth it only when the records would not stay in the cache anyway.
  if (!stepped_ || tag_ < 0 || !posValid_ || pos_.recno != recno || dbf_->size() <= budget_->limit() / 2) {
    aheadStreak_ = 0;
    return false;
  }
  if (++aheadStreak_ < 32) return false;
  readAhead();
  return found();
}

// Reads the records of the next entries of the selected tag (as many as
// half the cache budget holds; they count against it) in record order, with one system call
// per run of nearby records, instead of one page per row in tag order.
void Table::readAhead() {
  size_t most = std::max<size_t>(budget_->limit() / 2 / (recLen_ + 12), 256);
  if (aheadSize_ == 0 || ahead_.served * 2 >= ahead_.recnos.size()) aheadSize_ = std::min(most, aheadSize_ * 2 + 256);
  aheadSize_ = std::min(aheadSize_, most);
  budget_->remove(ahead_.item);
  ahead_ = Ahead();
  CdxPosition p = pos_;
  size_t tag = tags_[size_t(tag_)].index;
  Ahead a;
  a.recnos.reserve(aheadSize_);
  a.recnos.push_back(p.recno);
  // An error here is met again, and told, by the step that reaches it.
  while (a.recnos.size() < aheadSize_ && cdx_->next(tag, p))
    if (p.recno >= 1 && p.recno <= recCount_) a.recnos.push_back(p.recno);
  a.at.reserve(a.recnos.size());
  for (size_t i = 0; i < a.recnos.size(); ++i) a.at.emplace_back(a.recnos[i], uint32_t(i));
  std::sort(a.at.begin(), a.at.end());
  a.rows.assign(a.recnos.size() * recLen_, '\0');
  std::vector<char> span;
  auto offsetOf = [&](size_t i) { return headerLen_ + uint64_t(a.at[i].first - 1) * recLen_; };
  for (size_t i = 0; i < a.at.size();) {
    uint64_t start = offsetOf(i), end = start + recLen_;
    size_t j = i + 1;
    for (; j < a.at.size(); ++j) {
      uint64_t off = offsetOf(j);
      if (off - end > 32768 || off + recLen_ - start > (uint64_t(1) << 20)) break;
      end = off + recLen_;
    }
    span.resize(size_t(end - start));
    if (!dbf_->readAround(start, span.data(), span.size())) return;  // read row by row instead
    for (size_t k = i; k < j; ++k)
      std::memcpy(a.rows.data() + size_t(a.at[k].second) * recLen_, span.data() + (offsetOf(k) - start), recLen_);
    i = j;
  }
  ahead_.recnos = std::move(a.recnos);
  ahead_.rows = std::move(a.rows);
  ahead_.at = std::move(a.at);
  budget_->add(ahead_.item, this, 0, ahead_.rows.size() + 12 * ahead_.recnos.size(), false);
  aheadStreak_ = 0;
}

// Rows changed: the batch goes (and the next is smaller when this one was
// mostly unread).
void Table::dropAhead() {
  if (ahead_.recnos.empty()) return;
  if (ahead_.served * 2 < ahead_.recnos.size()) aheadSize_ = std::max<size_t>(aheadSize_ / 2, 256);
  budget_->remove(ahead_.item);
  ahead_ = Ahead();
}

std::string Table::keyOf(const Key &key, std::string_view rec) const {
  if (key.numeric) return numericKey(key.expr->number(rec));
  if (key.date) return numericKey(double(julianDay(key.expr->text(rec))));
  std::string k = key.expr->text(rec);
  k.resize(key.def.keyLength, ' ');
  return k;
}

std::string_view Table::keyIn(const Key &key, std::string_view rec, std::string &buf) const {
  if (key.numeric) {
    buf.resize(8);
    putNumericKey(key.expr->number(rec), buf.data());
    return buf;
  }
  if (const FieldDef *f = key.expr->plainField(); f && !key.date && f->len == key.def.keyLength &&
                                                  f->offset + size_t(f->len) <= rec.size())
    return rec.substr(f->offset, f->len);
  buf = keyOf(key, rec);
  return buf;
}

// A step in the index that finds nothing: the end of the tag, or damage
// found on the way, which the index then reports as a new error.
template <class F>
bool Table::nav(F &&step) {
  if (step()) return true;
  if (cdx_->status() != CdxStatus::End) indexFailed();
  return false;
}

void Table::indexFailed() {
  fail(r4badIndex, indexPath_ + ": " + (cdx_ ? cdx_->lastError() : std::string("no index")));
}

int Table::flush() {
  if (state_ != State::Row || (!rowChanged_ && !rowNew_)) return r4success;
  ensureRow();
  if (!dbf_->writable()) fail(r4write, dataPath_ + " is read-only");
  if (rowUnread_)
    fail(r4write, dataPath_ + ": record " + std::to_string(recno_) + " could not be read, so it was not written");
  refuseUnknownTags();
  // Memos first: the record then names their blocks.
  for (auto &[field, bytes] : pendingMemo_) {
    uint32_t old = memoBlockOf(orig_, field);
    uint32_t block = writeMemo(bytes, old);
    setMemoBlock(row_, field, block);
  }
  pendingMemo_.clear();
  if (rowNew_ && cdx_ && pendingFrom_ == 0) pendingFrom_ = recno_;
  bool deferred = pendingFrom_ != 0 && recno_ >= pendingFrom_;
  std::string oldBuf, newBuf;
  for (const Key &k : tags_) {
    if (deferred) break;
    bool wasIn = !rowNew_ && inTag(k, orig_);
    bool isIn = inTag(k, row_);
    std::string_view oldKey = wasIn ? keyIn(k, orig_, oldBuf) : std::string_view();
    std::string_view newKey = isIn ? keyIn(k, row_, newBuf) : std::string_view();
    if (wasIn && isIn && oldKey == newKey) continue;
    // A unique tag left the row out when its key was taken already.
    if (wasIn && !cdx_->remove(k.index, oldKey, recno_) && (!k.def.unique || cdx_->status() == CdxStatus::Damaged))
      indexFailed();
    if (isIn && !cdx_->insert(k.index, newKey, recno_) && (!k.def.unique || cdx_->status() == CdxStatus::Damaged))
      indexFailed();
  }
  dbf_->write(headerLen_ + uint64_t(recno_ - 1) * recLen_, row_.data(), recLen_);
  if (auto it = std::lower_bound(ahead_.at.begin(), ahead_.at.end(), std::make_pair(recno_, uint32_t(0)));
      it != ahead_.at.end() && it->first == recno_)
    ahead_.rows.replace(size_t(it->second) * recLen_, recLen_, row_);
  orig_ = row_;
  rowChanged_ = rowNew_ = false;
  posValid_ = false;  // the row may have moved in the selected order
  return r4success;
}

void Table::writeHeader() {
  unsigned char h[32];
  if (!dbf_->read(0, h, 32)) fail(r4badFile, dataPath_ + ": cannot read the header");
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  h[0] = version_;
  h[1] = uint8_t(tm.tm_year % 256);
  h[2] = uint8_t(tm.tm_mon + 1);
  h[3] = uint8_t(tm.tm_mday);
  PutLE32(h + 4, recCount_);
  PutLE16(h + 8, uint16_t(headerLen_));
  PutLE16(h + 10, uint16_t(recLen_));
  PutLE32(h + 16, GetLE32(h + 16) + 1);  // commit counter
  if (cdx_) flags_ |= 0x01;
  h[28] = flags_;
  dbf_->write(0, h, 32);
  // The end-of-file mark after the last record. When it is there already
  // (a commit that changed rows but not their count) the last page is left
  // alone: cutting the file to the records would drop it from the cache.
  uint64_t end = headerLen_ + uint64_t(recCount_) * recLen_;
  const char eof = 0x1A;
  char mark = 0;
  if (dbf_->size() != end + 1 || !dbf_->read(end, &mark, 1) || mark != eof) {
    dbf_->truncate(end);
    dbf_->write(end, &eof, 1);
  }
  if (fpt_ && memoNext_ != memoNextWritten_) {
    unsigned char m[4];
    PutBE32(m, memoNext_);
    fpt_->write(0, m, 4);
    memoNextWritten_ = memoNext_;
  }
  headerDirty_ = false;
}

// Makes the index entries of the rows appended since pendingFrom_: one by
// one for a few, by building every tag again when they are many.
void Table::applyPending() {
  if (pendingFrom_ == 0) return;
  uint32_t from = pendingFrom_;
  uint64_t count = uint64_t(recCount_) - from + 1;
  if (count >= 1000 && count * 2 >= recCount_) {
    rebuildAll();
    return;
  }
  pendingFrom_ = 0;
  std::string rec, key;
  for (uint32_t r = from; r <= recCount_; ++r) {
    // The current row may hold changes not yet written; it is written first.
    if (!readRecord(r, rec)) fail(r4badFile, dataPath_ + ": cannot read record " + std::to_string(r));
    for (const Key &k : tags_)
      if (inTag(k, rec) && !cdx_->insert(k.index, keyIn(k, rec, key), r) &&
          (!k.def.unique || cdx_->status() == CdxStatus::Damaged))
        indexFailed();
  }
}

void Table::flushForTag() {
  flush();
  applyPending();
}

int Table::commit() { return commitWork(true, [] {}); }

bool Table::pagesHeld() const {
  return pendingFrom_ != 0 || dbf_->dirty() || (fpt_ && fpt_->dirty()) || (cdxFile_ && cdxFile_->dirty()) ||
         (log_ && log_->spilled());
}

// Changes not yet committed are held in memory up to an eighth of the cache
// budget; past that they are written ahead to the log.
void Table::watchHeld() {
  if (!log_) return;
  for (PagedFile *f : {dbf_.get(), fpt_.get(), cdxFile_.get()})
    if (f) f->onHeld([this] { spillHeld(); }, 16);
}

void Table::spillHeld() {
  if (!log_ || !dbf_->writable() || log_->heldPages() * PagedFile::kPageSize < budget_->limit() / 8) return;
  std::string error;
  if (writeLocked_) {
    if (!log_->spill(error)) {
      discardHeld();
      fail(r4write, error);
    }
    return;
  }
  FileLock lock(dbf_->fd(), LOCK_EX);
  if (!lock.held()) {
    discardHeld();
    fail(r4write, dataPath_ + ": cannot take the write lock: " + std::strerror(lock.error()));
  }
  Log::Changes ch = log_->catchUp(true);
  if (log_->broken() || ch.any || ch.lost || !log_->spill(error)) {
    discardHeld(true);
    if (ch.any) absorb(ch);
    if (log_->broken()) fail(r4write, dataPath_ + ": its log could not be read; close and open the table again");
    if (ch.lost && !ch.any) fail(r4changed, lostAhead());
    if (error.empty())
      fail(r4changed, dataPath_ + " was changed by another program meanwhile; these changes were not written");
    fail(r4write, error);
  }
}

std::string Table::lostAhead() const {
  return dataPath_ + ": another program wrote to its log over the changes written ahead; these changes were not written";
}

// Forgets every change not committed: the handle stands on the last
// committed state, with no row current.
void Table::discardHeld(bool locked) {
  dropAhead();
  if (log_) log_->discardSpill(locked || writeLocked_);
  for (PagedFile *f : {dbf_.get(), fpt_.get(), cdxFile_.get()})
    if (f) f->discardPending();
  headerDirty_ = false;
  pendingFrom_ = 0;
  heldPassSince_ = 0;
  memoLetGo_.clear();
  state_ = State::None;
  blankRow();
  try {
    if (cdx_) {
      cdx_->dropCache();
      std::string error;
      cdx_->reloadHeaders(error);
    }
    readCounts();
  } catch (const EngineError &) {
    // Reported by the next operation that reads.
  }
}

// What other handles committed: cached pages they changed are dropped, the
// counts read again, and the current row (when it holds no changes) read
// again where it stands; a place in a tag is found again by its key.
void Table::absorb(const Log::Changes &ch) {
  if (!ch.any) return;
  dropAhead();
  forgetFreeMemos();
  PagedFile *files[3] = {dbf_.get(), fpt_.get(), cdxFile_.get()};
  if (ch.reset) {
    for (PagedFile *f : files)
      if (f) f->dropCache();
    if (cdx_) cdx_->dropCache();
  } else {
    for (int s = 0; s < 3; ++s) {
      if (!files[s]) continue;
      for (uint64_t p : ch.pages[size_t(s)]) {
        files[s]->forgetPage(p);
        if (s == 2 && cdx_)
          for (size_t k = 0; k < PagedFile::kSectors; ++k)
            cdx_->forgetPage(uint32_t(p * PagedFile::kPageSize + k * PagedFile::kSector));
      }
    }
  }
  if (cdx_) {
    std::string error;
    if (!cdx_->reloadHeaders(error)) fail(r4badIndex, indexPath_ + ": " + error);
  }
  readCounts();
  if (state_ == State::Row && !rowChanged_ && !rowNew_) {
    if (recno_ <= recCount_) {
      CdxPosition at = pos_;
      bool valid = posValid_;
      load(recno_);
      pos_ = at;
      posValid_ = valid;
    } else {
      state_ = State::None;
      blankRow();
    }
  }
}

// Before an operation moves the row or reads the tags: a changed row is
// left, so it is committed; otherwise commits of other handles are taken in.
void Table::settle() {
  if ((state_ == State::Row && (rowChanged_ || rowNew_)) || heldPassSince_ != 0) {
    commitWork(false, [] {});
    return;
  }
  // (Fold-ins due are the context's calls' to make, not a step's: passes
  // count rows at a few nanoseconds each.)
  if (log_ && log_->behind() && !pagesHeld() && !headerDirty_) absorb(log_->catchUp(false));
}

// A step of a pass off a row it changed: while this handle is the table's
// only one, the row goes into the held pages instead of being committed on
// its own, so a pass that deletes or changes rows as it goes commits them
// together: at the step that ends the pass, at unlock, close or any other
// operation, and at least four times a second while it runs (nobody else
// can see the difference; a commit per row paid a log record, the write
// lock and the index's leaves encoded again for each). True when the row
// was so held; false: the caller commits as before.
bool Table::holdLeftRow() {
  bool changed = state_ == State::Row && (rowChanged_ || rowNew_);
  if ((!changed && heldPassSince_ == 0) || rowNew_ || !log_ || !dbf_->writable() || !log_->alone() ||
      log_->behind())
    return false;
  int64_t now = steadyNanos();
  if (heldPassSince_ == 0 ? pagesHeld() || headerDirty_ : now - heldPassSince_ >= kHeldPass) return false;
  if (changed) {
    try {
      flush();
    } catch (...) {
      discardHeld();
      throw;
    }
  }
  if (heldPassSince_ == 0) {
    heldPassSince_ = now;
    if (heldFlag_) *heldFlag_ = true;  // the timer commits them if the program goes quiet
  }
  return true;
}

int64_t Table::commitHeldIfDue(int64_t now) {
  if (!holdsBack() || writeLocked_) return INT64_MAX;
  if (heldPassSince_ != 0) {
    if (now - heldPassSince_ < kHeldPass) return heldPassSince_ + kHeldPass;
  } else if (recCount_ != runSeen_ || runSeenAt_ == 0) {
    runSeen_ = recCount_;
    runSeenAt_ = now;
    return now + kQuietRun;
  } else if (now - runSeenAt_ < kQuietRun) {
    return runSeenAt_ + kQuietRun;
  }
  commitHeldAside();
  return INT64_MAX;
}

// Commits what is held back, the current row's changes, which are not its
// to commit until the row is left, set aside meanwhile and put back after.
void Table::commitHeldAside() {
  runSeenAt_ = 0;
  if (state_ != State::Row || (!rowChanged_ && !rowNew_)) {
    commitWork(false, [] {});
    return;
  }
  ensureRow();
  bool isNew = rowNew_, unread = rowUnread_;
  uint32_t recno = recno_;
  std::string row = row_, orig = orig_;
  auto memos = std::move(pendingMemo_);
  pendingMemo_.clear();
  if (isNew) {
    // The appended row goes back to not being there.
    --recCount_;
    blankRow();
    state_ = State::None;
  } else {
    row_ = orig_;
    rowChanged_ = false;
  }
  commitWork(false, [] {});
  if (isNew) {
    ++recCount_;
    recno_ = recCount_;
    state_ = State::Row;
    rowNew_ = true;
    headerDirty_ = true;
  } else {
    // (Read again only when commits of other handles were taken in.)
    if (state_ != State::Row || recno_ != recno || (!rowLoaded_ && (ensureRow(), orig_ != orig))) {
      state_ = State::None;
      blankRow();
      fail(r4changed, dataPath_ + ": record " + std::to_string(recno) +
                          " was changed by another program meanwhile; this change was not written");
    }
    rowChanged_ = true;
  }
  rowLoaded_ = true;
  rowUnread_ = unread;
  row_ = std::move(row);
  orig_ = std::move(orig);
  pendingMemo_ = std::move(memos);
}

void Table::foldIfDue() {
  if (!log_ || !log_->foldDue() || pagesHeld() || headerDirty_ || (state_ == State::Row && (rowChanged_ || rowNew_)))
    return;
  absorb(log_->foldIn());
}

// One commit: under the write lock, on the state other handles committed,
// the held row and `work` are written to the log as one record.
template <class F>
int Table::commitWork(bool durable, F &&work) {
  bool rowHeld = state_ == State::Row && (rowChanged_ || rowNew_);
  if (!dbf_->writable() || !log_) {
    if (!rowHeld && !pagesHeld() && !headerDirty_) {
      work();
      if (!pagesHeld() && !headerDirty_) return r4success;
    }
    discardHeld();
    fail(r4write, dataPath_ + " is read-only");
  }
  std::string error;
  {
    FileLock lock(dbf_->fd(), LOCK_EX);
    if (!lock.held()) {
      discardHeld();
      fail(r4write, dataPath_ + ": cannot take the write lock: " + std::strerror(lock.error()));
    }
    struct Locked {
      bool &flag;
      explicit Locked(bool &f) : flag(f) { flag = true; }
      ~Locked() { flag = false; }
    } locked(writeLocked_);
    Log::Changes ch = log_->catchUp(true);
    if (log_->broken()) {
      discardHeld();
      fail(r4write, dataPath_ + ": its log could not be read; close and open the table again");
    }
    if (ch.lost && !ch.any) {
      discardHeld();
      fail(r4changed, lostAhead());
    }
    if (ch.any) {
      if (pagesHeld()) {
        // Changes made on a state that is gone cannot be put on the new one.
        discardHeld();
        absorb(ch);
        fail(r4changed, dataPath_ + " was changed by another program meanwhile; these changes were not written");
      }
      // Only the current row is held: it goes on the new state.
      bool isNew = rowNew_;
      ensureRow();
      std::string orig = orig_;
      try {
        absorb(ch);
      } catch (...) {
        discardHeld();
        throw;
      }
      if (isNew) {
        recCount_ = diskRecCount_ + 1;
        recno_ = recCount_;
        headerDirty_ = true;
      } else if (rowHeld) {
        std::string now;
        if (!readRecord(recno_, now) || now != orig) {
          uint32_t r = recno_;
          discardHeld();
          fail(r4changed, dataPath_ + ": record " + std::to_string(r) +
                           " was changed by another program meanwhile; this change was not written");
        }
      }
    }
    try {
      flush();
      applyPending();
      work();
      if (pagesHeld() || headerDirty_) {
        writeHeader();
        if (!log_->append(durable, error)) fail(r4write, error);
      } else if (durable && !log_->sync(error)) {
        fail(r4write, error);
      }
    } catch (...) {
      discardHeld();
      throw;
    }
    diskRecCount_ = recCount_;
    heldPassSince_ = 0;
    memosCommitted();
  }
  // While this is the table's only handle, the files take the commit soon
  // (other engines read them there); see Log::foldIn.
  absorb(log_->foldIn());
  if (log_->behind()) absorb(log_->catchUp(false));
  return r4success;
}

// ---------------------------------------------------------------------------
// Memos

uint32_t Table::memoBlockOf(std::string_view rec, size_t field) const {
  const FieldDef &f = fields_[field];
  std::string_view v = rec.substr(f.offset, f.len);
  if (f.len == 4) return GetLE32(reinterpret_cast<const unsigned char *>(v.data()));
  v = trim(v);
  uint64_t n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return 0xFFFFFFFFu;  // not a block number: damaged
    n = n * 10 + uint64_t(c - '0');
    if (n > 0xFFFFFFFEull) return 0xFFFFFFFFu;
  }
  return uint32_t(n);
}

void Table::setMemoBlock(std::string &rec, size_t field, uint32_t block) const {
  const FieldDef &f = fields_[field];
  if (f.len == 4) {
    PutLE32(reinterpret_cast<unsigned char *>(rec.data() + f.offset), block);
    return;
  }
  // The number right-aligned in blanks (the field is at most 10 wide).
  char digits[16];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, block);
  size_t n = block ? size_t(end - digits) : 0;
  char *at = rec.data() + f.offset;
  if (n > f.len) {
    std::memcpy(at, digits, f.len);
    return;
  }
  std::memset(at, ' ', f.len - n);
  std::memcpy(at + (f.len - n), digits, n);
}

bool Table::readMemoAt(uint32_t block, std::string &out, bool &ok) {
  out.clear();
  ok = true;
  if (block == 0) return true;
  uint64_t off = uint64_t(block) * memoBlockSize_;
  unsigned char h[8];
  if (block == 0xFFFFFFFFu || off < kMemoHeader || !fpt_ || !fpt_->read(off, h, 8)) return ok = false;
  uint32_t len = GetBE32(h + 4);
  if (len > fpt_->size() - off - 8) return ok = false;
  out.resize(len);
  if (len && !fpt_->read(off + 8, out.data(), len)) {
    out.clear();
    return ok = false;
  }
  return true;
}

// A changed memo never goes into the blocks of the one it replaces, nor
// into any a row in the files may still name: the fold-in writes the memo
// file before the data file, and a reader of the files sees the old row
// with its old memo until the new row is there. The old memo's blocks are
// taken again once the files hold the commit that let them go, or at once
// when no fold-in wrote a row naming them.
uint32_t Table::writeMemo(std::string_view bytes, uint32_t oldBlock) {
  uint64_t touched = log_ ? log_->commitsTouchingFiles() : 0, now = log_ ? log_->commitsMade() + 1 : 0;
  if (oldBlock != 0 && oldBlock != 0xFFFFFFFFu) {
    std::string old;
    bool ok;
    readMemoAt(oldBlock, old, ok);
    auto taken = memoTaken_.find(oldBlock);
    bool neverInFiles = taken != memoTaken_.end() && taken->second > touched;
    if (taken != memoTaken_.end()) memoTaken_.erase(taken);
    if (ok) memoLetGo_.push_back({oldBlock, uint32_t(memoBlocks(old.size())), neverInFiles ? 0 : now});
  }
  if (bytes.empty()) return 0;
  uint64_t need = memoBlocks(bytes.size());
  uint32_t block = takeFreeMemo(uint32_t(need));
  if (block == 0) {
    if (uint64_t(memoNext_) + need > 0xFFFFFFFFull) fail(r4memo, memoPath_ + ": memo file full");
    block = memoNext_;
    memoNext_ = uint32_t(memoNext_ + need);
    headerDirty_ = true;
  }
  if (log_) {
    // Kept small: a block forgotten here only waits for a fold-in.
    if (memoTaken_.size() >= kMemoTakenKept) memoTaken_.clear();
    memoTaken_[block] = now;
  }
  unsigned char h[8];
  PutBE32(h, plainText(bytes) ? 1 : 0);
  PutBE32(h + 4, uint32_t(bytes.size()));
  uint64_t off = uint64_t(block) * memoBlockSize_;
  fpt_->write(off, h, 8);
  fpt_->write(off + 8, bytes.data(), bytes.size());
  // The file ends on a block boundary, and never right after a memo's last
  // byte: one common reader takes a memo that fills its last block up to
  // the end of the file for an empty one, so such a memo gets a spare block.
  uint64_t end = off + need * memoBlockSize_;
  if (end >= fpt_->size() && (8 + uint64_t(bytes.size())) % memoBlockSize_ == 0) {
    end += memoBlockSize_;
    if (end / memoBlockSize_ > 0xFFFFFFFFull) fail(r4memo, memoPath_ + ": memo file full");
    if (end / memoBlockSize_ > memoNext_) {
      memoNext_ = uint32_t(end / memoBlockSize_);
      headerDirty_ = true;
    }
  }
  if (fpt_->size() < end) fpt_->truncate(end);
  return block;
}

// Blocks free to take: the smallest run that holds `blocks` (the rest of
// it stays free). 0 when none does.
uint32_t Table::takeFreeMemo(uint32_t blocks) {
  if (log_ && memoTakenPruned_ != log_->commitsTouchingFiles()) {
    // Blocks a fold-in may have written rows naming: as any others now.
    memoTakenPruned_ = log_->commitsTouchingFiles();
    std::erase_if(memoTaken_, [&](const auto &t) { return t.second <= memoTakenPruned_; });
  }
  if (!memoWaiting_.empty() && log_) {
    // The files hold the commits up to this count: the rows there name
    // the blocks those commits let go no more.
    uint64_t inFiles = log_->commitsInFiles();
    size_t kept = 0;
    for (const MemoRun &r : memoWaiting_) {
      if (r.commit <= inFiles)
        freeMemo(r.block, r.blocks);
      else
        memoWaiting_[kept++] = r;
    }
    memoWaiting_.resize(kept);
  }
  auto it = memoFreeBySize_.lower_bound({blocks, 0});
  if (it == memoFreeBySize_.end()) return 0;
  auto [have, block] = *it;
  memoFreeBySize_.erase(it);
  memoFree_.erase(block);
  if (have > blocks) {
    memoFree_[block + blocks] = have - blocks;
    memoFreeBySize_.insert({have - blocks, block + blocks});
  }
  return block;
}

// A run joins the free ones, one with its neighbours.
void Table::freeMemo(uint32_t block, uint32_t blocks) {
  if (blocks == 0 || uint64_t(block) + blocks > memoNext_) return;
  auto next = memoFree_.lower_bound(block);
  if (next != memoFree_.begin()) {
    auto prev = std::prev(next);
    if (uint64_t(prev->first) + prev->second > block) return;  // overlaps: not freed twice
    if (prev->first + prev->second == block) {
      memoFreeBySize_.erase({prev->second, prev->first});
      block = prev->first;
      blocks += prev->second;
      memoFree_.erase(prev);
    }
  }
  if (next != memoFree_.end()) {
    if (uint64_t(block) + blocks > next->first) return;
    if (block + blocks == next->first) {
      memoFreeBySize_.erase({next->second, next->first});
      blocks += next->second;
      memoFree_.erase(next);
    }
  }
  memoFree_[block] = blocks;
  memoFreeBySize_.insert({blocks, block});
}

// After a commit: the blocks its changed memos let go wait for the files
// to hold it, or are free now when no row in the files ever named them (a
// memo changed again and again between two fold-ins takes the same two
// runs of blocks in turn).
void Table::memosCommitted() {
  for (MemoRun &r : memoLetGo_) {
    if (r.commit == 0) {
      freeMemo(r.block, r.blocks);
    } else if (memoWaiting_.size() < kMemoWaitingKept) {  // (past that, left unused)
      r.commit = log_->commitsMade();
      memoWaiting_.push_back(r);
    }
  }
  memoLetGo_.clear();
}

// Another handle's commits may have moved memos anywhere: the blocks this
// one let go are left as they are.
void Table::forgetFreeMemos() {
  memoLetGo_.clear();
  memoWaiting_.clear();
  memoTaken_.clear();
  memoFree_.clear();
  memoFreeBySize_.clear();
}

bool Table::memo(size_t field, std::string &out) {
  for (const auto &[f, bytes] : pendingMemo_)
    if (f == field) {
      out = bytes;
      return true;
    }
  bool ok;
  out.clear();
  if (state_ != State::Row) return true;
  ensureRow();
  readMemoAt(memoBlockOf(row_, field), out, ok);
  return ok;
}

int Table::assignMemo(size_t field, std::string_view bytes) {
  if (state_ != State::Row) return r4entry;
  if (!isMemo(fields_[field].type)) return assignText(field, bytes);
  for (auto &[f, b] : pendingMemo_)
    if (f == field) {
      b = bytes;
      rowChanged_ = true;
      return r4success;
    }
  pendingMemo_.emplace_back(field, std::string(bytes));
  rowChanged_ = true;
  return r4success;
}

// ---------------------------------------------------------------------------
// Fields

std::string_view Table::raw(size_t field) const {
  const FieldDef &f = fields_[field];
  ensureRow();
  return std::string_view(row_).substr(f.offset, f.len);
}

void Table::assignRaw(size_t field, std::string_view bytes) {
  const FieldDef &f = fields_[field];
  std::string v(bytes.substr(0, f.len));
  v.resize(f.len, ' ');
  ensureRow();
  row_.replace(f.offset, f.len, v);
  rowChanged_ = true;
}

int Table::assignText(size_t field, std::string_view text) {
  if (state_ != State::Row) return r4entry;
  const FieldDef &f = fields_[field];
  if (isMemo(f.type)) return assignMemo(field, text);
  if (isNumeric(f.type)) {
    std::string_view t = trim(text);
    if (t.size() > f.len) return assignNumber(field, parseNumber(t), false);
    std::string v(f.len - t.size(), ' ');
    v.append(t);
    assignRaw(field, v);
    return r4success;
  }
  assignRaw(field, text);
  return r4success;
}

int Table::assignNumber(size_t field, double x, bool integral) {
  if (state_ != State::Row) return r4entry;
  const FieldDef &f = fields_[field];
  if (isMemo(f.type)) return r4field;
  if (f.type == 'D') {
    assignRaw(field, dateOfJulian(int64_t(x)));
    return r4success;
  }
  int dec = isNumeric(f.type) ? f.dec : 0;
  std::string v = std::isfinite(x) ? formatNumber(integral ? std::trunc(x) : x, dec, f.len) : std::string();
  if (v.empty()) v.assign(f.len, '*');  // does not fit
  assignRaw(field, v);
  return r4success;
}

double Table::number(size_t field) const {
  const FieldDef &f = fields_[field];
  if (isMemo(f.type)) return 0;
  if (f.type == 'D') return double(julianDay(raw(field)));
  return parseNumber(raw(field));
}

// ---------------------------------------------------------------------------
// Positioning

void Table::select(int tag) {
  if (tag >= int(tags_.size())) tag = -1;
  if (tag != tag_) posValid_ = false;
  tag_ = tag;
}

// A position found becomes the current one by trading places with it: the
// caller's is left with the old one (its leaf let go), so neither the key
// nor the leaf is copied, and a position the caller keeps reuses the buffer.
int Table::positionFromTag(bool found, CdxPosition &pos) {
  if (!found) {
    state_ = State::Eof;
    recno_ = recCount_ + 1;
    blankRow();
    return r4eof;
  }
  if (pos.recno < 1 || pos.recno > recCount_)
    fail(r4badIndex, indexPath_ + ": tag " + tags_[size_t(tag_)].def.name + " names record " +
                        std::to_string(pos.recno) + " past the end of the table");
  load(pos.recno);
  if (&pos != &pos_) {
    std::swap(pos_, pos);
    if (pos.leaf) pos.leaf.reset();
  }
  posValid_ = true;
  return r4success;
}

int Table::top() {
  settle();
  flushForTag();
  if (tag_ < 0) {
    if (recCount_ == 0) return positionFromTag(false, pos_);
    load(1);
    return r4success;
  }
  CdxPosition p;
  return positionFromTag(nav([&] { return cdx_->first(tags_[size_t(tag_)].index, p); }), p);
}

int Table::bottom() {
  settle();
  flushForTag();
  if (tag_ < 0) {
    if (recCount_ == 0) return positionFromTag(false, pos_);
    load(recCount_);
    return r4success;
  }
  CdxPosition p;
  return positionFromTag(nav([&] { return cdx_->last(tags_[size_t(tag_)].index, p); }), p);
}

int Table::go(uint32_t recno) {
  settle();
  if (recno < 1 || recno > recCount_) {
    positionFromTag(false, pos_);
    return r4eof;
  }
  load(recno);
  return r4success;
}

int Table::skip(int32_t n) {
  // The step of a pass over rows left as they were read.
  if (n == 1 && tag_ >= 0 && state_ == State::Row && posValid_ && !rowChanged_ && !rowNew_ && pendingFrom_ == 0 &&
      !(log_ && log_->behind()))
    return stepForward();
  if (!holdLeftRow()) settle();
  int rc = step(n);
  // The step that ends the pass commits what it held.
  if (rc != r4success && heldPassSince_ != 0) settle();
  return rc;
}

int Table::step(int32_t n) {
  if (tag_ < 0) {
    int64_t cur = state_ == State::Row ? recno_ : (state_ == State::Eof ? int64_t(recCount_) + 1 : 0);
    if (state_ == State::None || state_ == State::Bof) cur = n >= 0 ? 0 : 1;
    int64_t to = cur + n;
    if (n == 0 && state_ != State::Row) return r4eof;
    if (to < 1) {
      if (recCount_ == 0) return positionFromTag(false, pos_);
      load(1);
      state_ = State::Row;
      return r4bof;
    }
    if (to > int64_t(recCount_)) return positionFromTag(false, pos_);
    load(uint32_t(to));
    return r4success;
  }
  if (pendingFrom_ != 0) applyPending();
  return stepTag(n);
}

// One step forward in the selected tag from the entry the row was reached
// by, in place; the row's bytes are read only when a field is.
int Table::stepForward() {
  if (!nav([&] { return cdx_->next(tags_[size_t(tag_)].index, pos_); })) return positionFromTag(false, pos_);
  if (pos_.recno < 1 || pos_.recno > recCount_) return positionFromTag(true, pos_);  // fails: names the record
  rowLoaded_ = rowChanged_ = rowNew_ = false;
  if (!pendingMemo_.empty()) pendingMemo_.clear();
  recno_ = pos_.recno;
  state_ = State::Row;
  stepped_ = true;
  return r4success;
}

// Walks the tag from its start to the entry of `recno`.
bool Table::findInTag(size_t tag, uint32_t recno, CdxPosition &p) {
  if (!nav([&] { return cdx_->first(tag, p); })) return false;
  while (p.recno != recno)
    if (!nav([&] { return cdx_->next(tag, p); })) return false;
  return true;
}

int Table::stepTag(int32_t n) {
  size_t tag = tags_[size_t(tag_)].index;
  bool forwardOne = n == 1 && state_ == State::Row;
  if (forwardOne && posValid_) return stepForward();
  CdxPosition p;
  if (state_ == State::Row) {
    if (posValid_) {
      p = pos_;
    } else if (tags_[size_t(tag_)].unknown) {
      // This tag's keys cannot be made from the row: find the row by its
      // number. A row the tag leaves out steps from the tag's edge.
      if (!findInTag(tag, recno_, p)) {
        if (n == 0) {
          load(recno_);
          return r4success;
        }
        bool forward = n > 0;
        if (!nav([&] { return forward ? cdx_->first(tag, p) : cdx_->last(tag, p); })) return positionFromTag(false, p);
        n += forward ? -1 : 1;
      }
    } else {
      ensureRow();
      p.key = keyOf(tags_[size_t(tag_)], row_);
      p.recno = recno_;
    }
  } else if (state_ == State::Eof && n < 0) {
    if (!nav([&] { return cdx_->last(tag, p); })) return positionFromTag(false, p);
    ++n;
  } else if (n > 0 && state_ != State::Eof) {
    if (!nav([&] { return cdx_->first(tag, p); })) return positionFromTag(false, p);
    --n;
  } else {
    return n == 0 ? r4eof : (n > 0 ? r4eof : top() == r4success ? r4bof : r4eof);
  }
  if (n == 0 && state_ == State::Row && !posValid_) {
    // Re-read the row where it stands.
    load(recno_);
    return r4success;
  }
  for (; n > 0; --n)
    if (!nav([&] { return cdx_->next(tag, p); })) return positionFromTag(false, p);
  for (; n < 0; ++n) {
    if (!nav([&] { return cdx_->prev(tag, p); })) {
      int rc = top();
      return rc == r4success ? r4bof : rc;
    }
  }
  int rc = positionFromTag(true, p);
  stepped_ = forwardOne;
  return rc;
}

int Table::seekRaw(const std::string &key) {
  // Found in a position of the table's own: its key buffer and the current
  // one's serve the next seeks.
  CdxPosition &p = seekPos_;
  int rc = positionFromTag(nav([&] { return cdx_->seek(tags_[size_t(tag_)].index, key, p); }), p);
  if (rc != r4success) return rc;
  return pos_.key == key ? r4success : r4after;
}

int Table::seekKey(std::string_view text) {
  settle();
  flushForTag();
  if (tag_ < 0) return r4param;
  const Key &k = tags_[size_t(tag_)];
  if (k.numeric) return seekRaw(numericKey(parseNumber(text)));
  if (k.date) return seekRaw(numericKey(double(julianDay(trim(text)))));
  std::string &key = seekKey_;
  size_t n = std::min<size_t>(text.size(), k.def.keyLength);
  key.resize(k.def.keyLength);
  std::memcpy(key.data(), text.data(), n);
  std::memset(key.data() + n, ' ', k.def.keyLength - n);
  return seekRaw(key);
}

int Table::seekNumber(double x) {
  settle();
  flushForTag();
  if (tag_ < 0) return r4param;
  const Key &k = tags_[size_t(tag_)];
  if (k.numeric || k.date) return seekRaw(numericKey(x));
  char buf[64];
  auto end = std::to_chars(buf, buf + sizeof buf, std::isfinite(x) ? x : 0.0, std::chars_format::general, 15).ptr;
  std::string key(buf, end);
  key.resize(k.def.keyLength, ' ');
  return seekRaw(key);
}

// ---------------------------------------------------------------------------
// Writing whole rows

int Table::appendBlank() {
  // A run of appends by the only handle of the table is held back and
  // committed as one when it ends (the next other operation, unlock or
  // close): nobody else can see the difference, and the tags are built in
  // one go. Any other row left is committed now.
  if (state_ == State::Row && rowNew_ && log_ && log_->alone()) {
    flush();
    if (heldFlag_) *heldFlag_ = true;  // the timer commits the run if the program goes quiet
  } else {
    settle();
  }
  if (!dbf_->writable() || !log_) fail(r4write, dataPath_ + " is read-only");
  if (uint64_t(recCount_) + 1 > 0xFFFFFFFEull) fail(r4write, dataPath_ + ": table full");
  ++recCount_;
  blankRow();
  recno_ = recCount_;
  state_ = State::Row;
  rowNew_ = true;
  headerDirty_ = true;
  return r4success;
}

int Table::markDeleted() {
  if (state_ != State::Row) return r4entry;
  ensureRow();
  if (row_[0] != '*') {
    row_[0] = '*';
    rowChanged_ = true;
  }
  return r4success;
}

namespace {

// One tag's entries for a bulk build, sorted in bounded memory: entries
// (key bytes, then the record number big-endian, so that byte order is
// entry order) gather in a buffer; a full buffer is sorted and written to a
// temporary file as a run, and the runs are merged at the end.
class EntrySorter : public CdxEntrySource {
 public:
  EntrySorter(size_t keyLength, size_t memory) : width_(keyLength + 4), limit_(std::max(memory, 64 * width_)) {}
  ~EntrySorter() override {
    if (file_) std::fclose(file_);
  }
  EntrySorter(const EntrySorter &) = delete;
  EntrySorter &operator=(const EntrySorter &) = delete;

  void add(std::string_view key, uint32_t recno) {
    buf_.append(key);
    unsigned char r[4];
    PutBE32(r, recno);
    buf_.append(reinterpret_cast<char *>(r), 4);
    if (buf_.size() + width_ > limit_) writeRun();
  }

  // Done adding: the entries can be read in order.
  void finish() {
    if (!runs_.empty() && !buf_.empty()) writeRun();
    if (runs_.empty()) {
      sortBuffer();
      return;
    }
    buf_.clear();
    buf_.shrink_to_fit();
    order_.clear();
    order_.shrink_to_fit();
    size_t each = std::max<size_t>(limit_ / runs_.size() / width_, 16) * width_;
    for (Run &r : runs_) {
      r.buf.resize(each);
      refill(r);
    }
    for (size_t i = 0; i < runs_.size(); ++i)
      if (r(i).at < r(i).have) heap_.push_back(i);
    std::make_heap(heap_.begin(), heap_.end(), greater());
  }

  bool next(std::string_view &key, uint32_t &recno) override {
    const char *e = nullptr;
    if (runs_.empty()) {
      if (pos_ == order_.size()) return false;
      e = buf_.data() + size_t(order_[pos_++]) * width_;
    } else {
      if (heap_.empty()) return false;
      std::pop_heap(heap_.begin(), heap_.end(), greater());
      Run &run = r(heap_.back());
      current_.assign(run.buf.data() + run.at, width_);
      run.at += width_;
      if (run.at == run.have) refill(run);
      if (run.at < run.have)
        std::push_heap(heap_.begin(), heap_.end(), greater());
      else
        heap_.pop_back();
      e = current_.data();
    }
    key = std::string_view(e, width_ - 4);
    recno = GetBE32(reinterpret_cast<const unsigned char *>(e + width_ - 4));
    return true;
  }

 private:
  struct Run {
    uint64_t start = 0, left = 0;  // bytes of the run still in the file
    std::string buf;
    size_t at = 0, have = 0;
  };
  Run &r(size_t i) { return runs_[i]; }
  const char *head(size_t i) const { return runs_[i].buf.data() + runs_[i].at; }
  struct Greater {
    const EntrySorter *s;
    bool operator()(size_t a, size_t b) const { return std::memcmp(s->head(a), s->head(b), s->width_) > 0; }
  };
  Greater greater() const { return Greater{this}; }

  // The entries sort by their first 8 bytes taken as one number, held beside
  // each entry's place, and by their other bytes only on a tie: most
  // comparisons then touch neither the entries nor memcmp.
  void sortBuffer() {
    size_t n = buf_.size() / width_;
    const char *b = buf_.data();
    size_t w = width_, headLen = std::min<size_t>(8, w);
    struct Slot {
      uint64_t head;
      uint32_t at;
    };
    std::vector<Slot> slots(n);
    for (size_t i = 0; i < n; ++i) {
      const auto *e = reinterpret_cast<const unsigned char *>(b + i * w);
      uint64_t head = 0;
      if (headLen == 8) {
        head = kestrel::fileio::GetBE64(e);
      } else {
        for (size_t j = 0; j < headLen; ++j) head = head << 8 | e[j];
        head <<= 8 * (8 - headLen);
      }
      slots[i] = {head, uint32_t(i)};
    }
    std::sort(slots.begin(), slots.end(), [b, w, headLen](const Slot &x, const Slot &y) {
      if (x.head != y.head) return x.head < y.head;
      return std::memcmp(b + size_t(x.at) * w + headLen, b + size_t(y.at) * w + headLen, w - headLen) < 0;
    });
    order_.resize(n);
    for (size_t i = 0; i < n; ++i) order_[i] = slots[i].at;
    pos_ = 0;
  }

  void writeRun() {
    if (!file_) file_ = std::tmpfile();
    if (!file_) fail(r4write, std::string("cannot make a temporary file to sort index entries: ") + std::strerror(errno));
    sortBuffer();
    Run run;
    run.start = end_;
    std::string out;
    out.reserve(std::min(buf_.size(), size_t(1) << 20));
    for (size_t j = 0; j < order_.size(); ++j) {
      out.append(buf_.data() + size_t(order_[j]) * width_, width_);
      if (out.size() >= (size_t(1) << 20) || j + 1 == order_.size()) {
        if (!kestrel::fileio::PwriteAll(fileno(file_), out.data(), out.size(), end_))
          fail(r4write, std::string("cannot write a temporary file to sort index entries: ") + std::strerror(errno));
        end_ += out.size();
        out.clear();
      }
    }
    run.left = end_ - run.start;
    runs_.push_back(std::move(run));
    buf_.clear();
  }

  void refill(Run &run) {
    size_t n = size_t(std::min<uint64_t>(run.left, run.buf.size()));
    run.at = 0;
    run.have = n;
    if (n && !kestrel::fileio::PreadAll(fileno(file_), run.buf.data(), n, run.start))
      fail(r4write, std::string("cannot read a temporary file to sort index entries: ") + std::strerror(errno));
    run.start += n;
    run.left -= n;
  }

  size_t width_, limit_;
  std::string buf_, current_;
  std::vector<uint32_t> order_;
  size_t pos_ = 0;
  std::FILE *file_ = nullptr;
  uint64_t end_ = 0;
  std::vector<Run> runs_;
  std::vector<size_t> heap_;
};

// The index file as it stood before a pack, copied aside: its tags give
// their entries in order while the index is written anew. One of up to
// `inMemory` bytes is copied into memory; a larger one to a temporary file,
// read through a window of it held in memory.
class IndexCopy : public BlockFile {
 public:
  // False (and `error` set) when the copy cannot be made.
  bool copyFrom(BlockFile &from, uint64_t inMemory, std::string &error) {
    size_ = from.size();
    if (size_ <= inMemory) {
      // A small index is held in memory, read in place.
      memory_.reset(new char[size_ ? size_ : 1]);
      if (!from.read(0, memory_.get(), size_)) {
        error = "cannot read the index to copy it aside";
        return false;
      }
      return true;
    }
    file_ = std::tmpfile();
    if (!file_) {
      error = std::string("cannot make a temporary file: ") + std::strerror(errno);
      return false;
    }
    std::unique_ptr<char[]> chunk(new char[kChunk]);
    for (uint64_t at = 0; at < size_; at += kChunk) {
      size_t n = size_t(std::min<uint64_t>(kChunk, size_ - at));
      if (!from.read(at, chunk.get(), n) || !kestrel::fileio::PwriteAll(fileno(file_), chunk.get(), n, at)) {
        error = std::string("cannot copy the index aside: ") + std::strerror(errno);
        return false;
      }
    }
    return true;
  }
  ~IndexCopy() override {
    if (file_) std::fclose(file_);
  }

  uint64_t size() const override { return size_; }
  bool read(uint64_t offset, void *out, size_t len) override {
    const void *p = view(offset, len);
    if (!p) return false;
    std::memcpy(out, p, len);
    return true;
  }
  const void *view(uint64_t offset, size_t len) override {
    if (offset > size_ || len > size_ - offset) return nullptr;
    if (memory_) return memory_.get() + offset;
    if (offset < at_ || offset + len > at_ + have_) {
      size_t want = std::max(len, kWindow);
      if (window_.size() < want) window_.resize(want);
      at_ = offset;
      have_ = size_t(std::min<uint64_t>(want, size_ - offset));
      if (!kestrel::fileio::PreadAll(fileno(file_), window_.data(), have_, at_)) {
        have_ = 0;
        return nullptr;
      }
    }
    return window_.data() + (offset - at_);
  }
  // The copy is only read.
  void write(uint64_t, const void *, size_t) override { throw std::logic_error("the index copy is read-only"); }
  void truncate(uint64_t) override { throw std::logic_error("the index copy is read-only"); }

 private:
  static constexpr size_t kWindow = size_t(64) << 10;
  static constexpr size_t kChunk = size_t(1) << 20;
  std::FILE *file_ = nullptr;
  std::unique_ptr<char[]> memory_;
  uint64_t size_ = 0, at_ = 0;
  size_t have_ = 0;
  std::vector<char> window_;
};

// An order-free digest of a tag's entries: equal digests (and counts) of the
// entries made from the rows and of the entries carried over from the old
// index say the two hold the same entries.
struct EntryDigest {
  uint64_t sum = 0, count = 0;
  void add(std::string_view key, uint32_t recno) {
    uint64_t h = 0x9E3779B97F4A7C15ull ^ key.size();
    size_t i = 0;
    for (; i + 8 <= key.size(); i += 8) h = mix(h ^ kestrel::fileio::GetLE64(key.data() + i));
    uint64_t tail = 0;
    std::memcpy(&tail, key.data() + i, key.size() - i);
    h = mix(mix(h ^ tail) ^ recno);
    sum += h;
    ++count;
  }
  bool operator==(const EntryDigest &) const = default;

 private:
  static uint64_t mix(uint64_t x) {
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBull;
    return x ^ (x >> 31);
  }
};

}  // namespace

// What a pack did to the rows: which went (a bit per old record number) and
// how the rows that stay are numbered now, and the digest of each tag's
// entries as made from those rows.
struct PackedRows {
  uint32_t before = 0;  // rows before the pack
  std::vector<uint64_t> gone;
  std::vector<uint32_t> goneBefore;  // rows gone before each word of `gone`
  std::vector<EntryDigest> digests;  // by tags_ position

  explicit PackedRows(uint32_t rows) : before(rows), gone((size_t(rows) + 64) / 64), goneBefore(gone.size()) {}
  void remove(uint32_t r) { gone[r / 64] |= uint64_t(1) << (r % 64); }
  void count() {
    uint32_t n = 0;
    for (size_t w = 0; w < gone.size(); ++w) {
      goneBefore[w] = n;
      n += uint32_t(std::popcount(gone[w]));
    }
  }
  bool removed(uint32_t r) const { return gone[r / 64] >> (r % 64) & 1; }
  uint32_t now(uint32_t r) const {
    uint64_t below = gone[r / 64] & ((uint64_t(1) << (r % 64)) - 1);
    return r - goneBefore[r / 64] - uint32_t(std::popcount(below));
  }
};

namespace {

// A tag's entries carried over from the index before a pack: entries of rows
// that went are left out, the others renumbered as the rows now are (which
// keeps their order). Anything the old tag holds that cannot be right (damage,
// a record number past the rows, entries out of order) ends the entries and
// marks the tag for a build from the rows.
class CarriedEntries : public CdxEntrySource {
 public:
  CarriedEntries(CdxIndex &old, size_t tag, bool unique, const PackedRows &rows)
      : old_(old), tag_(tag), unique_(unique), rows_(rows) {}
  bool next(std::string_view &key, uint32_t &recno) override {
    if (failed_) return false;
    for (;;) {
      bool ok = started_ ? old_.next(tag_, pos_) : old_.first(tag_, pos_);
      started_ = true;
      if (!ok) {
        failed_ = old_.status() != CdxStatus::End;
        return false;
      }
      if (pos_.recno == 0 || pos_.recno > rows_.before) return fail();
      if (!rows_.removed(pos_.recno)) break;
    }
    uint32_t r = rows_.now(pos_.recno);
    if (digest_.count) {
      int c = pos_.key.compare(last_);
      if (c < 0 || (c == 0 && (unique_ || r <= lastRec_))) return fail();
    }
    last_ = pos_.key;
    lastRec_ = r;
    digest_.add(pos_.key, r);
    key = pos_.key;
    recno = r;
    return true;
  }
  bool failed() const { return failed_; }
  const EntryDigest &digest() const { return digest_; }

 private:
  bool fail() {
    failed_ = true;
    return false;
  }
  CdxIndex &old_;
  size_t tag_;
  bool unique_;
  const PackedRows &rows_;
  CdxPosition pos_;
  bool started_ = false, failed_ = false;
  std::string last_;
  uint32_t lastRec_ = 0;
  EntryDigest digest_;
};

}  // namespace

// Builds a tag of the new index from the same tag of the old one after a
// pack; false when the old tag's entries are not the rows' (the tag is then
// built from the rows).
bool Table::carryOver(CdxIndex &old, size_t tag, const PackedRows &packed) {
  const Key &k = tags_[tag];
  CarriedEntries entries(old, k.index, k.def.unique, packed);
  if (!cdx_->rebuild(k.index, entries)) indexFailed();
  return !entries.failed() && entries.digest() == packed.digests[tag];
}

// Builds every tag again, sorting their entries from the rows in memory
// bounded by the cache budget; after a pack (`packed`), a tag whose old
// entries are the rows' is built from them instead, in their order, with no
// sort. The index file is written anew, as compact as a fresh build, unless
// its tags are of a kind this engine does not create (then each tree is
// rebuilt in place).
void Table::rebuildAll(const PackedRows *packed) {
  pendingFrom_ = 0;
  if (!cdx_) return;
  refuseUnknownTags();
  std::unique_ptr<IndexCopy> oldFile;
  std::unique_ptr<CdxIndex> old;
  if (packed) {
    std::string ignored;
    oldFile = std::make_unique<IndexCopy>();
    // In memory when it fits a quarter of the cache budget (as much as the
    // sorts of a build from rows take together).
    if (oldFile->copyFrom(*cdxFile_, budget_->limit() / 4, ignored))
      old = CdxIndex::open(*oldFile, ignored, budget_.get());
    if (old && old->tagCount() == cdx_->tagCount()) {
      for (const Key &k : tags_) old->setNumeric(k.index, k.def.numeric);
    } else {
      old.reset();
    }
  }
  std::vector<CdxTagDef> defs;
  for (size_t i = 0; i < cdx_->tagCount(); ++i) defs.push_back(cdx_->tag(i));
  bool inOrder = defs.size() == tags_.size();
  for (size_t i = 0; inOrder && i < tags_.size(); ++i) inOrder = tags_[i].index == i;
  std::string error;
  uint64_t before = cdxFile_->size();
  std::unique_ptr<CdxIndex> fresh = inOrder ? CdxIndex::create(*cdxFile_, defs, error, budget_.get()) : nullptr;
  if (fresh)
    cdx_ = std::move(fresh);
  else if (cdxFile_->size() != before)
    fail(r4badIndex, indexPath_ + ": cannot be written anew: " + error);
  std::vector<size_t> fromRows;
  for (size_t i = 0; i < tags_.size(); ++i)
    if (!old || !carryOver(*old, i, *packed)) fromRows.push_back(i);
  old.reset();
  oldFile.reset();
  if (fromRows.empty()) return;

  std::vector<std::unique_ptr<EntrySorter>> sorters;
  size_t memory = budget_->limit() / 4 / std::max<size_t>(fromRows.size(), 1);
  for (size_t i : fromRows) sorters.push_back(std::make_unique<EntrySorter>(tags_[i].def.keyLength, memory));
  std::string rows, key;
  for (uint32_t first = 1; first <= recCount_;) {
    uint32_t count = readRows(first, rows);
    for (uint32_t i = 0; i < count; ++i) {
      std::string_view rec(rows.data() + size_t(i) * recLen_, recLen_);
      for (size_t j = 0; j < fromRows.size(); ++j)
        if (inTag(tags_[fromRows[j]], rec)) sorters[j]->add(keyIn(tags_[fromRows[j]], rec, key), first + i);
    }
    first += count;
  }
  for (size_t j = 0; j < fromRows.size(); ++j) {
    sorters[j]->finish();
    if (!cdx_->rebuild(tags_[fromRows[j]].index, *sorters[j])) indexFailed();
    sorters[j].reset();
  }
}

int Table::pack() {
  settle();
  dropAhead();
  return commitWork(true, [&] {
  uint32_t kept = 0;
  // The entries each tag should hold afterwards, to tell whether the old
  // index's can be carried over.
  PackedRows packed(recCount_);
  if (cdx_) packed.digests.resize(tags_.size());
  // Rows are read and written a run at a time (the rows that move go to
  // places already read).
  std::string rows, moved, key;
  for (uint32_t first = 1; first <= recCount_;) {
    uint32_t count = readRows(first, rows);
    uint32_t movedTo = kept + 1;
    for (uint32_t j = 0; j < count; ++j) {
      std::string_view rec(rows.data() + size_t(j) * recLen_, recLen_);
      uint32_t r = first + j;
      if (rec[0] == '*') {
        packed.remove(r);
        continue;
      }
      ++kept;
      if (kept != r) {
        if (moved.empty()) movedTo = kept;
        moved.append(rec);
      }
      for (size_t i = 0; i < packed.digests.size(); ++i)
        if (!tags_[i].unknown && inTag(tags_[i], rec)) packed.digests[i].add(keyIn(tags_[i], rec, key), kept);
    }
    if (!moved.empty()) dbf_->write(headerLen_ + uint64_t(movedTo - 1) * recLen_, moved.data(), moved.size());
    moved.clear();
    first += count;
  }
  if (kept != recCount_) {
    recCount_ = kept;
    headerDirty_ = true;
    dbf_->truncate(headerLen_ + uint64_t(kept) * recLen_);
    packed.count();
    rebuildAll(&packed);
  }
  state_ = State::None;
  blankRow();
  });
}

int Table::zap(uint32_t first, uint32_t last) {
  settle();
  dropAhead();
  return commitWork(true, [&] {
  if (first < 1) first = 1;
  if (last > recCount_) last = recCount_;
  if (first <= last) {
    std::string rec;
    uint32_t gone = last - first + 1;
    for (uint32_t r = last + 1; r <= recCount_; ++r) {
      if (!readRecord(r, rec)) fail(r4badFile, dataPath_ + ": cannot read record " + std::to_string(r));
      dbf_->write(headerLen_ + uint64_t(r - gone - 1) * recLen_, rec.data(), recLen_);
    }
    recCount_ -= gone;
    headerDirty_ = true;
    dbf_->truncate(headerLen_ + uint64_t(recCount_) * recLen_);
    rebuildAll();
  }
  state_ = State::None;
  blankRow();
  });
}

int Table::memoCompress() {
  settle();
  if (!fpt_) return r4success;
  dropAhead();
  return commitWork(true, [&] {
  forgetFreeMemos();  // every memo moves
  // Read every memo first: a damaged one stops the work before anything changes.
  std::string out(kMemoHeader, '\0');
  uint32_t next = kMemoHeader / memoBlockSize_ + (kMemoHeader % memoBlockSize_ ? 1 : 0);
  out.resize(uint64_t(next) * memoBlockSize_, '\0');
  std::vector<std::pair<uint32_t, std::string>> rows;  // changed records
  std::string rec, updated, bytes;
  uint64_t lastEnd = 0;  // where the last memo's bytes end
  std::string run;
  for (uint32_t first = 1; first <= recCount_;) {
    uint32_t count = readRows(first, run);
    for (uint32_t r = first; r < first + count; ++r) {
      rec.assign(run, size_t(r - first) * recLen_, recLen_);
      updated.assign(rec);
      for (size_t f = 0; f < fields_.size(); ++f) {
        if (!isMemo(fields_[f].type)) continue;
        uint32_t block = memoBlockOf(rec, f);
        bool ok;
        readMemoAt(block, bytes, ok);
        if (!ok) fail(r4memo, memoPath_ + ": damaged memo in record " + std::to_string(r));
        uint32_t type = 1;
        if (block) {
          unsigned char h[4];
          fpt_->read(uint64_t(block) * memoBlockSize_, h, 4);
          type = GetBE32(h);
        }
        uint32_t at = 0;
        if (!bytes.empty()) {
          at = next;
          unsigned char h[8];
          PutBE32(h, type);
          PutBE32(h + 4, uint32_t(bytes.size()));
          out.append(reinterpret_cast<char *>(h), 8);
          out.append(bytes);
          lastEnd = out.size();
          uint64_t need = (8 + uint64_t(bytes.size()) + memoBlockSize_ - 1) / memoBlockSize_;
          next = uint32_t(next + need);
          out.resize(uint64_t(next) * memoBlockSize_, '\0');
        }
        setMemoBlock(updated, f, at);
      }
      if (updated != rec) rows.emplace_back(r, updated);
    }
    first += count;
  }
  // As writeMemo: the file does not end right after the last memo's bytes.
  if (lastEnd == out.size()) out.resize(uint64_t(++next) * memoBlockSize_, '\0');
  unsigned char h[8] = {};
  PutBE32(h, next);
  PutBE16(h + 6, uint16_t(memoBlockSize_));
  std::memcpy(out.data(), h, 8);
  fpt_->truncate(0);
  fpt_->write(0, out.data(), out.size());
  memoNext_ = next;
  for (const auto &[r, bytesOfRow] : rows)
    dbf_->write(headerLen_ + uint64_t(r - 1) * recLen_, bytesOfRow.data(), recLen_);
  headerDirty_ = true;
  state_ = State::None;
  blankRow();
  });
}

int Table::reindex() {
  settle();
  return commitWork(true, [&] { rebuildAll(); });
}

// ---------------------------------------------------------------------------
// Checks

bool Table::check(std::string &report) {
  settle();
  flushForTag();
  report.clear();
  if (!checkMemos(report)) return false;
  if (!cdx_) return true;
  if (!cdx_->check(report)) return false;
  std::string rec;
  for (const Key &k : tags_) {
    if (k.unknown) {
      if (!checkUnknownTag(k, report)) return false;
      continue;
    }
    std::vector<std::pair<std::string, uint32_t>> want, have;
    for (uint32_t r = 1; r <= recCount_; ++r) {
      if (!readRecord(r, rec)) {
        report = "cannot read record " + std::to_string(r);
        return false;
      }
      if (inTag(k, rec)) want.emplace_back(keyOf(k, rec), r);
    }
    std::sort(want.begin(), want.end());
    CdxPosition p;
    for (bool ok = cdx_->first(k.index, p); ok; ok = cdx_->next(k.index, p)) {
      have.emplace_back(p.key, p.recno);
      if (have.size() > want.size() + 1) break;
    }
    if (k.def.unique) {
      // One entry per key, each naming a row that has that key; which row
      // of several with one key holds it depends on the order of writes.
      for (size_t i = 0; i < have.size(); ++i) {
        bool repeated = i > 0 && have[i].first == have[i - 1].first;
        if (repeated || !std::binary_search(want.begin(), want.end(), have[i])) {
          report = "tag " + k.def.name + ": entry " + std::to_string(i + 1) + " (record " +
                   std::to_string(have[i].second) + ") " + (repeated ? "repeats its key" : "does not match its row");
          return false;
        }
      }
      continue;
    }
    if (have != want) {
      size_t i = 0;
      while (i < have.size() && i < want.size() && have[i] == want[i]) ++i;
      report = "tag " + k.def.name + ": holds " + std::to_string(have.size()) + " entries, the rows give " +
               std::to_string(want.size()) + "; first difference at entry " + std::to_string(i + 1);
      if (i < have.size()) report += " (tag has record " + std::to_string(have[i].second) + ")";
      if (i < want.size()) report += " (rows give record " + std::to_string(want[i].second) + ")";
      return false;
    }
  }
  return true;
}

// A tag whose keys this engine cannot make: each entry still names a row
// of the table, no row twice, and when its filter is one this engine knows,
// exactly the rows that pass it.
bool Table::checkUnknownTag(const Key &k, std::string &report) {
  std::vector<uint32_t> have;
  CdxPosition p;
  bool ok = cdx_->first(k.index, p);
  for (; ok && have.size() <= recCount_; ok = cdx_->next(k.index, p)) have.push_back(p.recno);
  std::string where = "tag " + k.def.name + ": ";
  if (!ok && cdx_->status() != CdxStatus::End) {
    report = where + cdx_->lastError();
    return false;
  }
  std::sort(have.begin(), have.end());
  for (size_t i = 0; i < have.size(); ++i) {
    if (have[i] < 1 || have[i] > recCount_) {
      report = where + "names record " + std::to_string(have[i]) + " past the end of the table";
      return false;
    }
    if (i > 0 && have[i] == have[i - 1]) {
      report = where + "names record " + std::to_string(have[i]) + " twice";
      return false;
    }
  }
  if (!k.filterKnown) return true;
  std::vector<uint32_t> want;
  std::string rec;
  for (uint32_t r = 1; r <= recCount_; ++r) {
    if (!readRecord(r, rec)) {
      report = "cannot read record " + std::to_string(r);
      return false;
    }
    if (inTag(k, rec)) want.push_back(r);
  }
  if (have != want) {
    report = where + "holds " + std::to_string(have.size()) + " entries, the rows give " + std::to_string(want.size());
    return false;
  }
  return true;
}

// Every memo field names a memo that is there: its pointer a block number
// (or blank), its block past the memo file's header and its bytes within
// the file. The first faults go into `report`.
bool Table::checkMemos(std::string &report) {
  if (!fpt_) return true;
  std::string rec, bytes;
  size_t faults = 0;
  auto fault = [&](uint32_t r, const FieldDef &f, const std::string &what) {
    if (++faults <= 10) report += "record " + std::to_string(r) + ", field " + f.name + ": " + what + "\n";
  };
  for (uint32_t r = 1; r <= recCount_; ++r) {
    if (!readRecord(r, rec)) {
      report += "cannot read record " + std::to_string(r) + "\n";
      return false;
    }
    for (size_t i = 0; i < fields_.size(); ++i) {
      const FieldDef &f = fields_[i];
      if (!isMemo(f.type)) continue;
      uint32_t block = memoBlockOf(rec, i);
      bool ok;
      if (block == 0xFFFFFFFFu)
        fault(r, f, "memo pointer \"" + rec.substr(f.offset, f.len) + "\" is not a block number");
      else if (block && uint64_t(block) * memoBlockSize_ < kMemoHeader)
        fault(r, f, "memo block " + std::to_string(block) + " lies in the memo file's header");
      else if (block && uint64_t(block) * memoBlockSize_ + 8 > fpt_->size())
        fault(r, f, "memo block " + std::to_string(block) + " is past the end of the memo file");
      else if (!readMemoAt(block, bytes, ok))
        fault(r, f, "the memo in block " + std::to_string(block) + " runs past the end of the memo file");
    }
  }
  if (faults > 10) report += std::to_string(faults - 10) + " more faults\n";
  return faults == 0;
}

uint64_t Table::pageReads() const { return cdx_ ? cdx_->pageReads() : 0; }

void Table::resetPageReads() {
  if (!cdx_) return;
  cdx_->dropCache();
  cdxFile_->dropCache();
  cdx_->resetPageReads();
}

}  // namespace c4
