// Start-up and shut-down of the player: every failure row, the colour-depth
// check's mode search and restart branches, the first screen, what shut-down
// writes.
#include <dlfcn.h>

#include <cmath>

#include "LanternFixture.h"
#include "uTTestSession.h"
#include "uTUser.h"

namespace kestrel::test {
namespace {

using player::Form1;

// The exact text the test expects when the program key is missing.
constexpr char kNoKey[] = "Registry entry not found for the home directory";

TEST_F(LanternTest, NoRegistryKeyIsSaidTwiceAndNoWindowStays) {
  TRegistry reg(HKEY_LOCAL_MACHINE);
  reg.DeleteKey(player::kProgramKey);
  EXPECT_FALSE(Start());
  // The same message appears twice, and Form1 is null afterwards, so no main window remains after
  // the failure.
  EXPECT_EQ(script->Texts(), (std::vector<std::string>{kNoKey, kNoKey}));
  EXPECT_EQ(Form1, nullptr);
}

TEST_F(LanternTest, MissingOrEmptyDataFolderIsRefused) {
  // The first pass has no DatabaseDir, and the second gives it two spaces; both must be refused in
  // the same way.
  for (bool empty : {false, true}) {
    SCOPED_TRACE(empty ? "empty" : "missing");
    WriteKey("DatabaseDir");
    if (empty) {
      TRegistry reg(HKEY_LOCAL_MACHINE);
      ASSERT_TRUE(reg.OpenKey(player::kProgramKey, false));
      reg.WriteString("DatabaseDir", "  ");
    }
    // A fresh message script for each pass, so exactly one message is expected per pass.
    ScriptedMessages local;
    EXPECT_FALSE(Start());
    ASSERT_EQ(local.Texts().size(), 1u);
    EXPECT_NE(local.Texts()[0].find("DatabaseDir"), std::string::npos);
    EXPECT_EQ(Form1, nullptr);
    // Nothing was made at the drive's root.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(NativeDriveC()) / "Users.dbf"));
  }
}

TEST_F(LanternTest, EngineMissingOrWithoutItsEntryPointsEndsStartUp) {
  player::EngineLibraryName = (root / "nowhere" / "libc4dstand.so").string();
  EXPECT_FALSE(Start());
  EXPECT_EQ(script->Texts(), std::vector<std::string>{"Unable to load C4DSTAND.DLL"});

  // A real library that is not the engine: none of its entry points exist,
  // and none is called.
  Dl_info info{};
  // dladdr gives the file of the loaded library that holds cos. It is a real shared library that
  // lacks the engine's entry points.
  ASSERT_NE(dladdr(reinterpret_cast<void *>(&::cos), &info), 0);
  player::EngineLibraryName = info.dli_fname;
  ScriptedMessages local;
  EXPECT_FALSE(Start());
  ASSERT_EQ(local.Texts().size(), 1u);
  EXPECT_NE(local.Texts()[0].find("code4initP"), std::string::npos);
}

TEST_F(LanternTest, ColourDepthCheck) {
  auto mode = [](uint32_t w, uint32_t h, uint32_t bits, uint32_t hz) {
    TDevMode m;
    m.dmPelsWidth = w;
    m.dmPelsHeight = h;
    m.dmBitsPerPel = bits;
    m.dmDisplayFrequency = hz;
    return m;
  };
  // These flags are always set in the mode requested; DM_DISPLAYFREQUENCY is added only when the
  // refresh rate is part of the request.
  const uint32_t base = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT;
  struct Case {
    const char *name;
    int32_t bits, width, height, refresh;
    std::vector<TDevMode> modes;
    std::vector<int32_t> answers;  // to the questions, in order
    int32_t changeResult;
    bool starts;                           // the program goes on
    std::vector<std::string> messages;     // plain messages, beside the questions
    std::optional<TDevMode> changedTo;     // the mode asked for (fields included)
    bool restarted;
  };
  // The search order follows from the cases. It first looks for the screen's own size at its own
  // refresh rate with more than 8 bits, then that size at 60 Hz, and then 640 x 480 at any refresh
  // rate, which is requested without a frequency. For example, from 800 x 600 at 75 Hz with only
  // 800 x 600 x 32 at 70 Hz and 640 x 480 x 16 at 72 Hz on offer, the 640 x 480 mode is requested
  // with frequency 0.
  const Case cases[] = {
      {"16-bit display: no search, no question", 16, 800, 600, 75, {}, {}, 0, true, {}, std::nullopt, false},
      {"own size and refresh", 8, 800, 600, 75, {mode(800, 600, 8, 75), mode(800, 600, 16, 75)}, {mrYes}, 0, true, {},
       TDevMode{base | DM_DISPLAYFREQUENCY, 16, 800, 600, 75}, false},
      {"own size only at 60 Hz", 8, 800, 600, 75, {mode(800, 600, 8, 75), mode(800, 600, 24, 60)}, {mrYes}, 0, true,
       {}, TDevMode{base | DM_DISPLAYFREQUENCY, 24, 800, 600, 60}, false},
      {"only 640 x 480", 8, 800, 600, 75, {mode(800, 600, 32, 70), mode(640, 480, 16, 72)}, {mrYes}, 0, true, {},
       TDevMode{base, 16, 640, 480, 0}, false},
      {"no usable mode", 8, 800, 600, 75, {mode(800, 600, 8, 75), mode(1024, 768, 32, 60)}, {}, 0, false,
       {"Your computer doesn't support graphic modes higher than 8bit. Please contact Brightmoor's technical support"},
       std::nullopt, false},
      {"declined", 8, 640, 480, 60, {mode(640, 480, 16, 60)}, {mrNo}, 0, false, {}, std::nullopt, false},
      {"restart needed, accepted", 8, 640, 480, 60, {mode(640, 480, 16, 60)}, {mrYes, mrYes}, DISP_CHANGE_RESTART,
       false, {}, TDevMode{base | DM_DISPLAYFREQUENCY, 16, 640, 480, 60}, true},
      {"restart needed, declined", 8, 640, 480, 60, {mode(640, 480, 16, 60)}, {mrYes, mrNo}, DISP_CHANGE_RESTART,
       false, {"You need to restart your computer now."}, TDevMode{base | DM_DISPLAYFREQUENCY, 16, 640, 480, 60},
       false},
      {"change fails otherwise", 8, 640, 480, 60, {mode(640, 480, 16, 60)}, {mrYes}, DISP_CHANGE_FAILED, true,
       {"Error on Video Mode"}, TDevMode{base | DM_DISPLAYFREQUENCY, 16, 640, 480, 60}, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The raw pointers outlive the handover of ownership, so the test can read the recorded
    // changes and exit flags. The next case replaces both backends.
    auto *fake = new FakeDisplay();
    fake->Bits = c.bits;
    fake->Width = c.width;
    fake->Height = c.height;
    fake->Refresh = c.refresh;
    fake->Modes = c.modes;
    fake->ChangeResult = c.changeResult;
    SetDisplayBackend(std::unique_ptr<DisplayBackend>(fake));
    auto *reboot = new FakeRestart();
    SetRestartBackend(std::unique_ptr<RestartBackend>(reboot));
    ScriptedMessages local;
    // The answers are given to the questions in the order they are asked: the first accepts the
    // mode change, and the second, if any, accepts the restart.
    for (int32_t a : c.answers) local.Answer(a);
    EXPECT_EQ(Start(), c.starts);
    std::vector<std::string> messages;
    size_t questions = 0;
    for (const MessageRecord &r : local.Records()) {
      if (r.kind == MessageRecord::Dialog) ++questions;
      else if (r.kind == MessageRecord::Message) messages.push_back(r.text);
    }
    EXPECT_EQ(questions, c.answers.size());
    EXPECT_EQ(messages, c.messages);
    if (c.changedTo) {
      ASSERT_EQ(fake->Changes.size(), 1u);
      const TDevMode &m = fake->Changes[0].mode;
      EXPECT_EQ(m.dmFields, c.changedTo->dmFields);
      EXPECT_EQ(m.dmBitsPerPel, c.changedTo->dmBitsPerPel);
      EXPECT_EQ(m.dmPelsWidth, c.changedTo->dmPelsWidth);
      EXPECT_EQ(m.dmPelsHeight, c.changedTo->dmPelsHeight);
      // The frequency is compared only when it was part of the request, as it is not in the 640 x
      // 480 case.
      if (c.changedTo->dmFields & DM_DISPLAYFREQUENCY) {
        EXPECT_EQ(m.dmDisplayFrequency, c.changedTo->dmDisplayFrequency);
      }
      EXPECT_EQ(fake->Changes[0].flags, CDS_UPDATEREGISTRY);
    } else {
      EXPECT_TRUE(fake->Changes.empty());
    }
    // A restart is asked for politely, never forced.
    EXPECT_EQ(reboot->ExitFlags, c.restarted ? std::vector<uint32_t>{EWX_REBOOT} : std::vector<uint32_t>{});
    if (c.starts) {
      EXPECT_FALSE(Form1->Terminating);
    }
    // The windows are torn down so that the next case starts from scratch.
    player::DestroyProgramWindows();
  }
}

TEST_F(LanternTest, FirstScreenIsRegistrationWithoutUsersElseLogin) {
  ASSERT_TRUE(Start());
  EXPECT_EQ(Form1->Screen, player::scRegistration);
  db::UserInfoStruct ann;
  ann.UserName = "ann";
  ann.Password = "pw";
  Form1->User->AddUser(ann);
  // The added user must outlive the teardown, so the second start finds a user and opens the login
  // screen.
  player::DestroyProgramWindows();
  ASSERT_TRUE(Start());
  EXPECT_EQ(Form1->Screen, player::scLogin);
  EXPECT_EQ(Form1->windowTitle(), "Kestrel");
  EXPECT_EQ(Form1->size(), QSize(640, 480));
  // The media library (and the libraries it pulls in) waits for a clip.
  EXPECT_EQ(dlopen("libmpv.so.2", RTLD_LAZY | RTLD_NOLOAD), nullptr);
}

TEST_F(LanternTest, ShutDownEndsATrainingSessionAndLeavesALoginAlone) {
  auto status = [](int32_t id) {
    db::UserInfoStruct read;
    read.ID = id;
    Form1->User->GetUser(read);
    return read.Status;
  };
  ASSERT_TRUE(Start());
  db::UserInfoStruct ann;
  ann.UserName = "ann";
  ann.Password = "pw";
  const int32_t annId = Form1->User->AddUser(ann);
  // Logged in, closed before any movie page: shut-down writes nothing.
  Form1->User->SetStatus(annId, 1, 0);
  Form1->UserId = annId;
  player::DestroyProgramWindows();
  ASSERT_TRUE(Start());
  EXPECT_EQ(status(annId), 1);

  // On a movie page: the training session is ended and the user logged out.
  const int32_t session = Form1->TestSession->AddTestSession(1);
  ASSERT_GT(session, 0);
  Form1->TestSession->StartTest(20, 0);
  // Status 2 with an open training session is set back to 0 when the program shuts down.
  Form1->User->SetStatus(annId, 2, session);
  Form1->UserId = annId;
  Form1->TrainingSessionId = session;
  player::DestroyProgramWindows();
  ASSERT_TRUE(Start());
  EXPECT_EQ(status(annId), 0);
}

}  // namespace
}  // namespace kestrel::test
