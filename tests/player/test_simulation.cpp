// Simulation files: what is written reads back exactly, and every kind of
// bad file is reported as such, never as a crash or a half-read simulation.
#include <gtest/gtest.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

#include "simulation/Simulation.h"

namespace fs = std::filesystem;
using namespace kestrel::player;
using namespace std::string_literals;

namespace {

// Each test gets its own empty folder in the system temp directory, removed again afterwards; the
// helpers move whole files as raw bytes so NUL and high bytes pass through unchanged.
class SimulationFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep two test processes, or two tests of one run, from
    // sharing a folder.
    dir_ = fs::temp_directory_path() /
           ("kestrel-sim-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A folder left by an earlier run with the same id and name is cleared first, so each test
    // starts from nothing.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Path(const std::string &name) const { return (dir_ / name).string(); }

  static std::string Slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // trunc makes the file hold exactly these bytes, so a short case never keeps the tail of a
  // longer one written before it.
  static void Spit(const std::string &path, const std::string &bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  }

  // Two frames sharing one picture, a third with its own; picture bytes
  // hold NUL and high bytes, the typed text a Windows-1252 letter.
  static Simulation Sample() {
    // b starts as a copy of a, so frames one and two carry the same picture name and the same
    // picture bytes; only c has its own.
    Simulation sim;
    sim.Title = "Saving a r\xE9port";
    SimulationFrame a;
    // The literal is split because a hex escape takes every hex digit after it: "\xE9en" would
    // read \xE9e as one escape.
    a.Picture = "scr\xE9" "en.bmp";
    // The s suffix makes a std::string of the whole literal; built from a plain char array it
    // would end at the first NUL.
    a.PictureData = "BM\0\0\xFF\x01picture"s;
    a.Action = SimAction::Click;
    a.Region = {10, 20, 30, 40};
    SimulationFrame b = a;
    b.Action = SimAction::Type;
    b.Region = {1, 2, 3, 4};
    b.Text = "Caf\xE9 report";
    SimulationFrame c;
    c.Picture = "Other.PNG";
    c.PictureData = "\x89PNG\0\0other"s;
    c.Region = {0, 0, 1, 1};
    sim.Frames = {a, b, c};
    return sim;
  }

  // The count is asserted, not expected, so the loop never indexes past the shorter frame list.
  static void ExpectSame(const Simulation &want, const Simulation &got) {
    EXPECT_EQ(want.Version, got.Version);
    EXPECT_EQ(want.Title, got.Title);
    ASSERT_EQ(want.Frames.size(), got.Frames.size());
    for (size_t i = 0; i < want.Frames.size(); ++i) {
      SCOPED_TRACE("frame " + std::to_string(i + 1));
      EXPECT_EQ(want.Frames[i].Picture, got.Frames[i].Picture);
      EXPECT_EQ(want.Frames[i].PictureData, got.Frames[i].PictureData);
      EXPECT_EQ(want.Frames[i].Action, got.Frames[i].Action);
      EXPECT_EQ(want.Frames[i].Region, got.Frames[i].Region);
      EXPECT_EQ(want.Frames[i].Text, got.Frames[i].Text);
    }
  }

  // A zip holding the given entries, built with libzip directly.
  std::string Zip(const std::vector<std::pair<std::string, std::string>> &entries) {
    // ZIP_EXCL makes zip_open fail when the file exists, hence the remove first; the bytes are
    // returned so a case can write them under any name.
    const std::string path = Path("raw.zip");
    fs::remove(path);
    int err = 0;
    zip_t *za = zip_open(path.c_str(), ZIP_CREATE | ZIP_EXCL, &err);
    EXPECT_NE(za, nullptr);
    for (const auto &[name, data] : entries) {
      // With 0 as its last argument the source does not own the buffer; libzip reads it at
      // zip_close, while entries still holds the strings.
      zip_source_t *src = zip_source_buffer(za, data.data(), data.size(), 0);
      EXPECT_GE(zip_file_add(za, name.c_str(), src, 0), 0);
    }
    EXPECT_EQ(zip_close(za), 0);
    return Slurp(path);
  }

  fs::path dir_;
};

TEST_F(SimulationFileTest, WrittenFileReadsBackExactly) {
  const Simulation sim = Sample();
  WriteSimulation(sim, Path("a.sim"));
  SimReadResult read = ReadSimulation(Path("a.sim"));
  ASSERT_EQ(read.Status, SimReadStatus::Ok) << read.Error;
  EXPECT_EQ(read.Version, kSimulationVersion);
  ExpectSame(sim, read.Sim);
  // No a.sim.new may be left beside the target once the write is done.
  EXPECT_FALSE(fs::exists(Path("a.sim.new")));

  // Overwriting replaces the file whole.
  Simulation shorter = sim;
  // One frame where three were written: reading back exactly one shows none of the old file's
  // content outlived the overwrite.
  shorter.Frames.resize(1);
  WriteSimulation(shorter, Path("a.sim"));
  read = ReadSimulation(Path("a.sim"));
  ASSERT_EQ(read.Status, SimReadStatus::Ok) << read.Error;
  ExpectSame(shorter, read.Sim);
}

// Every spoiled sample must be refused with SimulationError before a.sim is touched, which the
// byte comparison after each case checks against the first good file.
TEST_F(SimulationFileTest, RefusedWriteLeavesTheExistingFileAlone) {
  WriteSimulation(Sample(), Path("a.sim"));
  const std::string before = Slurp(Path("a.sim"));

  struct Case {
    const char *what;
    void (*spoil)(Simulation &);
  } cases[] = {
      {"no frames", [](Simulation &s) { s.Frames.clear(); }},
      {"a path as picture name", [](Simulation &s) { s.Frames[0].Picture = "../evil.bmp"; }},
      {"a folder in the picture name", [](Simulation &s) { s.Frames[0].Picture = "a/b.bmp"; }},
      {"a blank before the picture name", [](Simulation &s) { s.Frames[2].Picture = " Other.PNG"; }},
      {"a blank after the picture name", [](Simulation &s) { s.Frames[2].Picture = "Other.PNG "; }},
      {"the manifest's name", [](Simulation &s) { s.Frames[2].Picture = "SIMULATION.INI"; }},
      {"two pictures, one name", [](Simulation &s) { s.Frames[2].Picture = "SCR\xE9" "EN.bmp"; }},
      {"no picture data", [](Simulation &s) { s.Frames[2].PictureData.clear(); }},
      {"empty region", [](Simulation &s) { s.Frames[0].Region.Width = 0; }},
      {"type frame without text", [](Simulation &s) { s.Frames[1].Text = "  "; }},
      {"text over two lines", [](Simulation &s) { s.Frames[1].Text = "a\r\nVersion=9"; }},
      {"version 0", [](Simulation &s) { s.Version = 0; }},
  };
  // Each case spoils a fresh sample, so exactly one fault is present at a time.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Simulation sim = Sample();
    c.spoil(sim);
    EXPECT_THROW(WriteSimulation(sim, Path("a.sim")), SimulationError);
    EXPECT_EQ(Slurp(Path("a.sim")), before);
  }
  // A target folder that does not exist is reported the same way as a refused simulation.
  EXPECT_THROW(WriteSimulation(Sample(), Path("no-such-folder/a.sim")), SimulationError);
}

// The first parse shows names match whatever their case, blanks around keys and values are
// trimmed, lines starting with ';' are skipped, and FRAMES=1 wins over frames=7, so only [frame1]
// is read.
TEST_F(SimulationFileTest, ManifestForms) {
  // Case of names, CRLF and LF, comments, blanks, first duplicate wins.
  const Simulation sim = ParseManifest(
      "; made by hand\n"
      "[SIMULATION]\r\n"
      "  version = 1 \r\n"
      "FRAMES=1\n"
      "frames=7\n"
      "title=First\n"
      "[frame1]\n"
      "picture= a b.png \n"
      "ACTION=Type\n"
      "region=1, 2, 3, 4\n"
      "text=  hello world  \n");
  EXPECT_EQ(sim.Title, "First");
  ASSERT_EQ(sim.Frames.size(), 1u);
  EXPECT_EQ(sim.Frames[0].Picture, "a b.png");
  EXPECT_EQ(sim.Frames[0].Action, SimAction::Type);
  EXPECT_EQ(sim.Frames[0].Region, (SimRegion{1, 2, 3, 4}));
  EXPECT_EQ(sim.Frames[0].Text, "hello world");

  // A newer version comes back as it is, whatever follows it.
  EXPECT_EQ(ParseManifest("[Simulation]\nVersion=7\nFrames=banana\n").Version, 7);

  // Each must throw: no text, no section, version missing, not a number or 0, frame count 0 or
  // 1001, fewer frames than declared, no picture, an unknown action, a region of three, five or
  // negative numbers, a Type frame without text, an unclosed section header, a key without '='.
  const char *bad[] = {
      "",
      "Version=1\n",
      "[Simulation]\nFrames=1\n",
      "[Simulation]\nVersion=one\nFrames=1\n",
      "[Simulation]\nVersion=0\nFrames=1\n",
      "[Simulation]\nVersion=1\nFrames=0\n",
      "[Simulation]\nVersion=1\nFrames=1001\n",
      "[Simulation]\nVersion=1\nFrames=2\n[Frame1]\nPicture=a\nAction=click\nRegion=0,0,1,1\n",
      "[Simulation]\nVersion=1\nFrames=1\n[Frame1]\nAction=click\nRegion=0,0,1,1\n",
      "[Simulation]\nVersion=1\nFrames=1\n[Frame1]\nPicture=a\nAction=drag\nRegion=0,0,1,1\n",
      "[Simulation]\nVersion=1\nFrames=1\n[Frame1]\nPicture=a\nAction=click\nRegion=0,0,1\n",
      "[Simulation]\nVersion=1\nFrames=1\n[Frame1]\nPicture=a\nAction=click\nRegion=0,0,1,1,1\n",
      "[Simulation]\nVersion=1\nFrames=1\n[Frame1]\nPicture=a\nAction=click\nRegion=-1,0,1,1\n",
      "[Simulation]\nVersion=1\nFrames=1\n[Frame1]\nPicture=a\nAction=type\nRegion=0,0,1,1\n",
      "[Simulation\nVersion=1\n",
      "[Simulation]\nVersion\n",
  };
  for (const char *text : bad) {
    SCOPED_TRACE(text);
    EXPECT_THROW(ParseManifest(text), SimulationError);
  }
}

// good is a file as the writer makes it, and manifest the text the writer would store; newer swaps
// Version=1 for Version=2, and 9 is the length of "Version=1".
TEST_F(SimulationFileTest, BadFilesAreReportedByKind) {
  const std::string good = [&] {
    WriteSimulation(Sample(), Path("good.sim"));
    return Slurp(Path("good.sim"));
  }();
  const std::string manifest = FormatManifest(Sample());
  std::string newer = manifest;
  newer.replace(newer.find("Version=1"), 9, "Version=2");

  // A zip without a manifest is NotSimulation, but one whose manifest fails, or names pictures the
  // zip lacks (the sample's names are not screen.bmp), is Damaged; the newer case names its
  // manifest Simulation.INI, so the entry name matches whatever its case.
  struct Case {
    const char *what;
    std::string bytes;
    SimReadStatus want;
  } cases[] = {
      {"empty file", "", SimReadStatus::NotSimulation},
      {"a text file", "just some text\r\n", SimReadStatus::NotSimulation},
      {"cut in half", good.substr(0, good.size() / 2), SimReadStatus::NotSimulation},
      {"last byte missing", good.substr(0, good.size() - 1), SimReadStatus::NotSimulation},
      {"a zip without a manifest", Zip({{"readme.txt", "hello"}}), SimReadStatus::NotSimulation},
      {"a picture missing", Zip({{"simulation.ini", manifest}, {"screen.bmp", "BM"}}),
       SimReadStatus::Damaged},
      {"a broken manifest", Zip({{"simulation.ini", "[Simulation]\nVersion=x\n"}}),
       SimReadStatus::Damaged},
      {"a newer version", Zip({{"Simulation.INI", newer}}), SimReadStatus::NewerVersion},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Spit(Path("bad.sim"), c.bytes);
    SimReadResult read = ReadSimulation(Path("bad.sim"));
    EXPECT_EQ(read.Status, c.want) << read.Error;
    // Every refusal carries a message and no frames, so a bad file never yields a half-read
    // simulation.
    EXPECT_FALSE(read.Error.empty());
    if (c.want == SimReadStatus::NewerVersion) {
      EXPECT_EQ(read.Version, 2);
    }
    if (c.want != SimReadStatus::Ok) {
      EXPECT_TRUE(read.Sim.Frames.empty());
    }
  }
  // A missing path and a folder both read as Missing.
  EXPECT_EQ(ReadSimulation(Path("missing.sim")).Status, SimReadStatus::Missing);
  EXPECT_EQ(ReadSimulation(dir_.string()).Status, SimReadStatus::Missing);
  // A FIFO of that name is refused, not waited on for a writer.
  ASSERT_EQ(::mkfifo(Path("pipe.sim").c_str(), 0600), 0);
  EXPECT_EQ(ReadSimulation(Path("pipe.sim")).Status, SimReadStatus::Missing);
}

TEST_F(SimulationFileTest, FuzzSeedIsAGoodSimulation) {
  // The fuzzer mutates from this file; one the reader refused at once would
  // leave most of the reader unexplored.
  SimReadResult read =
      ReadSimulation(KESTREL_SOURCE_DIR "/tests/fixtures/fuzz/fuzz_simulation/two-frames.sim");
  ASSERT_EQ(read.Status, SimReadStatus::Ok) << read.Error;
  ASSERT_EQ(read.Sim.Frames.size(), 2u);
  EXPECT_EQ(read.Sim.Frames[1].Action, SimAction::Type);
}

// n stops one byte short of the whole file, so every cut, down to zero bytes, must be refused;
// reading from memory needs no file per case.
TEST_F(SimulationFileTest, EveryCutAndEveryFlippedByteIsSafe) {
  const Simulation sim = Sample();
  WriteSimulation(sim, Path("good.sim"));
  const std::string good = Slurp(Path("good.sim"));
  for (size_t n = 0; n < good.size(); ++n) {
    SimReadResult read = ReadSimulationFromBytes(std::string_view(good).substr(0, n));
    ASSERT_NE(read.Status, SimReadStatus::Ok) << "cut at " << n;
  }
  for (size_t i = 0; i < good.size(); ++i) {
    std::string bytes = good;
    // XOR with 0x5A always changes the byte, since x ^ 0x5A equals x for no x.
    bytes[i] = static_cast<char>(bytes[i] ^ 0x5A);
    SimReadResult read = ReadSimulationFromBytes(bytes);
    // A change the checksums cannot see (a date, an unused field) may still
    // read; then the content must be the original.
    if (read.Status == SimReadStatus::Ok) {
      SCOPED_TRACE("flipped byte " + std::to_string(i));
      ExpectSame(sim, read.Sim);
    }
  }
}

}  // namespace
