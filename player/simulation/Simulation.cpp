/*
 * Reads and writes simulation archives. ReadSimulation loads a regular file into memory and hands
 * the bytes to ReadSimulationFromBytes. That function opens them as a zip with libzip, finds the
 * manifest by name without regard to case, and parses it through ParseIni and ParseManifest. It
 * then reads each distinct picture entry once. All entries draw on one byte budget, so the limits
 * hold for the archive as a whole. WriteSimulation checks the whole Simulation first, writes the
 * manifest from FormatManifest and every distinct picture into "<path>.new", and only then renames
 * that file over the target.
 */
#include "simulation/Simulation.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <sstream>

namespace kestrel::player {

namespace {

// Only ASCII A to Z are lowered. Bytes above 0x7F, such as Windows-1252 letters, pass unchanged,
// so matching without regard to case covers ASCII only.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char &c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Dropping CR here is what lets CRLF lines parse like LF lines. Example: "  a b \r" gives "a b".
// An all-blank input gives an empty view.
std::string_view Trim(std::string_view s) {
  const char *blanks = " \t\r\n";
  size_t b = s.find_first_not_of(blanks);
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(blanks);
  return s.substr(b, e - b + 1);
}

// Sections and keys of an INI text, names lowered; the first of duplicate
// sections or keys wins.
struct IniText {
  // Keyed by lowered section name, then lowered key. Values keep their case.
  std::map<std::string, std::map<std::string, std::string>> Sections;

  // Names must already be lowered. The pointer refers into the map and stays valid only while this
  // IniText lives. A missing section or key gives nullptr.
  const std::string *Find(const std::string &section, const std::string &key) const {
    auto s = Sections.find(section);
    if (s == Sections.end()) return nullptr;
    auto k = s->second.find(key);
    return k == s->second.end() ? nullptr : &k->second;
  }
};

IniText ParseIni(std::string_view text) {
  IniText ini;
  std::map<std::string, std::string> *current = nullptr;
  std::set<std::string> seen;
  bool duplicateSection = false;
  size_t lineNo = 0;
  size_t pos = 0;
  // The test is "<=" so that a last line without a newline is still read. For "a\n" (size 2), the
  // loop reads "a", then an empty line at pos 2, which is skipped; pos then becomes 3 and the loop
  // ends.
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = Trim(text.substr(pos, end - pos));
    pos = end + 1;
    ++lineNo;
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      // With front '[' and back ']' the line has at least two characters, so the substr below
      // cannot underflow. "[]" names the empty section.
      if (line.back() != ']') {
        throw SimulationError("line " + std::to_string(lineNo) + ": a section name must end in ']'");
      }
      std::string name = Lower(Trim(line.substr(1, line.size() - 2)));
      // A repeated section still sets current, because operator[] returns the existing map. Its
      // keys are then skipped below, so the first section wins as a whole. Key lines without '='
      // still throw inside it.
      duplicateSection = !seen.insert(name).second;
      current = &ini.Sections[name];
      continue;
    }
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
      throw SimulationError("line " + std::to_string(lineNo) + ": expected key=value");
    }
    if (current == nullptr) {
      throw SimulationError("line " + std::to_string(lineNo) + ": a value before the first section");
    }
    if (duplicateSection) continue;
    // emplace never overwrites, so the first of duplicate keys wins. Only the first '=' splits:
    // "Title = A=B" gives key "title" and value "A=B".
    current->emplace(Lower(Trim(line.substr(0, eq))), std::string(Trim(line.substr(eq + 1))));
  }
  return ini;
}

// The whole trimmed text must be consumed, and a value outside int32_t range fails. " 12 " gives
// 12; "12x", "+5" and "" give false.
bool ParseInt(std::string_view s, int32_t &out) {
  s = Trim(s);
  if (s.empty()) return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size();
}

// The first three items end at commas and the fourth is the rest, so "1,2,3,4,5" fails because
// "4,5" is no number. "120,40,80,24" gives Left 120, Top 40, Width 80, Height 24.
SimRegion ParseRegion(const std::string &value, const std::string &where) {
  SimRegion r;
  int32_t *parts[4] = {&r.Left, &r.Top, &r.Width, &r.Height};
  std::string_view rest = value;
  for (int i = 0; i < 4; ++i) {
    size_t comma = rest.find(',');
    std::string_view item = i < 3 ? rest.substr(0, comma) : rest;
    if ((i < 3 && comma == std::string_view::npos) || !ParseInt(item, *parts[i])) {
      throw SimulationError(where + ": Region must be left,top,width,height");
    }
    if (i < 3) rest = rest.substr(comma + 1);
  }
  if (r.Left < 0 || r.Top < 0 || r.Width <= 0 || r.Height <= 0) {
    throw SimulationError(where + ": Region needs a positive size inside the picture");
  }
  return r;
}

// A picture name is one plain archive entry name: no folders, nothing that
// another unzip tool could turn into a path outside its target folder, and
// no blanks around it (the manifest's values lose them when read).
bool PlainEntryName(const std::string &name) {
  // The char is cast to unsigned so that bytes above 0x7F (Windows-1252 letters) pass the
  // control-character test.
  if (name.empty() || name == "." || name == "..") return false;
  if (name.front() == ' ' || name.back() == ' ') return false;
  for (char c : name) {
    if (c == '/' || c == '\\' || c == ':' || static_cast<unsigned char>(c) < 0x20) return false;
  }
  return true;
}

// The enum has two values, so anything but Type is written as click.
const char *ActionName(SimAction a) { return a == SimAction::Type ? "type" : "click"; }

// Turns a libzip code from zip_open into text through a temporary zip_error_t, which is finalised
// after the text is copied.
std::string ZipErrorText(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

// zip_discard closes without writing anything, which is all a read-only archive needs. It also
// releases the source the archive took over.
struct ZipCloser {
  void operator()(zip_t *za) const { zip_discard(za); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipCloser>;

// Reads one entry whole, within the size limits; false with `error` set.
bool ReadEntry(zip_t *za, zip_int64_t index, uint64_t &budget, std::string &out, std::string &error) {
  // The size comes from the central directory. It is checked before any data is read, so a huge
  // stated size is refused without allocating.
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(za, static_cast<zip_uint64_t>(index), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) {
    error = "cannot read the size of an entry";
    return false;
  }
  // The budget is charged before reading, so even an entry that fails to read uses up its share.
  if (st.size > kMaxSimulationEntryBytes || st.size > budget) {
    error = "an entry is larger than a simulation may hold";
    return false;
  }
  budget -= st.size;
  zip_file_t *zf = zip_fopen_index(za, static_cast<zip_uint64_t>(index), 0);
  if (zf == nullptr) {
    error = std::string("cannot open an entry: ") + zip_strerror(za);
    return false;
  }
  out.assign(static_cast<size_t>(st.size), '\0');
  zip_uint64_t done = 0;
  // zip_fread may return less than asked; 0 or -1 stops the loop, and the length check below
  // catches the shortfall.
  while (done < st.size) {
    zip_int64_t n = zip_fread(zf, out.data() + done, st.size - done);
    if (n <= 0) break;
    done += static_cast<zip_uint64_t>(n);
  }
  // A read past the end confirms the checksum.
  char probe;
  // The one-byte read must return 0. An entry holding more data than its stated size returns 1
  // here and counts as damaged.
  bool clean = done == st.size && zip_fread(zf, &probe, 1) == 0;
  zip_fclose(zf);
  if (!clean) {
    error = "an entry is damaged";
    return false;
  }
  return true;
}

}  // namespace

// Section and key names are looked up lowered, because ParseIni lowered them. Frames are checked
// in number order and the first problem throws.
Simulation ParseManifest(std::string_view text) {
  IniText ini = ParseIni(text);
  Simulation sim;
  if (ini.Sections.find("simulation") == ini.Sections.end()) {
    throw SimulationError("no [Simulation] section");
  }
  const std::string *version = ini.Find("simulation", "version");
  if (version == nullptr || !ParseInt(*version, sim.Version) || sim.Version < 1) {
    throw SimulationError("[Simulation] needs Version, a whole number from 1");
  }
  // Title is not read either in this case; only Version is set.
  if (sim.Version > kSimulationVersion) return sim;
  if (const std::string *title = ini.Find("simulation", "title")) sim.Title = *title;

  int32_t frames = 0;
  const std::string *count = ini.Find("simulation", "frames");
  // Only sections Frame1 to FrameN are read; extra frame sections are ignored. The name is built
  // from the number, so "[Frame01]" does not count as Frame1.
  if (count == nullptr || !ParseInt(*count, frames) || frames < 1 || frames > kMaxSimulationFrames) {
    throw SimulationError("[Simulation] needs Frames, from 1 to " + std::to_string(kMaxSimulationFrames));
  }
  for (int32_t i = 1; i <= frames; ++i) {
    std::string section = "frame" + std::to_string(i);
    std::string where = "[Frame" + std::to_string(i) + "]";
    if (ini.Sections.find(section) == ini.Sections.end()) throw SimulationError(where + " is missing");
    SimulationFrame frame;
    const std::string *picture = ini.Find(section, "picture");
    // The name is only required to be non-empty here; whether it is a plain entry name is checked
    // when the archive is read.
    if (picture == nullptr || picture->empty()) throw SimulationError(where + " needs Picture");
    frame.Picture = *picture;
    const std::string *action = ini.Find(section, "action");
    // Action is lowered, so "Click" and "TYPE" are accepted. A missing Action becomes "" and
    // throws.
    std::string act = action ? Lower(*action) : std::string();
    if (act == "click") {
      frame.Action = SimAction::Click;
    } else if (act == "type") {
      frame.Action = SimAction::Type;
    } else {
      throw SimulationError(where + ": Action must be click or type");
    }
    const std::string *region = ini.Find(section, "region");
    if (region == nullptr) throw SimulationError(where + " needs Region");
    frame.Region = ParseRegion(*region, where);
    // Text is read only for type frames. A click frame's Text key is ignored and Text stays empty.
    if (frame.Action == SimAction::Type) {
      const std::string *typed = ini.Find(section, "text");
      if (typed == nullptr || typed->empty()) throw SimulationError(where + ": a type frame needs Text");
      frame.Text = *typed;
    }
    sim.Frames.push_back(std::move(frame));
  }
  return sim;
}

// Sections are numbered from 1 and Frames is the vector's size, so ParseManifest reads the result
// back. Values are written verbatim; blanks around Title or Text are lost on reading, and a line
// break would start a new line, which WriteSimulation refuses.
std::string FormatManifest(const Simulation &sim) {
  std::ostringstream out;
  out << "[Simulation]\r\nVersion=" << sim.Version << "\r\n";
  if (!sim.Title.empty()) out << "Title=" << sim.Title << "\r\n";
  out << "Frames=" << sim.Frames.size() << "\r\n";
  for (size_t i = 0; i < sim.Frames.size(); ++i) {
    const SimulationFrame &f = sim.Frames[i];
    out << "\r\n[Frame" << (i + 1) << "]\r\n"
        << "Picture=" << f.Picture << "\r\n"
        << "Action=" << ActionName(f.Action) << "\r\n"
        << "Region=" << f.Region.Left << ',' << f.Region.Top << ',' << f.Region.Width << ','
        << f.Region.Height << "\r\n";
    if (f.Action == SimAction::Type) out << "Text=" << f.Text << "\r\n";
  }
  return out.str();
}

// The buffer source is made with freep 0, so it does not own the bytes. They must outlive the
// archive; za is closed on every return, and the pictures are copied into strings first.
SimReadResult ReadSimulationFromBytes(std::string_view bytes) {
  SimReadResult result;
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t *src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (src == nullptr) {
    result.Status = SimReadStatus::NotSimulation;
    result.Error = zip_error_strerror(&error);
    zip_error_fini(&error);
    return result;
  }
  // ZIP_CHECKCONS makes libzip check the archive's consistency when opening, so a truncated file
  // fails here and is reported as NotSimulation.
  ZipPtr za(zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &error));
  if (!za) {
    // No archive took over the source, so it is freed here.
    zip_source_free(src);
    result.Status = SimReadStatus::NotSimulation;
    result.Error = std::string("not a simulation archive: ") + zip_error_strerror(&error);
    zip_error_fini(&error);
    return result;
  }
  zip_error_fini(&error);

  // NOCASE finds "Simulation.INI" as well. ENC_RAW compares the stored name bytes without decoding
  // them.
  constexpr zip_flags_t kLookup = ZIP_FL_NOCASE | ZIP_FL_ENC_RAW;
  zip_int64_t manifestIndex =
      zip_name_locate(za.get(), std::string(kSimulationManifest).c_str(), kLookup);
  if (manifestIndex < 0) {
    result.Status = SimReadStatus::NotSimulation;
    result.Error = "the archive holds no simulation manifest";
    return result;
  }
  // The manifest and all pictures share this budget, so 256 MiB caps the total unpacked size.
  uint64_t budget = kMaxSimulationTotalBytes;
  std::string manifest;
  std::string readError;
  if (!ReadEntry(za.get(), manifestIndex, budget, manifest, readError)) {
    result.Status = SimReadStatus::Damaged;
    result.Error = "manifest: " + readError;
    return result;
  }
  Simulation sim;
  try {
    sim = ParseManifest(manifest);
  } catch (const SimulationError &e) {
    result.Status = SimReadStatus::Damaged;
    result.Error = std::string("manifest: ") + e.what();
    return result;
  }
  result.Version = sim.Version;
  if (sim.Version > kSimulationVersion) {
    result.Status = SimReadStatus::NewerVersion;
    result.Error = "written by a newer version (" + std::to_string(sim.Version) + ")";
    return result;
  }
  // Frames often share a picture; each entry is read once. Names are
  // compared as the bytes the manifest holds (Windows-1252), not decoded.
  std::map<std::string, std::string> pictures;
  for (SimulationFrame &frame : sim.Frames) {
    auto cached = pictures.find(frame.Picture);
    if (cached == pictures.end()) {
      // A name that is not plain is treated as absent, so an entry is never located by such a
      // name.
      zip_int64_t index =
          PlainEntryName(frame.Picture) ? zip_name_locate(za.get(), frame.Picture.c_str(), kLookup) : -1;
      std::string data;
      if (index < 0 || index == manifestIndex ||
          !ReadEntry(za.get(), index, budget, data, readError)) {
        result.Status = SimReadStatus::Damaged;
        result.Error = "picture \"" + frame.Picture + "\": " + (index < 0 ? "not in the archive" : readError);
        return result;
      }
      cached = pictures.emplace(frame.Picture, std::move(data)).first;
    }
    // Each frame gets its own copy of the bytes. A shared picture is charged against the budget
    // only once.
    frame.PictureData = cached->second;
  }
  result.Status = SimReadStatus::Ok;
  result.Sim = std::move(sim);
  return result;
}

// Statuses follow the header: open, stat or read failures give Missing, and an oversized file
// gives NotSimulation.
SimReadResult ReadSimulation(const std::string &nativePath) {
  SimReadResult result;
  // Opened without blocking (a FIFO would wait for a writer) and read only
  // when it is a regular file: a FIFO, device or folder of that name is no
  // simulation file.
  const int fd = ::open(nativePath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    result.Status = SimReadStatus::Missing;
    result.Error = errno == ENOENT ? "no file " + nativePath : "cannot open " + nativePath + ": " + std::strerror(errno);
    return result;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    result.Status = SimReadStatus::Missing;
    result.Error = nativePath + " is no regular file";
    return result;
  }
  // The size is checked before allocating, against the same cap the entries share.
  if (static_cast<uint64_t>(st.st_size) > kMaxSimulationTotalBytes) {
    ::close(fd);
    result.Status = SimReadStatus::NotSimulation;
    result.Error = nativePath + ": cannot be read as a simulation (size)";
    return result;
  }
  std::string bytes(static_cast<size_t>(st.st_size), '\0');
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
    // A read cut short by a signal is retried. Any other error or an early end stops the loop, and
    // the length check below reports it.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  if (done != bytes.size()) {
    result.Status = SimReadStatus::Missing;
    result.Error = "cannot read " + nativePath;
    return result;
  }
  return ReadSimulationFromBytes(bytes);
}

// Every check runs before anything touches the disk, so an invalid simulation leaves both the
// target and any temporary file as they were.
void WriteSimulation(const Simulation &sim, const std::string &nativePath) {
  if (sim.Version < 1) throw SimulationError("a simulation's version starts at 1");
  if (sim.Frames.empty()) throw SimulationError("a simulation needs at least one frame");
  if (sim.Frames.size() > static_cast<size_t>(kMaxSimulationFrames)) {
    throw SimulationError("a simulation holds at most " + std::to_string(kMaxSimulationFrames) + " frames");
  }
  // One entry per picture name; two frames may share a picture.
  std::map<std::string, const std::string *, std::less<>> entries;
  for (size_t i = 0; i < sim.Frames.size(); ++i) {
    const SimulationFrame &f = sim.Frames[i];
    std::string where = "frame " + std::to_string(i + 1);
    // The reader finds entries without regard to case, so a picture named "Simulation.ini" would
    // resolve to the manifest. Any spelling of it is refused.
    if (!PlainEntryName(f.Picture) || Lower(f.Picture) == kSimulationManifest) {
      throw SimulationError(where + ": \"" + f.Picture + "\" is not a plain picture name");
    }
    if (f.PictureData.empty()) throw SimulationError(where + ": no picture data");
    if (f.Region.Width <= 0 || f.Region.Height <= 0 || f.Region.Left < 0 || f.Region.Top < 0) {
      throw SimulationError(where + ": the region needs a positive size inside the picture");
    }
    if (f.Action == SimAction::Type && Trim(f.Text).empty()) {
      throw SimulationError(where + ": a type frame needs a text");
    }
    // Checked for every frame, click frames included. A line break would end the value and start a
    // new manifest line.
    if (f.Text.find_first_of("\r\n") != std::string::npos) {
      throw SimulationError(where + ": the text must be one line");
    }
    // Names are keyed lowered to match the reader's lookup. Example: "A.png" and "a.png" with the
    // same bytes share one entry; with different bytes they throw.
    auto [it, added] = entries.emplace(Lower(f.Picture), &f.PictureData);
    if (!added && *it->second != f.PictureData) {
      throw SimulationError(where + ": another picture has the name \"" + f.Picture + "\"");
    }
  }
  if (sim.Title.find_first_of("\r\n") != std::string::npos) {
    throw SimulationError("the title must be one line");
  }

  const std::string manifest = FormatManifest(sim);
  const std::string temp = nativePath + ".new";
  // A leftover temporary file is removed first, because ZIP_EXCL fails when the file exists.
  std::remove(temp.c_str());
  int code = 0;
  zip_t *za = zip_open(temp.c_str(), ZIP_CREATE | ZIP_EXCL, &code);
  if (za == nullptr) {
    throw SimulationError("cannot create " + temp + ": " + ZipErrorText(code));
  }
  // fail never returns: it discards the archive unwritten, removes the temporary file and throws.
  // The libzip message is taken before discarding.
  auto fail = [&](const std::string &what) {
    std::string text = what + ": " + zip_strerror(za);
    zip_discard(za);
    std::remove(temp.c_str());
    throw SimulationError(text);
  };
  auto add = [&](const std::string &name, const std::string &data) {
    // The buffer source is made with freep 0, so it does not copy. manifest and the frames'
    // PictureData must stay alive until zip_close, which they do.
    zip_source_t *src = zip_source_buffer(za, data.data(), data.size(), 0);
    if (src == nullptr) fail("cannot add " + name);
    if (zip_file_add(za, name.c_str(), src, ZIP_FL_ENC_GUESS) < 0) {
      zip_source_free(src);
      fail("cannot add " + name);
    }
  };
  add(std::string(kSimulationManifest), manifest);
  std::set<std::string> written;
  for (const SimulationFrame &f : sim.Frames) {
    // Lowered names are tracked, so only one entry is written per name regardless of case. It
    // carries the first frame's spelling.
    if (written.insert(Lower(f.Picture)).second) add(f.Picture, f.PictureData);
  }
  // The entries' data is written at zip_close. If it fails, za is still open, so fail can discard
  // it.
  if (zip_close(za) != 0) fail("cannot write " + temp);
  if (std::rename(temp.c_str(), nativePath.c_str()) != 0) {
    // errno is saved first because remove may change it.
    int err = errno;
    std::remove(temp.c_str());
    throw SimulationError("cannot replace " + nativePath + ": " + std::strerror(err));
  }
}

}  // namespace kestrel::player
