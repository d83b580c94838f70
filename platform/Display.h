// The display's colour depth and modes, and restarting the machine, as the
// player's start-up asks for them.
//
// The calls keep the Windows API's shape and numbers. Behind them sit
// swappable backends: the real ones read the screen through Qt and do only
// what is safe on Linux (the current mode is the one mode listed; changing
// to another mode and restarting the machine are reported as not possible),
// and the fakes let tests walk every branch.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace kestrel {

// GetDeviceCaps indices.
constexpr int32_t HORZRES = 8;
constexpr int32_t VERTRES = 10;
constexpr int32_t BITSPIXEL = 12;
constexpr int32_t VREFRESH = 116;

// Fields of a display mode record.
constexpr uint32_t DM_BITSPERPEL = 0x00040000;
constexpr uint32_t DM_PELSWIDTH = 0x00080000;
constexpr uint32_t DM_PELSHEIGHT = 0x00100000;
constexpr uint32_t DM_DISPLAYFREQUENCY = 0x00400000;

constexpr uint32_t CDS_UPDATEREGISTRY = 0x01;

// ChangeDisplaySettings results.
constexpr int32_t DISP_CHANGE_SUCCESSFUL = 0;
constexpr int32_t DISP_CHANGE_RESTART = 1;
constexpr int32_t DISP_CHANGE_FAILED = -1;
constexpr int32_t DISP_CHANGE_BADMODE = -2;
constexpr int32_t DISP_CHANGE_NOTUPDATED = -3;
constexpr int32_t DISP_CHANGE_BADFLAGS = -4;
constexpr int32_t DISP_CHANGE_BADPARAM = -5;

// The part of a display mode record the player reads and writes.
struct TDevMode {
  uint32_t dmFields = 0;
  uint32_t dmBitsPerPel = 0;
  uint32_t dmPelsWidth = 0;
  uint32_t dmPelsHeight = 0;
  uint32_t dmDisplayFrequency = 0;
};

class DisplayBackend {
 public:
  virtual ~DisplayBackend() = default;
  // A capability of the desktop: HORZRES, VERTRES, BITSPIXEL, VREFRESH;
  // 0 for any other index.
  virtual int32_t DeviceCaps(int32_t index) = 0;
  // Mode number `index` from 0; false past the last.
  virtual bool EnumMode(uint32_t index, TDevMode &mode) = 0;
  // Switches to the fields of `mode` that dmFields names.
  virtual int32_t ChangeMode(const TDevMode &mode, uint32_t flags) = 0;
};

// The screen as Qt sees it (primary screen; physical pixels). No screen
// reads as 0 everywhere and lists no mode.
class ScreenDisplay : public DisplayBackend {
 public:
  int32_t DeviceCaps(int32_t index) override;
  bool EnumMode(uint32_t index, TDevMode &mode) override;
  // DISP_CHANGE_SUCCESSFUL for the mode already in use, else
  // DISP_CHANGE_FAILED: the display is the desktop's to set.
  int32_t ChangeMode(const TDevMode &mode, uint32_t flags) override;
};

// A display for tests: a current mode, a list of modes and the result the
// next changes give. A successful change becomes the current mode.
class FakeDisplay : public DisplayBackend {
 public:
  int32_t Width = 640;
  int32_t Height = 480;
  int32_t Bits = 32;
  int32_t Refresh = 60;
  std::vector<TDevMode> Modes;
  int32_t ChangeResult = DISP_CHANGE_SUCCESSFUL;

  struct Change {
    TDevMode mode;
    uint32_t flags;
  };
  std::vector<Change> Changes;  // every ChangeMode call, in order

  int32_t DeviceCaps(int32_t index) override;
  bool EnumMode(uint32_t index, TDevMode &mode) override;
  int32_t ChangeMode(const TDevMode &mode, uint32_t flags) override;
};

// Installs a backend and returns the one it replaces; nullptr restores the
// real one. The first call of the functions below makes a ScreenDisplay.
std::unique_ptr<DisplayBackend> SetDisplayBackend(std::unique_ptr<DisplayBackend> backend);

int32_t GetDeviceCaps(int32_t index);
bool EnumDisplaySettings(uint32_t modeNum, TDevMode &mode);
int32_t ChangeDisplaySettings(const TDevMode &mode, uint32_t flags);

// Restarting the machine.
constexpr uint32_t VER_PLATFORM_WIN32_WINDOWS = 1;
constexpr uint32_t VER_PLATFORM_WIN32_NT = 2;
constexpr uint32_t EWX_REBOOT = 0x02;
constexpr uint32_t EWX_FORCE = 0x04;

// The steps RebootWindows takes, one call each.
class RestartBackend {
 public:
  virtual ~RestartBackend() = default;
  virtual uint32_t PlatformId() = 0;
  // The process's right to ask for a restart: open its token, look up the
  // shutdown privilege, enable it (the last returns the error code, 0 when
  // it succeeded).
  virtual bool OpenProcessToken() = 0;
  virtual bool LookupShutdownPrivilege() = 0;
  virtual uint32_t AdjustTokenPrivileges() = 0;
  virtual bool ExitWindowsEx(uint32_t flags) = 0;
};

// The desktop's own restart: nothing to enable on this side (the desktop
// decides who may restart), and the request goes to the session manager,
// which asks the user and lets every program save and close on its own.
// Without a session manager that answers, the restart is reported as not
// possible; the machine is never restarted out from under other programs.
class SystemRestart : public RestartBackend {
 public:
  uint32_t PlatformId() override { return VER_PLATFORM_WIN32_NT; }
  bool OpenProcessToken() override { return true; }
  bool LookupShutdownPrivilege() override { return true; }
  uint32_t AdjustTokenPrivileges() override { return 0; }
  bool ExitWindowsEx(uint32_t flags) override;
};

// Restart steps for tests: each succeeds unless told to fail; the calls are
// recorded.
class FakeRestart : public RestartBackend {
 public:
  uint32_t Platform = VER_PLATFORM_WIN32_NT;
  bool TokenOk = true;
  bool LookupOk = true;
  uint32_t AdjustError = 0;
  bool ExitOk = true;  // what ExitWindowsEx answers

  std::vector<const char *> Calls;  // the step names, in order
  std::vector<uint32_t> ExitFlags;  // the flags of every ExitWindowsEx

  uint32_t PlatformId() override;
  bool OpenProcessToken() override;
  bool LookupShutdownPrivilege() override;
  uint32_t AdjustTokenPrivileges() override;
  bool ExitWindowsEx(uint32_t flags) override;
};

std::unique_ptr<RestartBackend> SetRestartBackend(std::unique_ptr<RestartBackend> backend);

// Asks for a restart, never a forced one (no EWX_FORCE): outside the NT
// family at once; within it after enabling the shutdown privilege, each
// failing step reported with the message box "Exit Error" captioned with the
// step that failed. A request the system turns down is reported too, asking
// the user to restart the computer.
void RebootWindows();

}  // namespace kestrel
