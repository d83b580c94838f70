// The registry both programs keep their settings in, as TRegistry offers it.
//
// Each root key is one text file in the prefix in the REGEDIT4 format
// (HKEY_LOCAL_MACHINE.reg, ...): string and DWORD values; key and value names
// match without regard to case and keep the case they were created with.
// Every call reads the file afresh under a shared lock; every change is a
// read-modify-write under an exclusive lock, written to a temporary file,
// synced and renamed into place, so programs writing at the same time never
// lose each other's values. A damaged file is reported (RegistryError naming
// the file and line) and never overwritten.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace kestrel {

class RegistryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

using HKEY = std::uint32_t;

inline constexpr HKEY HKEY_CLASSES_ROOT = 0x80000000u;
inline constexpr HKEY HKEY_CURRENT_USER = 0x80000001u;
inline constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002u;
inline constexpr HKEY HKEY_USERS = 0x80000003u;
inline constexpr HKEY HKEY_PERFORMANCE_DATA = 0x80000004u;
inline constexpr HKEY HKEY_CURRENT_CONFIG = 0x80000005u;
inline constexpr HKEY HKEY_DYN_DATA = 0x80000006u;

// "HKEY_LOCAL_MACHINE" for HKEY_LOCAL_MACHINE, ...; empty for an unknown root.
std::string RootKeyName(HKEY root);

// The native file that holds a root key (<prefix>/HKEY_LOCAL_MACHINE.reg).
// Throws RegistryError for an unknown root.
std::string RegistryFileFor(HKEY root);

// Removes the temporary files a program ended while writing a root's file
// left beside it (HKEY_LOCAL_MACHINE.reg.tmp.<pid>.<n>). Each root's are
// removed under that file's exclusive lock, which every writer holds while
// its temporary exists: those still there then are no writer's any more.
// Returns each one that stayed, with why.
std::vector<std::string> RemoveLeftRegistryTemporaries();

class TRegistry {
 public:
  TRegistry() = default;  // root HKEY_CURRENT_USER, as TRegistry starts
  explicit TRegistry(HKEY root) : root_(root) {}

  HKEY RootKey() const { return root_; }
  // Changing the root closes the open key.
  void SetRootKey(HKEY root);

  // Opens `key`: with a leading "\" from the root, else below the open key.
  // With canCreate a missing key is made (with its parents); without it a
  // missing key gives false. Throws RegistryError for a damaged file, and
  // when a key to be made has a CR, LF or NUL in its path (no key has one).
  bool OpenKey(const std::string &key, bool canCreate);
  // Opens an existing key for reading; writes through it then throw.
  bool OpenKeyReadOnly(const std::string &key);
  void CloseKey();
  // The open key's path below the root, without a leading "\" (empty at the
  // root or when no key is open).
  std::string CurrentPath() const { return current_; }

  // Whether `key` (absolute, or relative to the open key) exists.
  bool KeyExists(const std::string &key);
  // Values of the open key (of the root itself when none is open). The name
  // "" is the key's default value ("@").
  bool ValueExists(const std::string &name);
  // A missing value reads as ""; a value of another type throws.
  std::string ReadString(const std::string &name);
  // Throws RegistryError for a text holding CR, LF or NUL (the file format
  // cannot keep them) and for a key opened read-only.
  void WriteString(const std::string &name, const std::string &value);
  // A missing value or one of another type throws RegistryError.
  std::int32_t ReadInteger(const std::string &name);
  void WriteInteger(const std::string &name, std::int32_t value);
  // False when there was no such value.
  bool DeleteValue(const std::string &name);
  // Deletes `key` with all its subkeys; false when it did not exist. The
  // root itself ("" or "\") is never deleted.
  bool DeleteKey(const std::string &key);
  // The names of the open key's direct subkeys and of its values, in file
  // order.
  std::vector<std::string> GetKeyNames();
  std::vector<std::string> GetValueNames();

 private:
  std::string Resolve(const std::string &key) const;
  void CheckWritable() const;

  HKEY root_ = HKEY_CURRENT_USER;
  std::string current_;
  bool open_ = false;
  bool readOnly_ = false;
};

}  // namespace kestrel
