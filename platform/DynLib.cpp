/*
 * Maps Windows-style library names to shared objects beside the running program and wraps dlopen,
 * dlsym and dlclose under Windows names; a failed load leaves its reason for LastLibraryError.
 */
#include "DynLib.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>

namespace kestrel {
namespace {
// One per thread, set only when a load fails and never cleared by a later success.
thread_local std::string lastError;
}

std::string ProgramFolder() {
  char buf[PATH_MAX];
  // readlink adds no terminator, so its returned length bounds the string; on failure the current
  // folder is used.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "./";
  std::string exe(buf, static_cast<size_t>(n));
  return exe.substr(0, exe.rfind('/') + 1);
}

std::string LibraryFileFor(const std::string &name) {
  if (name.find('/') != std::string::npos) return name;
  // Drops everything up to the last backslash; with none, npos + 1 wraps to 0 and keeps the whole
  // name. Example: C:\X\Foo.DLL gives libfoo.so.
  std::string base = name.substr(name.find_last_of('\\') + 1);
  std::transform(base.begin(), base.end(), base.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (base.size() > 4 && base.compare(base.size() - 4, 4, ".dll") == 0) base.resize(base.size() - 4);
  return ProgramFolder() + "lib" + base + ".so";
}

ModuleHandle LoadLibrary(const std::string &name) {
  std::string file = LibraryFileFor(name);
  void *h = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    const char *e = dlerror();
    // dlerror may return null, so a message naming the file stands in then.
    lastError = e ? e : ("cannot load " + file);
  }
  return h;
}

void *GetProcAddress(ModuleHandle module, const char *name) {
  if (!module || !name) return nullptr;
  return dlsym(module, name);
}

void FreeLibrary(ModuleHandle module) {
  if (module) dlclose(module);
}

std::string LastLibraryError() { return lastError; }

}  // namespace kestrel
