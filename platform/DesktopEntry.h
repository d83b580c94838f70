// Start Menu shortcuts as freedesktop .desktop files.
//
// The names, the comment and the arguments come from a script and are
// Windows-1252, written as UTF-8; the program, the environment and the
// working folder are native paths, already in the file system's bytes, and
// go in as they are. Each value is escaped so that no text can end its line, add a key or
// reach the launcher as anything but one argument: Exec quotes the program
// and every argument, with the characters the format reserves escaped.
#pragma once

#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

namespace kestrel {

struct DesktopEntry {
  std::string name;     // shown in the menu (Windows-1252)
  std::string comment;  // the shortcut's description (Windows-1252); empty: no Comment key
  std::string program;  // native path of the program to start
  std::vector<std::string> args;  // Windows-1252
  // "NAME=value" settings the program starts with (native texts): Exec
  // then starts it through env.
  std::vector<std::string> environment;
  std::string workingDir;  // native; empty: no Path key
};

// The file's text.
std::string DesktopEntryText(const DesktopEntry &entry);

// Writes the file (replacing one of that name) through a temporary file and
// a rename; false (errno set) when it could not be written. `beforeRename`
// as fileio::ReplaceFile takes it.
bool WriteDesktopEntry(const std::string &nativeFile, const DesktopEntry &entry,
                       const std::function<bool(const struct stat &)> &beforeRename = {});

// The command an Exec value (as the file holds it) starts, split and
// unquoted as a launcher does: the string escapes first, then blanks
// separate arguments, double quotes group, and inside them a backslash
// takes the next character; "%%" is a "%", other field codes expand to
// nothing. Empty for a value that is not well formed.
std::vector<std::string> ExecCommand(const std::string &execValue);

// The Exec value of a file's [Desktop Entry] group; empty when it has none
// or cannot be read.
std::string ReadDesktopEntryExec(const std::string &nativeFile);

// The arguments of a command-line text as Windows programs split it:
// blanks separate, double quotes group, \" is a quote, backslashes before
// a quote are halved.
std::vector<std::string> SplitCommandLine(const std::string &text);

// The shortcut file for a link name: a trailing ".lnk" (any case) becomes
// ".desktop"; a name ending in ".desktop" stays; any other gets ".desktop"
// added.
std::string DesktopFileName(const std::string &linkFile);

// Windows-1252 text as UTF-8 (the five undefined bytes as the control
// characters of the same number).
std::string AnsiToUtf8(const std::string &text);

}  // namespace kestrel
