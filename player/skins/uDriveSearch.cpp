/*
 * Lists the subfolders of a folder through readdir and adds their names to a list widget. A path
 * that cannot be made native, or a folder that cannot be opened, gives an empty list.
 */
#include "skins/uDriveSearch.h"

#include <QListWidget>

#include <dirent.h>

#include "Codec.h"
#include "Paths.h"

namespace kestrel::player {

std::vector<std::string> SubDirs(const std::string &Path) {
  std::vector<std::string> names;
  auto native = TryNativePath(Path);
  if (!native) return names;
  DIR *dir = opendir(native->c_str());
  if (!dir) return names;
  std::string base = *native;
  // A trailing '/' is ensured so that entry names can be joined directly.
  if (!base.empty() && base.back() != '/') base += '/';
  while (dirent *entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    bool isDir = entry->d_type == DT_DIR;
    // Some file systems report DT_UNKNOWN, and a link has DT_LNK. Opening the entry as a folder
    // decides in both cases, so links to folders count as folders.
    if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
      DIR *probe = opendir((base + name).c_str());
      isDir = probe != nullptr;
      if (probe) closedir(probe);
    }
    if (isDir) names.push_back(name);
  }
  closedir(dir);
  return names;
}

void ListSubDirs(const std::string &Path, QListWidget *Target) {
  if (!Target) return;
  for (const std::string &name : SubDirs(Path)) Target->addItem(FromAnsi(name));
}

}  // namespace kestrel::player
