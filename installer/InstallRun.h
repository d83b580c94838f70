// The install run (the Install button), the course pre-install and the
// helpers both share, written against the run's state and its host window.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "DesktopEntry.h"
#include "FileOps.h"
#include "InstallerState.h"
#include "Registry.h"
#include "RunHost.h"

namespace kestrel {

// The key under HKEY_LOCAL_MACHINE that holds every product's uninstall
// entry, and the one counting the users of shared files.
inline constexpr const char *kUninstallKey = "\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
inline constexpr const char *kSharedDllsKey = "\\Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";
// The uninstaller's name in the Windows folder.
inline constexpr const char *kUninstallerName = "bmunins2.exe";

// How long the waits for other programs go on at most.
struct WaitLimits {
  std::int64_t windowAppearsMs = 60 * 1000;      // a started setup program's window to show
  std::int64_t programEndsMs = 30 * 60 * 1000;  // a program to end
};

// The source folder in the Windows form the runs use: the current folder
// without a trailing "\" ("D:" for a drive's root). A current folder that
// lies on no mapped drive becomes the disc drive (D: if free, else the next
// free letter), as a course disc would be; the disc drive of an earlier run
// from another folder is taken back first.
std::string CurrentSourceFolder();

// The folder the run installs from as a native path, links followed; the
// copies from the disc take nothing from outside it. Empty when the source
// folder cannot be mapped.
std::string DiscFolder(const TInstallerState &state);

// The folders other products are installed in, by their uninstall entries
// (product, folder): an entry's InstallLocation, and for a product of this
// installer the folder its script copy's [Main] Key and String record.
std::vector<std::pair<std::string, std::string>> OtherInstallFolders(const TInstallerState &state);

// `text` with each native path below a mapped drive's folder written in the
// Windows form the user knows ("C:\\Program Files\\Kestrel"); a path runs to
// the next ": " or " to ". Other paths stay native.
std::string ShownPaths(const std::string &text);

// Native paths (each maybe followed by ": " and a reason) so written, each
// on a line of its own after a line break.
std::string ShownLines(const std::vector<std::string> &paths);

// Shows a copy's failures in one message: the first, and how many more.
void ReportCopyErrors(const CopyResult &r, const std::string &from, const std::string &to);

// The file the manifest of an install is kept in: next to the uninstall
// script's copy in the Windows folder.
std::string ManifestFileFor(const std::string &windowsDir, const std::string &uninstallIniName);

// Adds `made` to the manifest file; a failure is shown, naming the file,
// unless every line of `made` is in the file already (its journal).
void SaveManifest(const Manifest &made, const std::string &nativeFile);

// Removes what runs that ended while they wrote left behind: the
// registry's and the drive table's temporary files, the copies' temporaries
// `record` lists (a run of this installation made them; no run of this
// prefix writes them now, as runs hold the prefix's lock, and each is
// removed only when the process its name carries is gone), and the
// temporaries beside each of `nativeFiles` whose process is gone. Returns
// each one that stayed, with why.
std::vector<std::string> RemoveLeftTemporaries(const Manifest &record, const std::vector<std::string> &nativeFiles);

// Names in one message what RemoveLeftTemporaries could not remove.
void ShowLeftTemporaries(const std::vector<std::string> &stayed);

// The shortcut file of a [Link<i>] as messages name it: the Start Menu
// folder, Dest and LinkName joined as the run joins them, with the
// shortcut file's extension, in one form: native paths with "/" (or, below
// a drive, in the drive's Windows form), Windows paths with "\".
std::string ShownShortcut(const std::string &startMenuDir, const std::string &below);

// Compares two version texts of four numbers joined by "." as (major,
// minor, release, build) in order: >0 when `a` is newer. Throws ScriptError
// for a text that is not four numbers.
int CompareVersions(const std::string &a, const std::string &b);

// CompareVersions for the disc's and the installed copy of `target`, whose
// name a text that is no version gets added to.
int CompareVersionsOf(const std::string &target, const std::string &disc, const std::string &installed);

// Writes one [RegKey<i>] or [CourseItem<i>] section: its root, its key
// (made when missing) and its values; `made` gets each value, with what it
// held before, before it is written, and the key before the section makes
// it. What `made` cannot record is not written (RegistryError).
void WritePositionalSection(TInstallerState &state, const std::string &section, Manifest *made = nullptr);

// A registry value of the open key as a manifest records it ("s:<text>",
// "d:<number>"); empty when the key has no such value.
std::string RegistryValueText(TRegistry &reg, const std::string &name);
// Sets the value to such a text again, or deletes it for an empty one.
void RestoreRegistryValue(TRegistry &reg, const std::string &name, const std::string &text);

// The name of the shared-file count of the file `target` (its Windows path)
// in the open SharedDLLs key: the value of any product whose name resolves
// to the same file, else the file's own resolved Windows path.
std::string SharedCountName(TRegistry &sharedDlls, const std::string &target);

// The Start Menu entry for `program` in this prefix: started with the
// prefix named when it is not the default one.
DesktopEntry ShortcutFor(const std::string &program);
// The program a shortcut file starts (after env and its settings); empty
// when its Exec names none.
std::string ShortcutProgram(const std::string &nativeFile);
// Whether a shortcut file starts a program of this prefix (the prefix its
// Exec names, or the default one when it names none).
bool ShortcutOfThisPrefix(const std::string &nativeFile);

enum class RunEnd {
  Completed,  // "Install Complete" was shown: the window closes
  Stopped,    // ended, with a message, before it installed anything of the product
};

// The install run from its second step on (the caller hides the input
// controls first and closes the window after Completed), with `installDir`
// the text of the install folder's edit. Errors the script causes (a count
// that is no number, a short positional section, ...) and registry or file
// errors that end the run are thrown; what was done stays done.
RunEnd RunInstall(TInstallerState &state, RunHost &host, const std::string &installDir,
                  const WaitLimits &limits = {});

// The update run's file step (TForm1.CheckForUpdates without its window
// steps): every [RegDll<i>] marked for a version check is copied from the
// disc when its target is missing or older, with <InstallDir> standing for
// `installDir`, the folder the product is registered in.
void RunUpdate(TInstallerState &state, RunHost &host, const std::string &installDir);

// The update's courses, after its file step: the course pre-install (when
// the script pre-installs courses), the course settings ([CourseItem<i>]),
// and the data folder of each course the pre-install added that the
// player's data folder lacks, installed as the install run installs it, by
// the disc's file groups that copy into it. Each such group and each course
// setting the installed script copy does not name yet is added to the copy
// before anything of it is made, and what is made is recorded in the
// copy's manifest as it is made, so that the uninstall removes it as it
// removes what the install made, however the update ends.
void CompleteUpdate(TInstallerState &state, RunHost &host);

// The course pre-install: the script's Pre<i> courses, their parent tests
// and tests copied from the disc's database into the player's; `record`,
// when given, gets the temporaries of the copies.
void PreInstallCourses(TInstallerState &state, Manifest *record = nullptr);

}  // namespace kestrel
