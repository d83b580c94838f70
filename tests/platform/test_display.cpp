// The display and restart layer: the real screen through Qt, the fakes, and
// every branch of the restart sequence.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <string>
#include <vector>

#include "Display.h"
#include "MessageService.h"
#include "media/QtTestApp.h"

namespace kestrel {
namespace {

// The backends are process-wide, so TearDown puts the real ones back by passing nullptr. SetUp
// makes sure the one QApplication exists before any screen is queried.
class DisplayTest : public ::testing::Test {
 protected:
  void SetUp() override { test::App(); }
  void TearDown() override {
    SetDisplayBackend(nullptr);
    SetRestartBackend(nullptr);
  }
};

TEST_F(DisplayTest, RealDisplayReportsTheScreenAndRefusesOtherModes) {
  const QScreen *screen = QGuiApplication::primaryScreen();
  ASSERT_NE(screen, nullptr);
  // Device caps come from the primary screen, with its depth as the bits per pixel.
  EXPECT_EQ(GetDeviceCaps(BITSPIXEL), screen->depth());
  EXPECT_GT(GetDeviceCaps(BITSPIXEL), 8);
  // Sizes are given in device pixels. A screen 1280 wide at ratio 1.5 reports 1920.
  EXPECT_EQ(GetDeviceCaps(HORZRES), qRound(screen->geometry().width() * screen->devicePixelRatio()));
  EXPECT_EQ(GetDeviceCaps(VERTRES), qRound(screen->geometry().height() * screen->devicePixelRatio()));
  EXPECT_EQ(GetDeviceCaps(VREFRESH), qRound(screen->refreshRate()));
  // An index the layer does not know gives 0.
  EXPECT_EQ(GetDeviceCaps(99), 0);

  TDevMode current;
  // The real display lists only its current mode, at index 0.
  ASSERT_TRUE(EnumDisplaySettings(0, current));
  EXPECT_EQ(current.dmBitsPerPel, static_cast<uint32_t>(screen->depth()));
  EXPECT_EQ(current.dmPelsWidth, static_cast<uint32_t>(GetDeviceCaps(HORZRES)));
  TDevMode next;
  EXPECT_FALSE(EnumDisplaySettings(1, next));

  // Asking for the mode already in use succeeds.
  EXPECT_EQ(ChangeDisplaySettings(current, CDS_UPDATEREGISTRY), DISP_CHANGE_SUCCESSFUL);
  TDevMode other = current;
  other.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT;
  other.dmPelsWidth = 640;
  // Picks a height sure to differ from the current one, so the request always names a mode that
  // the real display refuses.
  other.dmPelsHeight = current.dmPelsHeight == 480 ? 400 : 480;
  EXPECT_EQ(ChangeDisplaySettings(other, CDS_UPDATEREGISTRY), DISP_CHANGE_FAILED);
  // A refused change leaves the screen's mode as it was.
  EXPECT_EQ(GetDeviceCaps(VERTRES), static_cast<int32_t>(current.dmPelsHeight));
}

TEST_F(DisplayTest, FakeDisplayListsItsModesAndAppliesOnlySuccessfulChanges) {
  // A reference is kept before ownership moves to the layer. It stays valid until the backend is
  // replaced.
  auto owned = std::make_unique<FakeDisplay>();
  FakeDisplay &fake = *owned;
  fake.Width = 800;
  fake.Height = 600;
  fake.Bits = 8;
  fake.Refresh = 75;
  fake.Modes = {{DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT, 8, 800, 600, 75},
                {DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT, 16, 640, 480, 60}};
  SetDisplayBackend(std::move(owned));

  EXPECT_EQ(GetDeviceCaps(BITSPIXEL), 8);
  EXPECT_EQ(GetDeviceCaps(VREFRESH), 75);
  TDevMode mode;
  std::vector<uint32_t> bits;
  // Enumeration stops at the first index that returns false, which yields the fake's modes in
  // their order.
  for (uint32_t i = 0; EnumDisplaySettings(i, mode); ++i) bits.push_back(mode.dmBitsPerPel);
  EXPECT_EQ(bits, (std::vector<uint32_t>{8, 16}));

  // The refresh of 0 is not applied, because the field mask leaves that field out.
  TDevMode wanted{DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT, 16, 640, 480, 0};
  // Each result other than success is passed back to the caller unchanged.
  for (int32_t result : {DISP_CHANGE_RESTART, DISP_CHANGE_FAILED, DISP_CHANGE_BADMODE}) {
    fake.ChangeResult = result;
    EXPECT_EQ(ChangeDisplaySettings(wanted, CDS_UPDATEREGISTRY), result);
    EXPECT_EQ(GetDeviceCaps(BITSPIXEL), 8) << "a change that did not succeed changed the mode";
  }
  fake.ChangeResult = DISP_CHANGE_SUCCESSFUL;
  EXPECT_EQ(ChangeDisplaySettings(wanted, CDS_UPDATEREGISTRY), DISP_CHANGE_SUCCESSFUL);
  EXPECT_EQ(GetDeviceCaps(BITSPIXEL), 16);
  EXPECT_EQ(GetDeviceCaps(HORZRES), 640);
  EXPECT_EQ(GetDeviceCaps(VREFRESH), 75);  // not in the field mask: unchanged
  // Every request is recorded, failed ones included: three failures and one success.
  ASSERT_EQ(fake.Changes.size(), 4u);
  EXPECT_EQ(fake.Changes.back().flags, CDS_UPDATEREGISTRY);
  EXPECT_EQ(fake.Changes.back().mode.dmFields, wanted.dmFields);

  SetDisplayBackend(nullptr);  // back to the real screen
  EXPECT_EQ(GetDeviceCaps(BITSPIXEL), QGuiApplication::primaryScreen()->depth());
}

TEST_F(DisplayTest, RestartTakesEachBranchOfItsSequence) {
  struct Case {
    const char *name;
    uint32_t platform;
    bool token, lookup;
    uint32_t adjustError;
    std::vector<std::string> calls;
    const char *failure;  // caption of the "Exit Error" box, or none
    bool exitOk = true;   // whether the system takes the request
  };
  // This is the full sequence a restart runs on the newer platform when every step succeeds.
  const std::vector<std::string> all = {"PlatformId", "OpenProcessToken", "LookupPrivilegeValue",
                                        "AdjustTokenPrivileges", "ExitWindowsEx"};
  const Case cases[] = {
      {"older platform restarts at once", VER_PLATFORM_WIN32_WINDOWS, true, true, 0,
       {"PlatformId", "ExitWindowsEx"}, nullptr},
      {"all steps succeed", VER_PLATFORM_WIN32_NT, true, true, 0, all, nullptr},
      {"no token", VER_PLATFORM_WIN32_NT, false, true, 0, {"PlatformId", "OpenProcessToken"},
       "OpenProcessToken() Failed"},
      {"no privilege", VER_PLATFORM_WIN32_NT, true, false, 0,
       {"PlatformId", "OpenProcessToken", "LookupPrivilegeValue"}, "LookupPrivilegeValue() Failed"},
      {"privilege not granted", VER_PLATFORM_WIN32_NT, true, true, 1300,
       {"PlatformId", "OpenProcessToken", "LookupPrivilegeValue", "AdjustTokenPrivileges"},
       "AdjustTokenPrivileges() Failed"},
      {"the system turns the request down", VER_PLATFORM_WIN32_NT, true, true, 0, all, nullptr, false},
  };
  // Each case installs a fresh fake, because the layer owns its backend and replacing it discards
  // the old one.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto owned = std::make_unique<FakeRestart>();
    FakeRestart &fake = *owned;
    fake.Platform = c.platform;
    fake.TokenOk = c.token;
    fake.LookupOk = c.lookup;
    // A nonzero AdjustError makes the privilege step fail, as the "privilege not granted" case
    // expects.
    fake.AdjustError = c.adjustError;
    fake.ExitOk = c.exitOk;
    SetRestartBackend(std::move(owned));
    // Records the messages the restart shows, so the cases can check them.
    ScriptedMessages script;
    RebootWindows();
    EXPECT_EQ(std::vector<std::string>(fake.Calls.begin(), fake.Calls.end()), c.calls);
    if (c.failure == nullptr) {
      // Never a forced restart: other programs get to save and close.
      EXPECT_EQ(fake.ExitFlags, std::vector<uint32_t>{EWX_REBOOT});
      if (c.exitOk) {
        EXPECT_TRUE(script.Records().empty());
      } else {
        ASSERT_EQ(script.Records().size(), 1u);
        EXPECT_EQ(script.Records()[0].caption, "Restart");
        EXPECT_NE(script.Records()[0].text.find("restart it yourself"), std::string::npos);
      }
    } else {
      // A failed step shows one "Exit Error" box naming the call, and the restart request is never
      // sent.
      ASSERT_EQ(script.Records().size(), 1u);
      EXPECT_EQ(script.Records()[0].kind, MessageRecord::Box);
      EXPECT_EQ(script.Records()[0].text, "Exit Error");
      EXPECT_EQ(script.Records()[0].caption, c.failure);
      EXPECT_EQ(script.Records()[0].buttons, MB_OK);
      EXPECT_TRUE(fake.ExitFlags.empty());
    }
  }
}

}  // namespace
}  // namespace kestrel
