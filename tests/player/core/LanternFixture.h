// A fresh prefix per test with the player's registry key, a data folder and
// a copy of a demo skin; scripted messages; the program's windows made on
// demand and freed after the test.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "DemoSkin.h"
#include "Display.h"
#include "Lantern.h"
#include "MessageService.h"
#include "Prefix.h"
#include "QtTestEnvironment.h"
#include "Registry.h"
#include "Shell.h"
#include "WindowFinder.h"
#include "screens/uLantern.h"

namespace kestrel::test {

class LanternTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "kestrel-core-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root = tmpl;
    setenv("KESTREL_PREFIX", (root / "prefix").c_str(), 1);
    ResetPrefix();
    std::filesystem::create_directories(root / "data");
    // Both demo skins are installed under their own names, so a test can switch the SkinDir value
    // between Harbor and Ember.
    InstallDemoSkin(root / "skins", "Harbor", "Harbor");
    InstallDemoSkin(root / "skins", "Ember", "Ember");
    WriteKey();
    // The raw pointer is kept after ownership passes to the display layer, so tests can change
    // Bits; the fixture must never delete it.
    display = new FakeDisplay();
    display->Bits = 32;
    SetDisplayBackend(std::unique_ptr<DisplayBackend>(display));
    restart = new FakeRestart();
    SetRestartBackend(std::unique_ptr<RestartBackend>(restart));
    // shell and windows are fixture members passed by address; TearDown clears both before the
    // fixture is destroyed.
    SetShellBackend(&shell);
    SetWindowFinder(&windows);
    script = std::make_unique<ScriptedMessages>();
  }

  void TearDown() override {
    // Windows are destroyed first, while the fake backends are still installed.
    player::DestroyProgramWindows();
    script.reset();
    SetDisplayBackend(nullptr);
    SetRestartBackend(nullptr);
    SetShellBackend(nullptr);
    SetWindowFinder(nullptr);
    // Restores the engine library name, in case a test changed it.
    player::EngineLibraryName = "C4DSTAND.DLL";
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    // The variable is cleared before ResetPrefix, so the prefix after the test no longer points
    // into the removed root.
    unsetenv("KESTREL_PREFIX");
    ResetPrefix();
  }

  // The player's key; `skip` names a value left out.
  void WriteKey(const std::string &skip = "", const std::string &skin = "Harbor\\") {
    TRegistry reg(HKEY_LOCAL_MACHINE);
    // The key is deleted first so no value from an earlier call survives: WriteKey("DatabaseDir")
    // after SetUp leaves no DatabaseDir at all.
    reg.DeleteKey(player::kProgramKey);
    ASSERT_TRUE(reg.OpenKey(player::kProgramKey, true));
    if (skip != "DatabaseDir") reg.WriteString("DatabaseDir", (root / "data").string());
    reg.WriteString("GraphicDir", (root / "skins").string());
    reg.WriteString("SkinDir", skin);
    reg.WriteString("HelpDir", (root / "help").string());
  }

  std::string RegistrySkinDir() {
    TRegistry reg(HKEY_LOCAL_MACHINE);
    // EXPECT rather than ASSERT, since this function returns a value; a failed open is recorded
    // and ReadString still runs.
    EXPECT_TRUE(reg.OpenKeyReadOnly(player::kProgramKey));
    return reg.ReadString("SkinDir");
  }

  bool Start() {
    bool ok = player::CreateProgramWindows();
    // The main window is shown only when the windows were created.
    if (ok) player::Form1->show();
    return ok;
  }

  std::filesystem::path root;
  FakeDisplay *display = nullptr;  // owned by the display layer
  FakeRestart *restart = nullptr;
  FakeShell shell;
  FakeWindowFinder windows;
  std::unique_ptr<ScriptedMessages> script;
};

}  // namespace kestrel::test
