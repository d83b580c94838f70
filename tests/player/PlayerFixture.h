// A whole player for a test: a fresh prefix with the player's registry key,
// a data folder, every window of the program, scripted messages
// and a media player whose clips end when the test says so.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "DemoSkin.h"
#include "FakeMediaBackend.h"
#include "Lantern.h"
#include "MediaPlayer.h"
#include "MessageService.h"
#include "Paths.h"
#include "Prefix.h"
#include "Registry.h"
#include "dialogs/uMessagePopup.h"
#include "screens/uLantern.h"

namespace kestrel::test {

class PlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "kestrel-player-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    setenv("KESTREL_PREFIX", (root_ + "/prefix").c_str(), 1);
    ResetPrefix();
    std::filesystem::create_directories(root_ + "/d/data");
    InstallDemoSkin(root_ + "/d/skins", "Demo");
    std::filesystem::create_directories(root_ + "/d/help");
    std::filesystem::create_directories(root_ + "/e");
    TRegistry reg(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKey("\\Software\\Brightmoor\\Kestrel\\Lantern", true));
    // Native folders: the engine library keeps the drive table it first
    // read, so each test's folders are named without drive letters.
    reg.WriteString("DatabaseDir", root_ + "/d/data");
    reg.WriteString("GraphicDir", root_ + "/d/skins");
    reg.WriteString("SkinDir", "Demo/");
    reg.WriteString("HelpDir", root_ + "/d/help");
    script_ = std::make_unique<ScriptedMessages>();
    Start();
  }

  void TearDown() override {
    Stop();
    script_.reset();
    ResetPrefix();
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  // Runs the program's windows (a new run of the player).
  void Start() {
    ASSERT_TRUE(player::CreateProgramWindows());
    form = player::Form1;
    auto backend = std::make_unique<FakeMediaBackend>();
    media = backend.get();
    form->MediaPlayer1 = std::make_unique<TMediaPlayer>(std::move(backend));
    form->MediaPlayer1->OnNotify = [](TMediaPlayer &) {
      if (player::Form1->Screen == player::scIntroMovie) player::Form1->IntroMovieEnded();
    };
  }

  void Stop() {
    if (!form) return;
    player::DestroyProgramWindows();
    form = nullptr;
    media = nullptr;
  }

  // A native file below the test's root, written.
  void WriteFile(const std::string &relative, const std::string &bytes) {
    const std::filesystem::path path = root_ + "/" + relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }

  // The text the player's message window showed last (or the last plain
  // message, while that window has no label of its own).
  std::string LastPopup() const {
    if (auto *label = player::MessagePopup->findChild<QLabel *>("Label1"))
      return label->text().toStdString();
    for (auto it = script_->Records().rbegin(); it != script_->Records().rend(); ++it)
      if (it->kind == MessageRecord::Message) return it->text;
    return {};
  }

  // How many modal dialogs of that object name were shown.
  int ModalCount(const std::string &name) const {
    int n = 0;
    for (const MessageRecord &r : script_->Records())
      if (r.kind == MessageRecord::Modal && r.text == name) ++n;
    return n;
  }

  std::string root_;
  std::unique_ptr<ScriptedMessages> script_;
  player::TForm1 *form = nullptr;
  FakeMediaBackend *media = nullptr;
};

// Lets posted events (media notices, layout) run.
inline void Pump() {
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

}  // namespace kestrel::test
