// Reaching under a table class in tests: one table opened (or created)
// straight through the engine's entry points, to write rows the way older
// versions or other programs left them and to read back what a class stored.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <ctime>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Codebase2.h"
#include "DynLib.h"
#include "c4extra.h"

namespace kestrel::test {

class RawTable {
 public:
  // Opens Name (folder + base name); with Fields, creates it from that layout.
  RawTable(ModuleHandle dll, EngineContext context, const std::string &Name, const FieldInfo *Fields = nullptr,
           const TagInfo *Tags = nullptr) {
    Bind(dll);
    table = Fields ? d4create(context, Name.c_str(), Fields, Tags) : d4open(context, Name.c_str());
    EXPECT_NE(table, nullptr) << Name;
  }
  RawTable(const RawTable &) = delete;
  RawTable &operator=(const RawTable &) = delete;
  ~RawTable() {
    if (table) d4close(table);
  }

  FieldHandle F(const char *name) {
    FieldHandle f = d4field(table, name);
    EXPECT_NE(f, nullptr) << name;
    return f;
  }
  void Append() { d4appendBlank(table); }
  void Set(const char *name, const std::string &text) { f4assign(F(name), text.c_str()); }
  void SetLong(const char *name, int32_t n) { f4assignLong(F(name), n); }
  void SetMemo(const char *name, const std::string &bytes) {
    f4memoAssignN(F(name), bytes.data(), static_cast<uint32_t>(bytes.size()));
  }
  void Unlock() { d4unlock(table); }

  // Record order, deleted rows included.
  bool Top() {
    d4tagSelect(table, nullptr);
    return d4top(table) == 0;
  }
  bool Next() { return d4skip(table, 1) == 0; }
  std::string Str(const char *name) { return f4str(F(name)); }
  std::string Memo(const char *name) {
    FieldHandle f = F(name);
    const char *p = f4memoStr(f);
    return std::string(p, f4memoLen(f));
  }
  int32_t Long(const char *name) { return f4long(F(name)); }
  int32_t Count() { return d4recCountDo(table); }
  // The engine's structural check of every tag; empty when sound.
  std::string Check() {
    const char *report = d4check(table);
    return report ? report : "";
  }

  TableHandle table = nullptr;

 private:
  template <class P>
  void Get(ModuleHandle dll, const char *name, P &p) {
    p = reinterpret_cast<P>(GetProcAddress(dll, name));
    ASSERT_NE(p, nullptr) << name;
  }
  void Bind(ModuleHandle dll) {
    Get(dll, "d4open", d4open);
    Get(dll, "d4create", d4create);
    Get(dll, "d4close", d4close);
    Get(dll, "d4field", d4field);
    Get(dll, "d4appendBlank", d4appendBlank);
    Get(dll, "d4unlock", d4unlock);
    Get(dll, "d4tagSelect", d4tagSelect);
    Get(dll, "d4top", d4top);
    Get(dll, "d4skip", d4skip);
    Get(dll, "d4recCountDo", d4recCountDo);
    Get(dll, "f4assign", f4assign);
    Get(dll, "f4assignLong", f4assignLong);
    Get(dll, "f4memoAssignN", f4memoAssignN);
    Get(dll, "f4str", f4str);
    Get(dll, "f4memoStr", f4memoStr);
    Get(dll, "f4memoLen", f4memoLen);
    Get(dll, "f4long", f4long);
    Get(dll, "d4check", d4check);
  }

  KESTREL_ENTRY(d4open);
  KESTREL_ENTRY(d4create);
  KESTREL_ENTRY(d4close);
  KESTREL_ENTRY(d4field);
  KESTREL_ENTRY(d4appendBlank);
  KESTREL_ENTRY(d4unlock);
  KESTREL_ENTRY(d4tagSelect);
  KESTREL_ENTRY(d4top);
  KESTREL_ENTRY(d4skip);
  KESTREL_ENTRY(d4recCountDo);
  KESTREL_ENTRY(f4assign);
  KESTREL_ENTRY(f4assignLong);
  KESTREL_ENTRY(f4memoAssignN);
  KESTREL_ENTRY(f4str);
  KESTREL_ENTRY(f4memoStr);
  KESTREL_ENTRY(f4memoLen);
  KESTREL_ENTRY(f4long);
  KESTREL_ENTRY(d4check);
};

// Checks the table Base (e.g. "Users") in Folder with d4check (its memo
// pointers and its indexes), when its data file is there: meant for a
// fixture's TearDown, after the table objects of a test are freed.
inline void ExpectSoundIndexes(ModuleHandle dll, EngineContext context, const std::string &Folder,
                               const std::string &Base) {
  std::string lower = Base + ".dbf";
  for (char &c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::error_code ec;
  for (const auto &e : std::filesystem::directory_iterator(Folder, ec)) {
    std::string name = e.path().filename().string();
    for (char &c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name != lower) continue;
    RawTable raw(dll, context, Folder + Base);
    EXPECT_EQ(raw.Check(), "") << Base;
  }
}

// Today as the table classes give dates back: "MM/DD/CCYY".
inline std::string TodayMDY() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char text[40];
  std::snprintf(text, sizeof text, "%02d/%02d/%04d", tm.tm_mon + 1, tm.tm_mday, tm.tm_year + 1900);
  return text;
}

// A layout with one more field at its end: a table file written by a version
// that kept a column this layout leaves out.
inline std::vector<FieldInfo> WithExtraField(const FieldInfo *fields, FieldInfo extra) {
  std::vector<FieldInfo> out;
  for (; fields->Name; ++fields) out.push_back(*fields);
  out.push_back(extra);
  out.push_back({nullptr, 0, 0, 0, 0});
  return out;
}

// The layout with field Name Len characters wide: a table file written by a
// version that kept that column narrower (or wider).
inline std::vector<FieldInfo> WithFieldWidth(const FieldInfo *fields, const std::string &Name, uint16_t Len) {
  std::vector<FieldInfo> out;
  for (; fields->Name; ++fields) {
    out.push_back(*fields);
    if (Name == fields->Name) out.back().Len = Len;
  }
  out.push_back({nullptr, 0, 0, 0, 0});
  return out;
}

// A data file that is not a table: the engine can neither open it nor
// create the table over it.
inline std::string WriteDamagedFile(const std::string &Path) {
  std::string bytes;
  while (bytes.size() < 300) bytes += "this is not a table file; ";
  std::FILE *f = std::fopen(Path.c_str(), "wb");
  EXPECT_NE(f, nullptr) << Path;
  if (f) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  return bytes;
}

inline std::string ReadFile(const std::string &Path) {
  std::string bytes;
  if (std::FILE *f = std::fopen(Path.c_str(), "rb")) {
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) bytes.append(buf, n);
    std::fclose(f);
  }
  return bytes;
}

}  // namespace kestrel::test
