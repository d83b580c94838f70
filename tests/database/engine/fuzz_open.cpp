// libFuzzer target over the engine's open-and-read path. The input is one
// table's files: a 4-byte little-endian length of the data file, a 4-byte
// length of the memo file, the data file, the memo file, then the index file
// (an empty part leaves that file out). Each run writes the files to a
// private folder, opens the table, reads every field of every row in record
// order and in every tag, and runs the structural check.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "c4dstand.h"
#include "c4extra.h"

namespace {

std::string folder() {
  static std::string dir = [] {
    std::string t = (std::filesystem::temp_directory_path() / "kestrel-fuzz-XXXXXX").string();
    if (!mkdtemp(t.data())) std::abort();
    return t + "/";
  }();
  return dir;
}

void put(const std::string &path, const uint8_t *data, size_t len) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
  if (!data) return;
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char *>(data), std::streamsize(len));
}

uint32_t le32(const uint8_t *p) { return uint32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24); }

void readAll(TableHandle t) {
  static const char *names[] = {"ID", "NAME", "PARENTID", "INDEX", "USERNAME", "CITY", "NOTE", "TITLE", "DATE"};
  for (int rc = d4top(t), n = 0; rc == 0 && n < 2000; rc = d4skip(t, 1), ++n) {
    for (const char *name : names) {
      FieldHandle f = d4field(t, name);
      if (!f) continue;
      (void)f4str(f);
      (void)f4long(f);
      (void)f4memoLen(f);
      (void)f4memoStr(f);
    }
    (void)d4deleted(t);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 8) return 0;
  size_t dbfLen = le32(data), fptLen = le32(data + 4);
  if (dbfLen > size - 8 || fptLen > size - 8 - dbfLen) return 0;
  const uint8_t *dbf = data + 8, *fpt = dbf + dbfLen, *cdx = fpt + fptLen;
  size_t cdxLen = size - 8 - dbfLen - fptLen;
  std::string dir = folder();
  put(dir + "t.dbf", dbf, dbfLen);
  put(dir + "t.fpt", fptLen ? fpt : nullptr, fptLen);
  put(dir + "t.cdx", cdxLen ? cdx : nullptr, cdxLen);
  std::error_code ec;
  std::filesystem::remove(dir + "t.j", ec);

  static EngineContext ctx = [] {
    EngineContext c = code4initP();
    code4errOpen(c, 0);
    return c;
  }();
  TableHandle t = d4open(ctx, (dir + "t").c_str());
  if (t) {
    readAll(t);
    for (const char *tag : {"ID", "NAME", "ID_INDEX", "PID_INDEX", "USERNAME", "STATUS"}) {
      TagHandle h = d4tag(t, tag);
      if (!h) continue;
      d4tagSelect(t, h);
      readAll(t);
      (void)d4seek(t, "user0038");
      (void)d4seekDouble(t, 7);
      (void)d4bottom(t);
      (void)d4skip(t, -3);
    }
    (void)d4check(t);
    d4close(t);
  }
  code4errorCode(ctx, 0);
  return 0;
}
