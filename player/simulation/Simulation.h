// Simulation files: the exercises the testing control plays.
//
// A simulation is a run of frames, each a screen picture with one thing for
// the learner to do on it: click inside a region, or type a text into a
// field at a region. A file holds everything it needs, because a question
// keeps it whole in a memo and writes it out before it is shown.
//
// The file is a zip archive holding a manifest, "simulation.ini", and the
// pictures it names. The manifest is Windows-1252 text in the INI form:
//
//   [Simulation]
//   Version=1
//   Title=Saving a report
//   Frames=2
//
//   [Frame1]
//   ; Region: left, top, width, height in picture pixels
//   Picture=frame1.png
//   Action=click
//   Region=120,40,80,24
//
//   [Frame2]
//   ; the text field sits at Region; Text is compared exactly, surrounding
//   ; blanks aside
//   Picture=frame2.png
//   Action=type
//   Region=10,10,200,22
//   Text=Quarterly report
//
// Section and key names match without regard to case; lines may end in CRLF
// or LF; lines starting with ";" are comments (a ";" after a value is part of
// the value); blanks around names and values are dropped. The reader never extracts
// anything to disk: it reads the named entries into memory, with limits on
// their sizes.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel::player {

// The newest manifest version this build reads and the one it writes.
inline constexpr int32_t kSimulationVersion = 1;

// The archive entry that marks a zip as a simulation.
inline constexpr std::string_view kSimulationManifest = "simulation.ini";

// Limits that keep a hostile file from exhausting memory.
inline constexpr int32_t kMaxSimulationFrames = 1000;
inline constexpr uint64_t kMaxSimulationEntryBytes = 64ull << 20;
inline constexpr uint64_t kMaxSimulationTotalBytes = 256ull << 20;
// Pictures are small files that may decode to huge images: one picture may
// hold at most an 8K screen's pixels, and the different pictures of a file
// together at most this many (what showing them once costs in decoding).
inline constexpr uint64_t kMaxSimulationPicturePixels = 7680ull * 4320;
inline constexpr uint64_t kMaxSimulationPixels = 256ull << 20;

class SimulationError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class SimAction { Click, Type };

struct SimRegion {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Width = 0;
  int32_t Height = 0;

  bool Contains(int32_t x, int32_t y) const {
    return x >= Left && y >= Top && x - Left < Width && y - Top < Height;
  }
  bool operator==(const SimRegion &) const = default;
};

struct SimulationFrame {
  std::string Picture;      // entry name in the archive (a file name in a description)
  std::string PictureData;  // the picture file's bytes; may hold NUL anywhere
  SimAction Action = SimAction::Click;
  SimRegion Region;
  std::string Text;         // what to type, for SimAction::Type (Windows-1252)
};

struct Simulation {
  int32_t Version = kSimulationVersion;
  std::string Title;
  std::vector<SimulationFrame> Frames;
};

// Why a file could not be read, as the testing control reports it.
enum class SimReadStatus {
  Ok,
  Missing,        // no such file, or it cannot be opened
  NotSimulation,  // not a zip archive (or a truncated one), or no manifest in it
  Damaged,        // a simulation whose manifest or pictures are unusable
  NewerVersion,   // written by a newer version than this build reads
};

struct SimReadResult {
  SimReadStatus Status = SimReadStatus::Missing;
  int32_t Version = 0;  // the manifest's version, when it could be read
  std::string Error;    // a sentence for logs and tests
  Simulation Sim;       // complete only when Status is Ok
};

// Parses a manifest (or a simbuild description, which has the same form).
// Frames get Picture but no PictureData. Throws SimulationError naming the
// line or key at fault. A version newer than kSimulationVersion is returned
// as it stands so the caller can report it; frames are then not parsed.
Simulation ParseManifest(std::string_view text);

// The manifest text for `sim` (CRLF line ends).
std::string FormatManifest(const Simulation &sim);

// Reads a simulation file from a native path, or from the file's bytes.
SimReadResult ReadSimulation(const std::string &nativePath);
SimReadResult ReadSimulationFromBytes(std::string_view bytes);

// Writes `sim` to a native path: the manifest plus each frame's PictureData
// under its Picture name. Written to a temporary file beside the target and
// renamed into place, so a failed write leaves an existing file untouched.
// Throws SimulationError for an invalid simulation or a failed write.
void WriteSimulation(const Simulation &sim, const std::string &nativePath);

}  // namespace kestrel::player
