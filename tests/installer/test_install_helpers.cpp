// The building blocks of the installer's runs: the path check, the
// version order, the copy, .desktop files, command-line splitting and the
// agreement's rich-text reader.
#include <gtest/gtest.h>

#include "DesktopEntry.h"
#include "FileOps.h"
#include "InstallFixture.h"
#include "InstallRun.h"
#include "PathGuard.h"
#include "RichText.h"

namespace kestrel::testing {
namespace {

TEST_F(InstallTest, PathCheckRefusesWhatLiesBeyondTheInstallsOwnPaths) {
  fs::create_directories(DriveC() + "Program Files");
  const struct {
    std::string path;
    PathUse use;
    const char *reason;  // empty: allowed
  } cases[] = {
      {"", PathUse::Delete, "the path is empty"},
      {"\\", PathUse::Delete, "starts at a root"},
      {"\\windows\\system", PathUse::Write, "starts at a root"},
      {"/etc/passwd", PathUse::Write, "starts at a root"},
      {"C:\\Program Files\\..\\..\\windows", PathUse::Delete, "\"..\""},
      {"C:\\a\\..", PathUse::Write, "\"..\""},
      {"Q:\\setup", PathUse::Write, "drive Q: is not mapped"},
      {"C:relative", PathUse::Write, "relative to a drive"},
      {"setup\\x.dll", PathUse::Write, "no drive"},
      {"C:\\", PathUse::Delete, "root of drive C:"},
      {"C:", PathUse::Delete, "relative to a drive"},
      {"C:\\windows", PathUse::Delete, "the Windows folder"},
      {"c:\\WINDOWS\\System\\", PathUse::Delete, "the system folder"},
      {"Z:\\", PathUse::Delete, "holds the home folder"},
      {"Z:\\home", PathUse::Delete, "the home folder"},
      {"C:\\x\x01y", PathUse::Write, "control character"},
      {"win.ini", PathUse::IniFile, ""},
      {"win.ini", PathUse::Write, "no drive"},
      {"C:\\Program Files\\Demo\\", PathUse::Write, ""},
      {"C:\\windows\\system\\demo.dll", PathUse::Write, ""},
      {"Z:\\home\\notes.txt", PathUse::Write, ""},
  };
  for (const auto &c : cases) {
    const PathCheck check = CheckScriptPath(c.path, c.use);
    if (*c.reason == '\0') {
      EXPECT_TRUE(check.allowed) << c.path << ": " << check.reason;
    } else {
      EXPECT_FALSE(check.allowed) << c.path;
      EXPECT_NE(check.reason.find(c.reason), std::string::npos) << c.path << ": " << check.reason;
    }
  }
  // A drive mapped onto the machine's root reaches no system folder, nor the
  // prefix or a folder above it.
  MapDrive('Y', "/");
  for (const char *path : {"Y:\\usr\\lib\\x.so", "Y:\\etc", "Y:\\tmp", "Y:\\home"})
    EXPECT_FALSE(CheckScriptPath(path, PathUse::Write).allowed) << path;
  EXPECT_FALSE(IsProtectedFolder(PrefixFolder() + "drive_c/Program Files"));
  EXPECT_TRUE(IsProtectedFolder(PrefixFolder()));
  EXPECT_TRUE(IsProtectedFolder(fs::path(PrefixFolder()).parent_path().parent_path().string()));
}

TEST(InstallHelpers, VersionsCompareInOrderOfSignificance) {
  const struct {
    const char *a, *b;
    int order;
  } cases[] = {
      {"2.0.0.5", "1.9.9.9", 1},  {"1.9.9.9", "2.0.0.5", -1}, {"3.0.0.0", "2.9.9.9", 1},
      {"2.9.9.9", "3.0.0.0", -1}, {"1.5.0.0", "2.0.0.0", -1}, {"2.0.0.5", "2.0.0.5", 0},
      {"1.2.3.10", "1.2.3.9", 1}, {"0.0.0.65535", "0.0.1.0", -1},
  };
  for (const auto &c : cases) EXPECT_EQ(CompareVersions(c.a, c.b), c.order) << c.a << " vs " << c.b;
  for (const char *bad : {"", "1.2.3", "1.2.3.x", "a.b.c.d"})
    EXPECT_THROW(CompareVersions(bad, "1.0.0.0"), ScriptError) << bad;
  // The file whose versions they are is named.
  try {
    CompareVersionsOf("C:\\windows\\system\\a.dll", "1.0.0.0", "1.2.3");
    ADD_FAILURE() << "no error";
  } catch (const ScriptError &e) {
    EXPECT_STREQ(e.what(), "'1.2.3' is not a version of four numbers (the versions of C:\\windows\\system\\a.dll)");
  }
}

TEST(InstallHelpers, WildcardsMatchAsTheLauncherMatches) {
  const struct {
    const char *pattern, *name;
    bool match;
  } cases[] = {
      {"*.*", "README", true}, {"*.*", "a.b.c", true}, {"*.DLL", "c4dstand.dll", true},
      {"*.dll", "c4dstand.so", false}, {"?.txt", "a.txt", true}, {"?.txt", "ab.txt", false},
      {"a*b*c", "aXXbYYc", true}, {"a*b*c", "aXXbYY", false}, {"*", ".hidden", true},
  };
  for (const auto &c : cases) EXPECT_EQ(WildcardMatch(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

TEST_F(InstallTest, CopyTakesPatternsFoldersAndFilesAsTheLauncherDoes) {
  const std::string src = scratch.Path("src");
  scratch.Write("src/a.txt", "A");
  scratch.Write("src/run.sh", "#!/bin/sh\n");
  fs::permissions(src + "/run.sh", fs::perms::owner_all);
  scratch.Write("src/sub/b.txt", "B");
  const std::string dst = scratch.Path("dst");

  // A pattern without FilesOnly takes the folders too, made as needed.
  Manifest manifest;
  CopyResult r = CopyEntries(src + "/*.*", dst + "/all", false, &manifest);
  EXPECT_TRUE(r.errors.empty());
  EXPECT_EQ(r.files, 3);
  EXPECT_EQ(Read(dst + "/all/sub/b.txt"), "B");
  EXPECT_TRUE((fs::status(dst + "/all/run.sh").permissions() & fs::perms::owner_exec) != fs::perms::none);
  // Every folder made and file written is recorded, the folders made first.
  std::vector<std::string> recorded;
  for (const auto &e : manifest.Entries()) recorded.push_back((e.folder ? "D " : "F ") + fs::relative(e.path, dst).string());
  EXPECT_EQ(recorded, (std::vector<std::string>{"D .", "D all", "F all/a.txt", "F all/run.sh", "D all/sub",
                                                "F all/sub/b.txt"}));

  // FilesOnly leaves the folders out.
  r = CopyEntries(src + "/*.*", dst + "/files", true, nullptr);
  EXPECT_EQ(r.files, 2);
  EXPECT_FALSE(fs::exists(dst + "/files/sub"));

  // One file: into an existing folder, else as the target's name.
  fs::create_directories(dst + "/folder");
  CopyEntries(src + "/a.txt", dst + "/folder", false, nullptr);
  EXPECT_EQ(Read(dst + "/folder/a.txt"), "A");
  CopyEntries(src + "/a.txt", dst + "/renamed.txt", false, nullptr);
  EXPECT_EQ(Read(dst + "/renamed.txt"), "A");
  // A file is replaced; a missing source is listed, not thrown.
  scratch.Write("src/a.txt", "new");
  CopyEntries(src + "/a.txt", dst + "/renamed.txt", false, nullptr);
  EXPECT_EQ(Read(dst + "/renamed.txt"), "new");
  r = CopyEntries(src + "/missing.txt", dst + "/x", false, nullptr);
  ASSERT_EQ(r.errors.size(), 1u);
  EXPECT_NE(r.errors[0].find("cannot find"), std::string::npos);
  EXPECT_TRUE(CopyEntries(src + "/*.none", dst + "/none", false, nullptr).errors.empty());

  // A saved manifest reads back whole.
  ASSERT_TRUE(manifest.Save(dst + "/m.manifest"));
  Manifest back;
  ASSERT_TRUE(back.Load(dst + "/m.manifest"));
  ASSERT_EQ(back.Entries().size(), manifest.Entries().size());
  EXPECT_EQ(back.Entries()[2].path, manifest.Entries()[2].path);
  EXPECT_EQ(back.Entries()[2].size, 1u);
  EXPECT_EQ(back.Entries()[2].mtimeNs, manifest.Entries()[2].mtimeNs);
}

// A run's record as it went, read back however the run ended: what it
// was about to make, the values and keys it was about to write, its
// temporaries; a rename it was about to do only when it happened; a line
// it was writing when it ended not at all.
TEST_F(InstallTest, ARecordReadsBackAsFarAsItsRunGot) {
  const std::string dir = scratch.Path("made");
  const std::string file = scratch.Path("record.manifest");
  Manifest record;
  record.RecordAsAdded(file);
  ASSERT_TRUE(record.AddFolder(dir));
  fs::create_directories(dir);
  scratch.Write("made/a.txt", "A");
  ASSERT_TRUE(record.AddFile(dir + "/a.txt"));
  ASSERT_TRUE(record.AddValue({"HKEY_LOCAL_MACHINE", "\\Software\\Demo", "Dir", "s:C:\\one", ""}));
  ASSERT_TRUE(record.AddValue({"HKEY_LOCAL_MACHINE", "\\software\\demo", "dir", "s:C:\\two", "s:C:\\one"}));
  ASSERT_TRUE(record.AddKey("HKEY_LOCAL_MACHINE", "\\Software\\Demo"));
  ASSERT_TRUE(record.AddTemporary(dir + "/.kestrel-copy-1-1"));
  // Renames about to be done: one that was, one that never was.
  scratch.Write("made/b.txt", "BB");
  struct stat st{};
  ASSERT_EQ(stat((dir + "/b.txt").c_str(), &st), 0);
  ASSERT_TRUE(record.AddPending({false, false, dir + "/b.txt", 2, MtimeNs(st)}));
  ASSERT_TRUE(record.AddPending({false, true, dir + "/a.txt", 9, MtimeNs(st)}));
  std::ofstream(file, std::ios::app) << "F 1 2 " << dir << "/half";

  Manifest back;
  ASSERT_TRUE(back.Load(file));
  std::vector<std::string> entries;
  for (const auto &e : back.Entries())
    entries.push_back((e.folder ? "D " : e.replaced ? "R " : "F ") + fs::path(e.path).filename().string());
  EXPECT_EQ(entries, (std::vector<std::string>{"D made", "F a.txt", "F b.txt"}));
  ASSERT_EQ(back.Values().size(), 1u);
  EXPECT_EQ(back.Values()[0].written, "s:C:\\two");
  EXPECT_EQ(back.Values()[0].before, "");  // what it held before the first write
  ASSERT_EQ(back.Keys().size(), 1u);
  EXPECT_EQ(back.Temporaries(), std::vector<std::string>{dir + "/.kestrel-copy-1-1"});
  EXPECT_TRUE(record.Journaled());
  // Saved at the run's end, it keeps no temporary that is gone (this one
  // was never made).
  ASSERT_TRUE(back.Save(file));
  Manifest again;
  ASSERT_TRUE(again.Load(file));
  EXPECT_EQ(again.Entries().size(), 3u);
  EXPECT_TRUE(again.Temporaries().empty());
}

TEST_F(InstallTest, MessagesNameThePathsOfDrivesInTheirWindowsForm) {
  MapDrive('D', disc);
  const std::string c = DriveC();  // ends in "/"
  const struct {
    std::string text, shown;
  } cases[] = {
      {"Cannot copy " + disc + "/Skins/*.* to " + c + "Program Files/Kestrel/Skins: cannot make the folder " + c +
           "Program Files/Kestrel: a file of that name is in the way",
       "Cannot copy D:\\Skins\\*.* to C:\\Program Files\\Kestrel\\Skins: cannot make the folder "
       "C:\\Program Files\\Kestrel: a file of that name is in the way"},
      {"cannot write " + c.substr(0, c.size() - 1) + ": denied", "cannot write C:\\: denied"},
      {"cannot read /usr/share/x: gone", "cannot read /usr/share/x: gone"},  // on no drive
      {"cannot read x" + disc + "/a", "cannot read x" + disc + "/a"},  // a drive's folder only at a path's start
  };
  for (const auto &k : cases) EXPECT_EQ(ShownPaths(k.text), k.shown) << k.text;
}

// A copy that fails is said once: the very copy's cause without its paths
// a second time, a file inside a folder copy with its own paths.
TEST_F(InstallTest, CopyFailuresNameTheirPathsOnce) {
  const std::string c = DriveC();
  const struct {
    std::vector<std::string> errors;
    std::string shown;
  } cases[] = {
      {{"cannot copy /disc/a.dll to " + c + "a.dll: No space left on device"},
       "Cannot copy /disc/a.dll to C:\\a.dll: No space left on device"},
      {{"cannot copy /disc/a/x to " + c + "a/x: No space left on device", "cannot write " + c + "a/y: gone"},
       "Cannot copy /disc/a to C:\\a: cannot copy /disc/a/x to C:\\a\\x: No space left on device (and 1 more)"},
  };
  const std::string from[] = {"/disc/a.dll", "/disc/a"}, to[] = {c + "a.dll", c + "a"};
  for (size_t i = 0; i < std::size(cases); ++i) {
    messages.clear();
    CopyResult r;
    r.errors = cases[i].errors;
    ReportCopyErrors(r, from[i], to[i]);
    EXPECT_EQ(messages, std::vector<std::string>{cases[i].shown});
  }
}

TEST(DesktopEntries, ScriptTextsCannotAddKeysOrCommands) {
  DesktopEntry e;
  e.name = "Lantern\nExec=rm -rf ~";
  e.comment = "Caf\xE9 \\ \"quoted\"";
  e.program = "/opt/My Programs/lantern";
  e.args = {"--x=$HOME", "`id`", "100%", "a\"b\\c", "; rm -rf ~"};
  e.workingDir = "/opt/My Programs";
  const std::string text = DesktopEntryText(e);
  EXPECT_EQ(text,
            "[Desktop Entry]\nType=Application\nVersion=1.0\n"
            "Name=Lantern\\nExec=rm -rf ~\n"
            "Comment=Caf\xC3\xA9 \\\\ \"quoted\"\n"
            "Exec=\"/opt/My Programs/lantern\" \"--x=\\\\$HOME\" \"\\\\`id\\\\`\" \"100%%\" \"a\\\\\"b\\\\\\\\c\" "
            "\"; rm -rf ~\"\n"
            "Path=/opt/My Programs\nTerminal=false\n");
  // Exactly one Exec line, whatever the texts held.
  size_t execs = 0;
  for (size_t p = text.find("\nExec="); p != std::string::npos; p = text.find("\nExec=", p + 1)) ++execs;
  EXPECT_EQ(execs, 1u);
  EXPECT_EQ(DesktopFileName("C:\\Menu\\Lantern.LNK"), "C:\\Menu\\Lantern.desktop");
  EXPECT_EQ(DesktopFileName("Lantern"), "Lantern.desktop");
  EXPECT_EQ(DesktopFileName("\\Kestrel.desktop"), "\\Kestrel.desktop");
}

// What a launcher starts from the Exec line written: the same program and
// arguments, the prefix setting through env included, whatever they hold.
TEST(DesktopEntries, ExecReadsBackAsTheProgramAndArgumentsWritten) {
  ScratchFolder scratch;
  DesktopEntry e;
  e.name = "Lantern";
  e.program = "/opt/My Programs/lantern";
  e.args = {"--x=$HOME", "`id`", "100%", "a\"b\\c", "; rm -rf ~", ""};
  e.environment = {"KESTREL_PREFIX=/tmp/my \"prefix\" $1 100%\\"};
  const std::string file = scratch.Path("Lantern.desktop");
  ASSERT_TRUE(WriteDesktopEntry(file, e));
  std::vector<std::string> expected = {"env", e.environment[0], e.program};
  expected.insert(expected.end(), e.args.begin(), e.args.end());
  EXPECT_EQ(ExecCommand(ReadDesktopEntryExec(file)), expected);
  // Field codes expand to nothing; an unclosed quote starts nothing.
  EXPECT_EQ(ExecCommand("lantern %f \"a%%b\" %%"), (std::vector<std::string>{"lantern", "a%b", "%"}));
  EXPECT_TRUE(ExecCommand("\"lantern").empty());
}

TEST(DesktopEntries, CommandLinesSplitAsWindowsProgramsSplitThem) {
  const struct {
    const char *line;
    std::vector<std::string> args;
  } cases[] = {
      {"", {}},
      {"  -a  b ", {"-a", "b"}},
      {"\"C:\\My Files\\x.txt\" /s", {"C:\\My Files\\x.txt", "/s"}},
      {"a\\\"b", {"a\"b"}},
      {"a\\\\\"b c\"", {"a\\b c"}},
      {"C:\\path\\", {"C:\\path\\"}},
      {"\"\"", {""}},
  };
  for (const auto &c : cases) EXPECT_EQ(SplitCommandLine(c.line), c.args) << c.line;
}

TEST(RichTextReader, ReadsTheFormattingAgreementsUse) {
  const std::string rtf =
      "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Times New Roman;}}{\\colortbl ;\\red255\\green0\\blue0;}"
      "{\\*\\generator Writer;}\\pard\\qc\\b\\fs32 License\\b0\\par"
      "\\pard\\fs20 Plain \\i italic\\i0 , \\ul under\\ulnone , \\cf1 red\\cf0  and caf\\'e9 \\u8364?.\\par}";
  const RichDocument doc = ParseRichText(rtf);
  ASSERT_EQ(doc.paragraphs.size(), 2u);
  EXPECT_EQ(doc.PlainText(), "License\nPlain italic, under, red and caf\xE9 \x80.");
  const RichParagraph &title = doc.paragraphs[0];
  EXPECT_EQ(title.align, RichAlign::Centre);
  ASSERT_EQ(title.runs.size(), 1u);
  EXPECT_TRUE(title.runs[0].bold);
  EXPECT_EQ(title.runs[0].halfPoints, 32);
  const RichParagraph &body = doc.paragraphs[1];
  EXPECT_EQ(body.align, RichAlign::Left);
  std::map<std::string, RichRun> byText;
  for (const RichRun &r : body.runs) byText[r.text] = r;
  EXPECT_TRUE(byText["italic"].italic);
  EXPECT_TRUE(byText["under"].underline);
  EXPECT_TRUE(byText["red"].hasColour);
  EXPECT_EQ(byText["red"].rgb, 0xFF0000u);
  EXPECT_FALSE(byText["Plain "].bold);
  EXPECT_EQ(byText["Plain "].halfPoints, 20);
}

TEST(RichTextReader, MalformedInputNeverFails) {
  const char *inputs[] = {"{\\rtf1", "{\\rtf1 }}}}} text", "{\\rtf1 \\'", "{\\rtf1 \\'4", "{\\rtf1 \\u",
                          "{\\rtf1 \\u-3 x", "{\\rtf1 {\\colortbl \\red999;} \\cf7 x}", "{\\rtf1 \\fs-5 a\\fs99999999999 b}",
                          "{\\rtf1 \\"};
  for (const char *in : inputs) EXPECT_NO_THROW(ParseRichText(in)) << in;
  // Deep nesting is read without recursion.
  std::string deep = "{\\rtf1 " + std::string(100000, '{') + "x" + std::string(100000, '}');
  EXPECT_EQ(ParseRichText(deep).PlainText(), "x");
  EXPECT_FALSE(LooksLikeRichText("plain {\\rtf"));
}

}  // namespace
}  // namespace kestrel::testing
