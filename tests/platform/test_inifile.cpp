/*
 * Tests TIniFile on files in a per-test folder. Lookups ignore case, let the first section and
 * first key win, and trim spaces and quotes. Writes rewrite only the line they touch and keep the
 * file's line endings, and every call reads the file as it is now. The parameterized suite runs
 * each script with CRLF and with LF. The file suite covers missing, garbled, long, unreadable and
 * shared files, Windows names, and writes through links; a write that cannot be done throws
 * IniFileError and leaves the file alone.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "CaseFold.h"
#include "IniFile.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace kestrel::test {
namespace {

// Puts eol after every line, the last one too, so the joined text ends with a line break.
std::string Join(const std::vector<std::string> &lines, const std::string &eol) {
  std::string out;
  for (const std::string &l : lines) out += l + eol;
  return out;
}

// The write test relies on these indexes: 2 is Program Name, 7 is Count, 10 is Bad (the last key
// of the first [Main]), 14 is a second section with the same name in other case, and 18 is
// [Empty].
const std::vector<std::string> kScript = {
    "; install script",
    "[Main]",
    "  Program Name = Kestrel Course  ",
    "Key=first",
    "KEY=second",
    "Quoted=\"  spaced  \"",
    "Half=\"open",
    "Count=12",
    "Hex=0x1F",
    "Dollar=$ff",
    "Bad=12abc",
    ";Commented=yes",
    "  ; indented comment",
    "",
    "[main]",
    "Key=from the second section",
    "Other=only in the second section",
    "",
    "[Empty]",
    "[ Group1 ]",
    "Source=\\setup",
};

class IniFileTest : public PrefixTest, public ::testing::WithParamInterface<std::string> {
 protected:
  std::string Eol() const { return GetParam(); }
  std::string File() { return Folder("disc") + "/install.ini"; }
};

TEST_P(IniFileTest, ReadsWithPrivateProfileRules) {
  const std::string file = File();
  WriteBytes(file, Join(kScript, Eol()));
  const TIniFile ini(file);
  // Section and key names ignore case, and the spaces around the key and the value are dropped.
  EXPECT_EQ(ini.ReadString("MAIN", "program name", "x"), "Kestrel Course");
  EXPECT_EQ(ini.ReadString("Main", "key", "x"), "first");  // first key and first section win
  // Other exists only in the second [main], which lookups never reach.
  EXPECT_EQ(ini.ReadString("Main", "Other", "dflt"), "dflt");
  // Surrounding quotes are removed and the spaces inside them stay; an unmatched quote stays as
  // written.
  EXPECT_EQ(ini.ReadString("Main", "Quoted", ""), "  spaced  ");
  EXPECT_EQ(ini.ReadString("Main", "Half", ""), "\"open");
  // A line starting with ";" is a comment, not a key.
  EXPECT_EQ(ini.ReadString("Main", "Commented", "no"), "no");
  EXPECT_EQ(ini.ReadString("Main", "Missing", "dflt"), "dflt");
  EXPECT_EQ(ini.ReadString("Nowhere", "Key", "dflt"), "dflt");
  EXPECT_EQ(ini.ReadString("group1", "SOURCE", ""), "\\setup");
  EXPECT_EQ(ini.ReadInteger("Main", "Count", -1), 12);
  // Integers accept the 0x and $ hex prefixes. Trailing junk, as in 12abc, gives the default.
  EXPECT_EQ(ini.ReadInteger("Main", "Hex", -1), 31);
  EXPECT_EQ(ini.ReadInteger("Main", "Dollar", -1), 255);
  EXPECT_EQ(ini.ReadInteger("Main", "Bad", -1), -1);
  EXPECT_EQ(ini.ReadInteger("Main", "Key", 7), 7);
  EXPECT_EQ(ini.ReadInteger("Main", "Missing", 7), 7);
  // Lists the keys of the first [Main] only, in file order, with both spellings of Key included.
  EXPECT_EQ(ini.ReadSection("main"), (std::vector<std::string>{"Program Name", "Key", "KEY", "Quoted", "Half",
                                                               "Count", "Hex", "Dollar", "Bad"}));
  // Each listed key is paired with the value a lookup gives, so KEY shows "first", not "second".
  EXPECT_EQ(ini.ReadSectionValues("Main")[2], "KEY=first");
  EXPECT_EQ(ini.ReadSectionValues("Main")[3], "Quoted=  spaced  ");
  // Header names lose their spaces, and a repeated name is listed once.
  EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"Main", "Empty", "Group1"}));
  EXPECT_TRUE(ini.SectionExists("EMPTY"));
  EXPECT_TRUE(ini.ReadSection("Empty").empty());
  // A section name must match in full, not as a prefix.
  EXPECT_FALSE(ini.SectionExists("Group"));
  EXPECT_TRUE(ini.ValueExists("Main", "hex"));
  EXPECT_FALSE(ini.ValueExists("Main", "Other"));
}

TEST_P(IniFileTest, AWriteChangesExactlyItsOwnLine) {
  const std::string file = File();
  std::vector<std::string> lines = kScript;
  WriteBytes(file, Join(lines, Eol()));
  TIniFile ini(file);

  ini.WriteString("MAIN", "program name", "Other Course");
  // The line keeps its indent and the spaces around "=", and only the value changes. The old
  // value's trailing spaces are dropped with it.
  lines[2] = "  Program Name = Other Course";
  EXPECT_EQ(ReadBytes(file), Join(lines, Eol()));

  ini.WriteInteger("main", "COUNT", 13);
  lines[7] = "Count=13";
  EXPECT_EQ(ReadBytes(file), Join(lines, Eol()));

  ini.WriteString("Main", "NewKey", "v");  // after the section's last key
  // Index 11 is right after Bad, ahead of the comment lines and the blank line that end the first
  // [Main].
  lines.insert(lines.begin() + 11, "NewKey=v");
  EXPECT_EQ(ReadBytes(file), Join(lines, Eol()));

  ini.WriteString("Empty", "A", "1");
  // After the earlier insert, [Empty] sits at 19, so A lands at 20, straight after its header.
  lines.insert(lines.begin() + 20, "A=1");
  EXPECT_EQ(ReadBytes(file), Join(lines, Eol()));

  ini.WriteString("New Section", "B", "2");
  // An unknown section is appended at the end of the file after a blank line.
  lines.insert(lines.end(), {"", "[New Section]", "B=2"});
  EXPECT_EQ(ReadBytes(file), Join(lines, Eol()));
  EXPECT_EQ(ini.ReadString("new section", "b", ""), "2");
}

TEST_P(IniFileTest, DeletesKeysAndSections) {
  const std::string file = File();
  WriteBytes(file, Join(kScript, Eol()));
  TIniFile ini(file);
  ini.DeleteKey("Main", "key");
  // Neither spelling of the key is left, while the section's other keys remain.
  EXPECT_FALSE(ini.ValueExists("Main", "Key"));
  EXPECT_EQ(ini.ReadString("Main", "Count", ""), "12");
  // Every section of that name goes, with its comments and blank lines, but the comment above the
  // first one stays.
  ini.EraseSection("MAIN");
  EXPECT_FALSE(ini.SectionExists("Main"));
  EXPECT_EQ(ReadBytes(file), Join({"; install script", "[Empty]", "[ Group1 ]", "Source=\\setup"}, Eol()));
}

// Each test above runs once with CRLF endings and once with LF, with a suffix naming which.
INSTANTIATE_TEST_SUITE_P(LineEndings, IniFileTest, ::testing::Values("\r\n", "\n"),
                         [](const auto &info) { return info.param == "\n" ? "LF" : "CRLF"; });

class IniFileFilesTest : public PrefixTest {};

// Random damage to a script: it still reads without a crash, and a write
// changes what it writes and nothing else that can be read.
TEST_F(IniFileFilesTest, AWriteIntoAGarbledFileChangesOnlyItsValue) {
  const std::string file = Folder("d") + "/garbled.ini";
  const std::string good = Join(kScript, "\r\n");
  // A fixed seed and a simple linear step make every damaged file reproducible from one run to the
  // next.
  unsigned seed = 777;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
  // The alphabet holds an embedded zero byte. Subtracting one from sizeof drops only the
  // terminator, so that zero byte can still be picked.
  const char alphabet[] = "[]=;\"\r\n \tAb\0\xE9";
  for (int i = 0; i < 200; ++i) {
    // Takes a prefix of random length, from empty to whole; the loop below then replaces one to
    // four of its bytes.
    std::string bad = good.substr(0, (next() >> 8) % (good.size() + 1));
    for (int k = 1 + static_cast<int>(next() % 4); k > 0 && !bad.empty(); --k)
      bad[(next() >> 8) % bad.size()] = alphabet[(next() >> 16) % (sizeof alphabet - 1)];
    WriteBytes(file, bad);
    TIniFile ini(file);
    // Collects all sections but Main, so the write's own section may change while every other
    // section must not.
    auto snapshot = [&] {
      std::vector<std::vector<std::string>> all;
      for (const std::string &section : ini.ReadSections()) {
        if (SameTextAnsi(section, "Main")) continue;
        all.push_back(ini.ReadSectionValues(section));
      }
      return all;
    };
    const auto before = snapshot();
    const std::vector<std::string> mainKeys = ini.ReadSection("Main");
    ini.WriteString("Main", "Count", "99");
    EXPECT_EQ(ini.ReadString("Main", "Count", ""), "99") << bad;
    EXPECT_EQ(snapshot(), before) << bad;
    // Every key that was in Main before the write must still be there.
    for (const std::string &key : mainKeys) EXPECT_TRUE(ini.ValueExists("Main", key)) << key;
  }
}

TEST_F(IniFileFilesTest, AMissingFileReadsAsDefaultsAndIsMadeByTheFirstWrite) {
  const std::string file = Folder("data") + "/new.ini";
  TIniFile ini(file);
  EXPECT_EQ(ini.ReadString("Main", "Key", "dflt"), "dflt");
  EXPECT_EQ(ini.ReadInteger("Main", "Key", 5), 5);
  EXPECT_TRUE(ini.ReadSections().empty());
  EXPECT_FALSE(ini.SectionExists("Main"));
  // Reads never create the file.
  EXPECT_FALSE(fs::exists(file));
  ini.WriteString("Main", "Key", "v");
  ini.WriteString("Main", "Other", "w");
  // A file made by a write gets CRLF endings.
  EXPECT_EQ(ReadBytes(file), "[Main]\r\nKey=v\r\nOther=w\r\n");
  // A file without a final line break gets one only where a line is added.
  WriteBytes(file, "[A]\nx=1");
  ini.WriteString("A", "x", "2");
  EXPECT_EQ(ReadBytes(file), "[A]\nx=2");
  ini.WriteString("A", "y", "3");
  // An added line after a last line without a break needs a break before it, and gets one after it
  // as well.
  EXPECT_EQ(ReadBytes(file), "[A]\nx=2\ny=3\n");
}

TEST_F(IniFileFilesTest, MapsWindowsNamesAndBareNamesGoToTheWindowsFolder) {
  fs::create_directories(PrefixFolder() + "drive_c/Disc");
  // The Windows path maps into drive_c and resolves whatever the case of the folder and file
  // names.
  WriteBytes(PrefixFolder() + "drive_c/Disc/INSTALL.INI", "[Main]\r\nProgram Name=Demo\r\n");
  EXPECT_EQ(TIniFile("C:\\disc\\install.ini").ReadString("main", "Program Name", ""), "Demo");

  // A bare name refers to a file in the Windows folder.
  TIniFile win("win.ini");
  win.WriteString("Kestrel", "Path", "C:\\x");
  EXPECT_EQ(ReadBytes(NativeWindowsFolder() + "win.ini"), "[Kestrel]\r\nPath=C:\\x\r\n");
  EXPECT_EQ(TIniFile("WIN.INI").ReadString("kestrel", "path", ""), "C:\\x");
}

// No result is kept between calls, so each read sees the latest write.
TEST_F(IniFileFilesTest, EveryCallSeesTheFileAsItIsNow) {
  const std::string file = Folder("d") + "/a.ini";
  const TIniFile ini(file);
  WriteBytes(file, "[S]\nk=1\n");
  EXPECT_EQ(ini.ReadString("S", "k", ""), "1");
  WriteBytes(file, "[S]\nk=2\n");
  EXPECT_EQ(ini.ReadString("S", "k", ""), "2");
}

// A change that keeps the file's size and modification time (written in
// place, the time set back) or a file replaced by another of the same size
// and times is still seen by the next call.
TEST_F(IniFileFilesTest, AChangeIsSeenWhateverItKeepsOfTheFile) {
  const std::string file = Folder("d") + "/a.ini";
  const TIniFile ini(file);
  // Both the access time and the modification time are set to the same fixed past second.
  const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
  WriteBytes(file, "[S]\nk=1\n");
  utimensat(AT_FDCWD, file.c_str(), old, 0);
  EXPECT_EQ(ini.ReadString("S", "k", ""), "1");
  EXPECT_EQ(ini.ReadString("S", "k", ""), "1");
  {
    // Content of the same length written in place keeps the size. With the time set back as well,
    // both match the first version.
    std::FILE *f = std::fopen(file.c_str(), "r+");
    ASSERT_NE(f, nullptr);
    std::fputs("[S]\nk=2\n", f);
    std::fclose(f);
  }
  utimensat(AT_FDCWD, file.c_str(), old, 0);
  EXPECT_EQ(ini.ReadString("S", "k", ""), "2");
  // The replacement is renamed in with the same size and times, so only the content shows the
  // change.
  WriteBytes(file + ".new", "[S]\nk=3\n");
  utimensat(AT_FDCWD, (file + ".new").c_str(), old, 0);
  fs::rename(file + ".new", file);
  EXPECT_EQ(ini.ReadString("S", "k", ""), "3");
  fs::remove(file);
  // A file removed after earlier reads gives defaults, not the last contents seen.
  EXPECT_EQ(ini.ReadString("S", "k", "gone"), "gone");
}

// Sections of many keys are looked up by hash, small ones in order: both
// keep the rules (case ignored, the first key and the first section win),
// and a section read at once gives what the single reads give.
TEST_F(IniFileFilesTest, LargeSectionsAndSectionsReadAtOnceKeepTheRules) {
  const std::string file = Folder("d") + "/big.ini";
  std::string text = "[Big]\n";
  // 500 keys make the section large enough for the hashed lookup.
  for (int i = 0; i < 500; ++i) text += "Key" + std::to_string(i) + " = v" + std::to_string(i) + "\n";
  // Adds a later duplicate KEY7, a small section with both a and A, and a second [big] section
  // whose keys lookups must not reach.
  text += "KEY7=later\n[Small]\na=1\nA=2\n[big]\nKey1=second section\nExtra=x\n";
  WriteBytes(file, text);
  const TIniFile ini(file);
  EXPECT_EQ(ini.ReadString("BIG", "key499", ""), "v499");
  EXPECT_EQ(ini.ReadString("Big", "key7", ""), "v7");
  EXPECT_EQ(ini.ReadString("Big", "Extra", "none"), "none");
  EXPECT_EQ(ini.ReadString("Big", "Key500", "none"), "none");
  // The count is 501: the 500 keys plus the duplicate KEY7, which listing keeps.
  EXPECT_EQ(ini.ReadSection("Big").size(), 501u);
  // OpenSection trims and matches the name as the header reader does, and its reads must agree
  // with the single reads.
  const TIniFile::Section big = ini.OpenSection(" big ");
  EXPECT_TRUE(big.Exists());
  EXPECT_EQ(big.ReadString("KEY1", ""), "v1");
  EXPECT_EQ(big.ReadInteger("Missing", 5), 5);
  EXPECT_EQ(big.Keys(), ini.ReadSection("Big"));
  const TIniFile::Section small = ini.OpenSection("small");
  EXPECT_EQ(small.ReadString("A", ""), "1");
  EXPECT_EQ(small.Keys(), (std::vector<std::string>{"a", "A"}));
  // A missing section opens as empty, and every read on it gives the default.
  EXPECT_FALSE(ini.OpenSection("Nowhere").Exists());
  EXPECT_EQ(ini.OpenSection("Nowhere").ReadString("a", "dflt"), "dflt");
}

TEST_F(IniFileFilesTest, ValuesAreCutAtTheWindowsBufferSize) {
  const std::string file = Folder("d") + "/long.ini";
  WriteBytes(file, "[S]\nk=" + std::string(2000, 'x') + "\n");
  // A 2000-character value comes back cut to 1023 characters.
  EXPECT_EQ(TIniFile(file).ReadString("S", "k", ""), std::string(1023, 'x'));
}

TEST_F(IniFileFilesTest, WriteErrorsAreReportedAndChangeNothing) {
  const std::string file = Folder("d") + "/a.ini";
  WriteBytes(file, "; keep\n[S]\nk=1\n");
  TIniFile ini(file);
  // A write is refused when the value holds a line break, the key holds "=", the section holds "]"
  // or the key is empty. In every case the file stays as it was.
  EXPECT_THROW(ini.WriteString("S", "k", "two\nlines"), IniFileError);
  EXPECT_THROW(ini.WriteString("S", "k=x", "v"), IniFileError);
  EXPECT_THROW(ini.WriteString("S]", "k", "v"), IniFileError);
  EXPECT_THROW(ini.WriteString("S", "", "v"), IniFileError);
  EXPECT_EQ(ReadBytes(file), "; keep\n[S]\nk=1\n");

  // A folder that does not exist is not created.
  TIniFile nowhere(root_ + "/no/such/folder/a.ini");
  EXPECT_THROW(nowhere.WriteString("S", "k", "v"), IniFileError);
  // A file that cannot be read reads as defaults and is never replaced.
  const std::string folder = Folder("d/dir.ini");
  TIniFile unreadable(folder);
  EXPECT_EQ(unreadable.ReadString("S", "k", "dflt"), "dflt");
  EXPECT_THROW(unreadable.WriteString("S", "k", "v"), IniFileError);
  EXPECT_TRUE(fs::is_directory(folder));
  // A drive with no mapping reads as defaults and cannot be written.
  TIniFile unmapped("Q:\\a.ini");
  EXPECT_EQ(unmapped.ReadString("S", "k", "dflt"), "dflt");
  EXPECT_THROW(unmapped.WriteString("S", "k", "v"), IniFileError);
}

TEST_F(IniFileFilesTest, TwoProcessesWritingOneFileKeepEachOthersKeys) {
  const std::string file = Folder("d") + "/shared.ini";
  // Each child writes 100 keys to its own section, one write at a time.
  constexpr int kWrites = 100;
  pid_t children[2];
  for (int p = 0; p < 2; ++p) {
    children[p] = fork();
    if (children[p] == 0) {
      TIniFile ini(file);
      for (int i = 0; i < kWrites; ++i) ini.WriteInteger("P" + std::to_string(p), "K" + std::to_string(i), i);
      // The child uses _exit, so it ends without running the test framework's shutdown.
      _exit(0);
    }
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const TIniFile ini(file);
  // Both sections holding all their keys shows that no write lost another process's keys.
  for (int p = 0; p < 2; ++p) EXPECT_EQ(ini.ReadSection("P" + std::to_string(p)).size(), size_t{kWrites});
  EXPECT_EQ(ini.ReadInteger("P1", "K99", -1), 99);
}

TEST_F(IniFileFilesTest, ARewriteKeepsTheFilesModeAndLinks) {
  const std::string target = Folder("d") + "/real.ini";
  WriteBytes(target, "[S]\nk=1\n");
  chmod(target.c_str(), 0600);
  const std::string link = root_ + "/d/link.ini";
  fs::create_symlink(target, link);
  // The write goes through the link. The link stays a link, and the target gets the new value
  // while keeping mode 0600.
  TIniFile(link).WriteString("S", "k", "2");
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadBytes(target), "[S]\nk=2\n");
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

}  // namespace
}  // namespace kestrel::test
