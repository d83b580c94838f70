/*
 * Routes the Windows-shaped display and restart calls to whichever backend sits in two
 * function-local slots. An empty slot gets the real backend on first use; SetDisplayBackend and
 * SetRestartBackend swap in another and return the old one, and nullptr empties the slot so the
 * next call rebuilds the real one. RebootWindows drives a RestartBackend through its steps in a
 * fixed order.
 */
#include "Display.h"

#include <QGuiApplication>
#include <QScreen>
#include <cmath>
#include <utility>

#include "MessageService.h"

namespace kestrel {
namespace {

std::unique_ptr<DisplayBackend> &DisplaySlot() {
  static std::unique_ptr<DisplayBackend> backend;
  return backend;
}

DisplayBackend &CurrentDisplay() {
  // An empty slot, at start or after SetDisplayBackend(nullptr), gets a fresh ScreenDisplay.
  if (!DisplaySlot()) DisplaySlot() = std::make_unique<ScreenDisplay>();
  return *DisplaySlot();
}

std::unique_ptr<RestartBackend> &RestartSlot() {
  static std::unique_ptr<RestartBackend> backend;
  return backend;
}

RestartBackend &CurrentRestart() {
  if (!RestartSlot()) RestartSlot() = std::make_unique<SystemRestart>();
  return *RestartSlot();
}

// Whether `mode` asks for nothing but what (width, height, bits, refresh)
// already is.
bool IsCurrent(const TDevMode &mode, uint32_t width, uint32_t height, uint32_t bits, uint32_t refresh) {
  // Fields not named in dmFields are not compared, so a mode with dmFields 0 always counts as
  // current; a named width of 1024 against a current 1920 gives false.
  if ((mode.dmFields & DM_PELSWIDTH) && mode.dmPelsWidth != width) return false;
  if ((mode.dmFields & DM_PELSHEIGHT) && mode.dmPelsHeight != height) return false;
  if ((mode.dmFields & DM_BITSPERPEL) && mode.dmBitsPerPel != bits) return false;
  if ((mode.dmFields & DM_DISPLAYFREQUENCY) && mode.dmDisplayFrequency != refresh) return false;
  return true;
}

}  // namespace

int32_t ScreenDisplay::DeviceCaps(int32_t index) {
  const QScreen *screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return 0;
  // Qt's geometry is in device-independent pixels; times the ratio it gives physical pixels, so
  // 1280 wide at ratio 1.5 reads as 1920.
  const double ratio = screen->devicePixelRatio();
  switch (index) {
    case HORZRES:
      return static_cast<int32_t>(std::lround(screen->geometry().width() * ratio));
    case VERTRES:
      return static_cast<int32_t>(std::lround(screen->geometry().height() * ratio));
    case BITSPIXEL:
      return screen->depth();
    case VREFRESH:
      return static_cast<int32_t>(std::lround(screen->refreshRate()));
    default:
      return 0;
  }
}

bool ScreenDisplay::EnumMode(uint32_t index, TDevMode &mode) {
  // Only mode 0 exists: the current mode, with all four fields named.
  if (index != 0 || QGuiApplication::primaryScreen() == nullptr) return false;
  mode.dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFREQUENCY;
  mode.dmPelsWidth = static_cast<uint32_t>(DeviceCaps(HORZRES));
  mode.dmPelsHeight = static_cast<uint32_t>(DeviceCaps(VERTRES));
  mode.dmBitsPerPel = static_cast<uint32_t>(DeviceCaps(BITSPIXEL));
  mode.dmDisplayFrequency = static_cast<uint32_t>(DeviceCaps(VREFRESH));
  return true;
}

// The flags are ignored and nothing is switched; the request succeeds only when it asks for
// nothing new.
int32_t ScreenDisplay::ChangeMode(const TDevMode &mode, uint32_t) {
  TDevMode current;
  if (!EnumMode(0, current)) return DISP_CHANGE_FAILED;
  return IsCurrent(mode, current.dmPelsWidth, current.dmPelsHeight, current.dmBitsPerPel,
                   current.dmDisplayFrequency)
             ? DISP_CHANGE_SUCCESSFUL
             : DISP_CHANGE_FAILED;
}

int32_t FakeDisplay::DeviceCaps(int32_t index) {
  switch (index) {
    case HORZRES:
      return Width;
    case VERTRES:
      return Height;
    case BITSPIXEL:
      return Bits;
    case VREFRESH:
      return Refresh;
    default:
      return 0;
  }
}

bool FakeDisplay::EnumMode(uint32_t index, TDevMode &mode) {
  if (index >= Modes.size()) return false;
  mode = Modes[index];
  return true;
}

int32_t FakeDisplay::ChangeMode(const TDevMode &mode, uint32_t flags) {
  // Every call is recorded, failing ones too; only on success does the current mode take the
  // fields dmFields names.
  Changes.push_back({mode, flags});
  if (ChangeResult == DISP_CHANGE_SUCCESSFUL) {
    if (mode.dmFields & DM_PELSWIDTH) Width = static_cast<int32_t>(mode.dmPelsWidth);
    if (mode.dmFields & DM_PELSHEIGHT) Height = static_cast<int32_t>(mode.dmPelsHeight);
    if (mode.dmFields & DM_BITSPERPEL) Bits = static_cast<int32_t>(mode.dmBitsPerPel);
    if (mode.dmFields & DM_DISPLAYFREQUENCY) Refresh = static_cast<int32_t>(mode.dmDisplayFrequency);
  }
  return ChangeResult;
}

std::unique_ptr<DisplayBackend> SetDisplayBackend(std::unique_ptr<DisplayBackend> backend) {
  return std::exchange(DisplaySlot(), std::move(backend));
}

int32_t GetDeviceCaps(int32_t index) { return CurrentDisplay().DeviceCaps(index); }

bool EnumDisplaySettings(uint32_t modeNum, TDevMode &mode) { return CurrentDisplay().EnumMode(modeNum, mode); }

int32_t ChangeDisplaySettings(const TDevMode &mode, uint32_t flags) {
  return CurrentDisplay().ChangeMode(mode, flags);
}

uint32_t FakeRestart::PlatformId() {
  // Each fake step appends its Windows call name before answering, so tests can check which steps
  // ran and in what order.
  Calls.push_back("PlatformId");
  return Platform;
}

bool FakeRestart::OpenProcessToken() {
  Calls.push_back("OpenProcessToken");
  return TokenOk;
}

bool FakeRestart::LookupShutdownPrivilege() {
  Calls.push_back("LookupPrivilegeValue");
  return LookupOk;
}

uint32_t FakeRestart::AdjustTokenPrivileges() {
  Calls.push_back("AdjustTokenPrivileges");
  return AdjustError;
}

bool FakeRestart::ExitWindowsEx(uint32_t flags) {
  Calls.push_back("ExitWindowsEx");
  ExitFlags.push_back(flags);
  return ExitOk;
}

std::unique_ptr<RestartBackend> SetRestartBackend(std::unique_ptr<RestartBackend> backend) {
  return std::exchange(RestartSlot(), std::move(backend));
}

void RebootWindows() {
  RestartBackend &system = CurrentRestart();
  // Asks for a plain reboot, never with EWX_FORCE; a refusal is reported to the user, not retried.
  auto ask = [&system] {
    if (!system.ExitWindowsEx(EWX_REBOOT))
      MessageBox("The computer could not be restarted from here. Please restart it yourself.", "Restart", MB_OK);
  };
  // Outside the NT family no privilege is needed, so the request goes out at once.
  if (system.PlatformId() != VER_PLATFORM_WIN32_NT) {
    ask();
    return;
  }
  // The privilege steps run in order; the first failure shows its message and no restart is
  // requested.
  if (!system.OpenProcessToken()) {
    MessageBox("Exit Error", "OpenProcessToken() Failed", MB_OK);
    return;
  }
  if (!system.LookupShutdownPrivilege()) {
    MessageBox("Exit Error", "LookupPrivilegeValue() Failed", MB_OK);
    return;
  }
  // This step returns an error code, so any non-zero value is a failure.
  if (system.AdjustTokenPrivileges() != 0) {
    MessageBox("Exit Error", "AdjustTokenPrivileges() Failed", MB_OK);
    return;
  }
  ask();
}

}  // namespace kestrel
