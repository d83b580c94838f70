// The installer's file operations in place of the shell's copy and delete:
// copy a file, a folder or a wildcard pattern as the shell copies it,
// delete to the desktop's trash, and the manifest of what an install made.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kestrel {

// A file's modification time in nanoseconds, as a manifest records it.
std::int64_t MtimeNs(const struct stat &st);

// Everything an install run made, kept next to the uninstall script's copy,
// so that the uninstall run removes only that: the files and folders it
// created (and only files that are unchanged since), the files it replaced
// (never removed: they were another's before), the registry values it wrote
// with what each held before, the registry keys it created, and the
// temporary files it was writing (removed by the next run or the
// uninstall, whatever ended the run that made them).
class Manifest {
 public:
  struct Entry {
    bool folder = false;
    bool replaced = false;  // a file that was there before the install wrote it
    std::string path;       // native
    std::uint64_t size = 0;
    std::int64_t mtimeNs = 0;
  };
  // A registry value as "s:<text>" (a string) or "d:<number>" (a DWORD).
  struct Value {
    std::string root;     // "HKEY_LOCAL_MACHINE", ...
    std::string key;      // as the script names it
    std::string name;     // empty: the key's default value
    std::string written;  // what the install wrote
    std::string before;   // what it held before; empty: there was none
  };
  struct Key {
    std::string root, key;
  };

  // From now on everything added is also appended to the saved manifest
  // `nativeFile` (made when missing) as it is added, so that it stays
  // recorded however the run ends; Save and Load take such added lines as
  // Save merges entries. The Add calls below then return false (errno set)
  // when the line cannot be appended: the caller does not make what it
  // cannot record.
  void RecordAsAdded(const std::string &nativeFile) { journal_ = nativeFile; }

  // Records a file as it now is on disk (size and modification time);
  // `replaced` when it was there before the run wrote it.
  bool AddFile(const std::string &native, bool replaced = false);
  // Records a folder the run is about to make (it did not exist before).
  bool AddFolder(const std::string &native);
  // An entry in memory only: what was recorded otherwise.
  void Add(const Entry &e) { entries_.push_back(e); }
  // A file the run is about to give its name by a rename, in the state it
  // will then have. A manifest read later counts it only when the file
  // there is in that state, so that an earlier record of the same name
  // stands when the rename did not happen. Recorded only in the journal:
  // the caller adds the file once it stands.
  bool AddPending(const Entry &e);
  // A temporary file the run is about to make.
  bool AddTemporary(const std::string &native);
  // A value about to be written, and a key about to be created.
  bool AddValue(const Value &v);
  bool AddKey(const std::string &root, const std::string &key);

  const std::vector<Entry> &Entries() const { return entries_; }
  const std::vector<Value> &Values() const { return values_; }
  const std::vector<Key> &Keys() const { return keys_; }
  const std::vector<std::string> &Temporaries() const { return temporaries_; }
  bool Empty() const { return entries_.empty() && values_.empty() && keys_.empty() && temporaries_.empty(); }
  // Whether every line added went into the journal.
  bool Journaled() const { return !journal_.empty() && !journalFailed_; }

  // The file entry for a native path (made or replaced); null when none.
  const Entry *FindFile(const std::string &native) const;
  // The value entry for a value (key and name matched without regard to
  // case); null when none.
  const Value *FindValue(const std::string &root, const std::string &key, const std::string &name) const;
  bool HasKey(const std::string &root, const std::string &key) const;

  // Adds the entries to a saved manifest (made when missing): a file
  // recorded again keeps its latest state, and stays made when an earlier
  // run made it; a value written again keeps what it held before the first
  // run; temporaries that are gone are dropped. False when it cannot be
  // written.
  bool Save(const std::string &nativeFile) const;
  // Writes exactly these entries, replacing the file.
  bool Write(const std::string &nativeFile) const;
  // Reads a saved manifest; false when there is none or it is damaged (a
  // line that is none of the kinds written). A last line without its line
  // break, which a write that broke off left, is not read.
  bool Load(const std::string &nativeFile);

 private:
  bool Journal(const std::string &line);

  std::vector<Entry> entries_;
  std::vector<Value> values_;
  std::vector<Key> keys_;
  std::vector<std::string> temporaries_;
  std::string journal_;
  bool journalFailed_ = false;
};

struct CopyResult {
  std::int64_t files = 0;
  std::uint64_t bytes = 0;
  std::vector<std::string> errors;  // one text per file or folder that failed
};

// Called after each file with what was copied so far.
using CopyProgress = std::function<void(const CopyResult &)>;

// Copies as the shell's copy operation does with one source and one target
// (no confirmations, folders made as needed, files replaced):
// - `from` with a wildcard in its last part ("*.*", "*.dll"; matched
//   without regard to case, "*.*" also matching names without a dot):
//   every match is copied into the folder `to`; folders among the matches
//   with everything in them, unless `filesOnly`;
// - `from` naming a file or folder: into `to` when that is a folder, else
//   as `to` itself.
// Files keep their permission bits. Each file is written under a temporary
// name beside its target (.kestrel-copy-<pid>-<n>) and renamed into place
// once whole. With `manifest`, each temporary is recorded there before it
// is made, and (unless `temporariesOnly`) each file and folder before it
// stands under its name; what cannot be recorded is not made (a failure).
// Nothing is thrown; failures are listed.
//
// With `within` (a native folder, the disc) every entry copied must lie
// inside it once its links are followed: a link that leads outside is not
// copied (listed among the failures, named). Whatever `within`, a folder
// reached a second time (through a link, or a loop of links) is not copied
// again, so every copy ends; and a folder of the target that is a link is
// entered only when it passes the installer's path check.
CopyResult CopyEntries(const std::string &from, const std::string &to, bool filesOnly, Manifest *manifest,
                       const CopyProgress &progress = {}, const std::string &within = {},
                       bool temporariesOnly = false);

// Whether a name is one CopyEntries gives its temporaries, and the process
// that made it (0 for another name).
long CopyTemporaryOwner(const std::string &name);

// The native paths `pattern` names: the matches of a wildcard in its last
// part, or the path itself when it exists; empty when nothing matches.
std::vector<std::string> MatchEntries(const std::string &pattern);

// Whether a wildcard pattern part matches a name (Windows rules, case
// ignored).
bool WildcardMatch(const std::string &pattern, const std::string &name);
bool HasWildcard(const std::string &name);

}  // namespace kestrel
