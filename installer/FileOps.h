// The installer's file operations in place of the shell's copy and delete:
// copy a file, a folder or a wildcard pattern as the shell copies it,
// delete to the desktop's trash, and the manifest of what an install made.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kestrel {

// Every file and folder an install run created, kept next to the uninstall
// script's copy, so that the uninstall run removes only those (and only
// files that are unchanged since).
class Manifest {
 public:
  struct Entry {
    bool folder = false;
    std::string path;  // native
    std::uint64_t size = 0;
    std::int64_t mtimeNs = 0;
  };

  // Records a file as it now is on disk (size and modification time).
  void AddFile(const std::string &native);
  // Records a folder that the run made (it did not exist before).
  void AddFolder(const std::string &native);
  const std::vector<Entry> &Entries() const { return entries_; }
  bool Empty() const { return entries_.empty(); }

  // One entry a line; a manifest that exists gets the new entries added
  // (a file recorded again keeps its latest state). False when it cannot be
  // written.
  bool Save(const std::string &nativeFile) const;
  // Reads a saved manifest; false when there is none or it is unreadable.
  bool Load(const std::string &nativeFile);

 private:
  std::vector<Entry> entries_;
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
// Files keep their permission bits. Every file and folder created is
// recorded in `manifest` when given. Nothing is thrown; failures are listed.
CopyResult CopyEntries(const std::string &from, const std::string &to, bool filesOnly, Manifest *manifest,
                       const CopyProgress &progress = {});

// The native paths `pattern` names: the matches of a wildcard in its last
// part, or the path itself when it exists; empty when nothing matches.
std::vector<std::string> MatchEntries(const std::string &pattern);

// Whether a wildcard pattern part matches a name (Windows rules, case
// ignored).
bool WildcardMatch(const std::string &pattern, const std::string &name);
bool HasWildcard(const std::string &name);

}  // namespace kestrel
