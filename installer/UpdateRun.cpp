// The file step of the update run: shared files marked for a version check
// brought up to the disc's versions.
#include <filesystem>

#include "InstallRun.h"
#include "InstallScript.h"
#include "Messages.h"
#include "PathGuard.h"
#include "Paths.h"
#include "Prefix.h"

namespace kestrel {

void RunUpdate(TInstallerState &s, RunHost &host, const std::string &installDir) {
  s.SourceDir = CurrentSourceFolder();
  s.CurrentDrive = s.SourceDir.substr(0, 1);
  s.InstallDir = installDir;
  s.SystemDir = SystemFolder();
  s.WindowsDir = WindowsFolder();

  // A missing section is never marked for a version check.
  for (const std::int32_t i : PresentSections(*s.Script, "RegDll", ReadScriptCount(*s.Script, kNumDllToReg))) {
    host.SetCaption(ReadUpdatingFilesDescription(*s.Script, i));
    host.ProcessMessages();
    const RegDllSection r = ReadRegDll(*s.Script, i);
    if (!r.ChecksVersion()) continue;
    const std::string target = s.ExpandDirMacros(r.dest);
    const PathCheck check = CheckScriptPath(target, PathUse::Write);
    if (!check.allowed) {
      ShowMessage(RefusalText("update the shared file", target, check.reason));
      continue;
    }
    std::string error;
    const std::optional<std::string> source = TryNativePath(s.SourceDir + r.source, &error);
    if (!source) {
      ShowMessage("Cannot update " + target + ": " + error);
      continue;
    }
    std::error_code ec;
    if (std::filesystem::exists(check.native, ec)) {
      const std::string newVersion = host.FileVersionText(*source);
      const std::string oldVersion = host.FileVersionText(check.native);
      if (newVersion.empty() || oldVersion.empty()) {
        ShowMessage("Cannot compare the versions of " + target + ": " +
                    (newVersion.empty() ? s.SourceDir + r.source : target) + " has no version resource.");
        continue;
      }
      if (CompareVersions(newVersion, oldVersion) <= 0) continue;
    }
    ReportCopyErrors(CopyEntries(*source, check.native, false, nullptr), *source, check.native);
  }
}

}  // namespace kestrel
