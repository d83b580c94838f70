// INI files with the private-profile rules of the Windows calls.
//
// Section and key names match without regard to case, blanks around names
// and values are dropped, the first of duplicate sections and keys wins,
// lines whose first non-blank character is ";" are comments, and a value in
// double quotes comes back without them. CRLF and LF files are both read; a
// write keeps the file's line ending (CRLF for a new file), changes only its
// own line (or adds the key at the end of its section, or a new section at the
// end of the file) and keeps comments and order. A missing file reads as
// empty and is made by the first write. Every call sees the file as it is
// now, so what another program wrote is seen at once: a call reads the file
// again when it changed since the last call (its size, times or identity
// differ) and otherwise looks the name up in what it read then, in time
// that does not grow with the file. The file is read in one pass. A write replaces the file
// atomically (temporary file, sync, rename) under a lock on its folder, so
// our programs writing one file at once never lose each other's lines.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace kestrel {

class IniFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct IniIndex;

class TIniFile {
 public:
  // `fileName` in Windows form or native; a bare name without a folder
  // ("win.ini") means a file in the Windows folder, as for the Windows calls.
  explicit TIniFile(std::string fileName);

  const std::string &FileName() const { return fileName_; }
  // The native file this object reads and writes (PathError for a malformed
  // name).
  std::string NativeFileName() const;

  // At most 1023 characters of the value, as the Windows calls give them.
  std::string ReadString(const std::string &section, const std::string &key,
                         const std::string &defaultValue) const;
  // A decimal number, or hexadecimal after "$" or "0x"; anything else gives
  // the default.
  std::int32_t ReadInteger(const std::string &section, const std::string &key,
                           std::int32_t defaultValue) const;
  // Writes throw IniFileError when the file cannot be written (its folder
  // missing, no access) or a name or value would break the file's lines.
  void WriteString(const std::string &section, const std::string &key, const std::string &value);
  void WriteInteger(const std::string &section, const std::string &key, std::int32_t value);

  // One section as the file holds it at this call, for reading many of its
  // keys at once: each read gives what ReadString and ReadSection would
  // give, without looking at the file again.
  class Section {
   public:
    std::string ReadString(const std::string &key, const std::string &defaultValue) const;
    std::int32_t ReadInteger(const std::string &key, std::int32_t defaultValue) const;
    std::vector<std::string> Keys() const;
    bool Exists() const;

   private:
    friend class TIniFile;
    std::shared_ptr<const IniIndex> index_;
    size_t at_ = 0;
  };
  Section OpenSection(const std::string &section) const;

  // The key names of the section in file order (duplicates included).
  std::vector<std::string> ReadSection(const std::string &section) const;
  // "key=value" for each key of ReadSection, the value as ReadString gives it.
  std::vector<std::string> ReadSectionValues(const std::string &section) const;
  // The section names in file order, each once.
  std::vector<std::string> ReadSections() const;
  bool SectionExists(const std::string &section) const;
  bool ValueExists(const std::string &section, const std::string &key) const;

  // Removes the section (every section of that name) with its lines.
  void EraseSection(const std::string &section);
  // Removes the key from the section.
  void DeleteKey(const std::string &section, const std::string &key);

 private:
  struct Cache;
  std::shared_ptr<const IniIndex> Index() const;
  // Drops what was read, after this object wrote the file.
  void Forget() const;

  std::string fileName_;
  std::shared_ptr<Cache> cache_;  // shared by copies: they name the same file
};

}  // namespace kestrel
