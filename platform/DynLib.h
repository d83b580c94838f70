// Loading shared libraries by the names the programs use for them.
//
// A program asks for a library by its Windows-style name ("C4DSTAND.DLL").
// The name maps to "lib" + the lower-case base name + ".so" in the folder of
// the running program (never the current folder): C4DSTAND.DLL is
// <program folder>/libc4dstand.so. A name with a folder part is taken as a
// path to the library file itself.
#pragma once

#include <string>

namespace kestrel {

using ModuleHandle = void *;

// The native file a library name maps to.
std::string LibraryFileFor(const std::string &name);

// Loads the library; nullptr when it is missing or cannot be loaded
// (LastLibraryError then says why).
ModuleHandle LoadLibrary(const std::string &name);

// The entry point of that name, or nullptr.
void *GetProcAddress(ModuleHandle module, const char *name);

// Unloads a library loaded with LoadLibrary; nullptr is ignored.
void FreeLibrary(ModuleHandle module);

std::string LastLibraryError();

// The folder of the running program, ending in "/".
std::string ProgramFolder();

}  // namespace kestrel
