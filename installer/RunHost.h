// What the installer's runs need of the window they run in: the progress
// line, letting pending messages run, the file version reader, and a clock
// to wait by. The main window is one; tests give their own.
#pragma once

#include <cstdint>
#include <string>

namespace kestrel {

class RunHost {
 public:
  virtual ~RunHost() = default;
  // The progress line (the caption of Panel1).
  virtual void SetCaption(const std::string &text) = 0;
  virtual std::string Caption() const = 0;
  // Lets pending window messages run.
  virtual void ProcessMessages() = 0;
  // The file version of a native file as four numbers joined by "." (the
  // version reader's label), or empty when it has no version resource.
  virtual std::string FileVersionText(const std::string &nativeFile) = 0;
  // Waits `ms` milliseconds without letting messages run.
  virtual void Sleep(int ms) = 0;
  // Milliseconds on a steady clock.
  virtual std::int64_t NowMs() = 0;
};

// The real clock for hosts that have no other.
void SleepMs(int ms);
std::int64_t SteadyNowMs();

}  // namespace kestrel
