// Listing a folder's subfolders, as the skin chooser does.
#pragma once

#include <string>
#include <vector>

class QListWidget;

namespace kestrel::player {

// The names of Path's subfolders (Path in the programs' form or native),
// without "." and "..", in the order the file system gives them.
std::vector<std::string> SubDirs(const std::string &Path);

// Adds the names of Path's subfolders to Target.
void ListSubDirs(const std::string &Path, QListWidget *Target);

}  // namespace kestrel::player
