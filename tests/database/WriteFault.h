// A disk that takes no writes, for a test: while a WriteFault lives, every
// write, growth, cut or flush the engine makes to a table's files or its
// log fails with the errno given (ENOSPC a full disk, EROFS a read-only
// folder), through the engine's fault hook; reads go on. Unlike a folder
// made read-only, this stops root too. With Only, just the writes the hook
// names so fail ("log write": the records of commits, so that tables still
// open and only what is stored fails).
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "Codebase2.h"
#include "DynLib.h"

namespace kestrel::test {

class WriteFault {
 public:
  explicit WriteFault(int Errno = ENOSPC, const char *Only = nullptr) {
    dll_ = LoadLibrary(db::EngineLibraryName);
    if (dll_) set_ = reinterpret_cast<decltype(set_)>(GetProcAddress(dll_, "code4testIoHook"));
    EXPECT_NE(set_, nullptr) << "the engine has no fault hook";
    Errno_() = Errno;
    Only_() = Only;
    if (set_) set_(&Fail);
  }
  WriteFault(const WriteFault &) = delete;
  WriteFault &operator=(const WriteFault &) = delete;
  ~WriteFault() {
    if (set_) set_(nullptr);
    if (dll_) FreeLibrary(dll_);
  }

 private:
  static int &Errno_() {
    static int e = 0;
    return e;
  }
  static const char *&Only_() {
    static const char *only = nullptr;
    return only;
  }
  static int Fail(const char *what) {
    if (Only_()) return std::strcmp(what, Only_()) == 0 ? Errno_() : 0;
    const bool write = (std::strncmp(what, "log ", 4) == 0 || std::strncmp(what, "file ", 5) == 0) &&
                       std::strcmp(what, "file read") != 0;
    return write ? Errno_() : 0;
  }

  ModuleHandle dll_ = nullptr;
  void (*set_)(int (*)(const char *)) = nullptr;
};

}  // namespace kestrel::test
