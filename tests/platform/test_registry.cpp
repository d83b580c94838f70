/*
 * Tests TRegistry, which keeps each root key in a REGEDIT4 text file under the prefix whose path
 * RegistryFileFor gives. The cases read a hand-written file with names matched without regard to
 * case, rewrite it so that lines not touched stay byte for byte, write, read back and delete keys
 * and values, refuse texts a line-based file cannot hold, and refuse to touch a file that does not
 * parse, naming its path and line. The last tests feed every truncation and random byte damage of
 * a good file, then fork two writing processes and a reader on one file and check that no value is
 * lost.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <set>

#include "Registry.h"
#include "test_support.h"

namespace kestrel::test {
namespace {

// The leading backslash makes the path start at the root rather than at the open key.
const char kLantern[] = "\\Software\\Brightmoor\\Kestrel\\Lantern";

class RegistryTest : public PrefixTest {
 protected:
  // The file that holds HKEY_LOCAL_MACHINE, the root most tests write by hand.
  std::string HklmFile() { return RegistryFileFor(HKEY_LOCAL_MACHINE); }
};

// A file as someone might write it by hand, with every form the format has.
std::string HandWritten(const std::string &eol) {
  // Covers strings with escaped quotes and backslashes, the "@" default value, dwords including
  // all ones, a hex value continued on a second line, an empty string, and a subkey section.
  const std::string lines[] = {
      "REGEDIT4",
      "",
      "[HKEY_LOCAL_MACHINE\\Software\\Brightmoor\\Kestrel\\Lantern]",
      "\"DatabaseDir\"=\"C:\\\\Program Files\\\\Kestrel\\\\Data\"",
      "\"Quote\"=\"say \\\"hi\\\" \\\\o/\"",
      "@=\"default text\"",
      "\"Count\"=dword:0000002a",
      "\"Neg\"=dword:ffffffff",
      "\"Bin\"=hex:01,02,\\",
      "  03,04",
      "\"Empty\"=\"\"",
      "\"Caf\xE9\"=\"\xE9t\xE9\"",
      "",
      "[HKEY_LOCAL_MACHINE\\Software\\Brightmoor\\Kestrel\\Lantern\\C101]",
      "\"StreamDir\"=\"D:\\\\\"",
      "",
  };
  std::string out;
  for (const std::string &l : lines) out += l + eol;
  return out;
}

TEST_F(RegistryTest, ReadsAHandWrittenFileExactly) {
  // The same content with CRLF and with LF endings must read alike.
  for (const std::string eol : {"\r\n", "\n"}) {
    WriteBytes(HklmFile(), HandWritten(eol));
    TRegistry reg(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKey(kLantern, false));
    // The current path is given without its leading backslash.
    EXPECT_EQ(reg.CurrentPath(), "Software\\Brightmoor\\Kestrel\\Lantern");
    EXPECT_EQ(reg.ReadString("DatabaseDir"), "C:\\Program Files\\Kestrel\\Data");
    EXPECT_EQ(reg.ReadString("databasedir"), "C:\\Program Files\\Kestrel\\Data");
    EXPECT_EQ(reg.ReadString("Quote"), "say \"hi\" \\o/");
    // An empty name reads the "@" default value.
    EXPECT_EQ(reg.ReadString(""), "default text");
    EXPECT_EQ(reg.ReadString("CAF\xC9"), "\xE9t\xE9");
    // A missing string reads as empty, unlike a missing integer, which throws in the next test.
    EXPECT_EQ(reg.ReadString("Missing"), "");
    EXPECT_TRUE(reg.ValueExists("Empty"));
    EXPECT_FALSE(reg.ValueExists("Missing"));
    EXPECT_EQ(reg.ReadInteger("count"), 42);
    // The dword is read as a signed 32-bit value, so ffffffff gives -1.
    EXPECT_EQ(reg.ReadInteger("Neg"), -1);
    // Names come back in file order and in their written spelling, the default as "".
    EXPECT_EQ(reg.GetValueNames(),
              (std::vector<std::string>{"DatabaseDir", "Quote", "", "Count", "Neg", "Bin", "Empty", "Caf\xE9"}));
    EXPECT_EQ(reg.GetKeyNames(), std::vector<std::string>{"C101"});
    // Without a leading backslash the path is below the open key, matched here in another case.
    ASSERT_TRUE(reg.OpenKey("c101", false));  // relative to the open key
    EXPECT_EQ(reg.ReadString("StreamDir"), "D:\\");
    // Keys that stand only as parents of others exist too.
    EXPECT_TRUE(reg.KeyExists("\\SOFTWARE\\brightmoor"));
    EXPECT_FALSE(reg.KeyExists("\\Software\\Bright"));
    ASSERT_TRUE(reg.OpenKey("\\Software", false));
    EXPECT_EQ(reg.GetKeyNames(), std::vector<std::string>{"Brightmoor"});
  }
}

TEST_F(RegistryTest, WrongTypesAndMissingIntegersThrow) {
  WriteBytes(HklmFile(), HandWritten("\r\n"));
  TRegistry reg(HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(reg.OpenKey(kLantern, false));
  EXPECT_THROW(reg.ReadInteger("Missing"), RegistryError);
  // Each read checks the stored type: strings are not integers, dwords are not strings, and hex
  // values are neither.
  EXPECT_THROW(reg.ReadInteger("DatabaseDir"), RegistryError);
  EXPECT_THROW(reg.ReadString("Count"), RegistryError);
  EXPECT_THROW(reg.ReadString("Bin"), RegistryError);
  EXPECT_THROW(reg.ReadInteger("Bin"), RegistryError);
}

TEST_F(RegistryTest, RewritingKeepsEveryValueAndTheUnknownOnesByteExact) {
  WriteBytes(HklmFile(), HandWritten("\r\n"));
  {
    TRegistry reg(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKey(kLantern, false));
    reg.WriteString("SKINDIR", "Blue\\");
    // Written in another case, the existing DatabaseDir keeps its spelling and place, while the
    // new SKINDIR is added at the end of its section, before the blank line.
    reg.WriteString("databasedir", "E:\\Data");  // an existing name keeps its case
  }
  // Everything else, including the hex value's continuation line, must come back exactly as
  // written.
  const std::string expected =
      "REGEDIT4\r\n\r\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Brightmoor\\Kestrel\\Lantern]\r\n"
      "\"DatabaseDir\"=\"E:\\\\Data\"\r\n"
      "\"Quote\"=\"say \\\"hi\\\" \\\\o/\"\r\n"
      "@=\"default text\"\r\n"
      "\"Count\"=dword:0000002a\r\n"
      "\"Neg\"=dword:ffffffff\r\n"
      "\"Bin\"=hex:01,02,\\\r\n"
      "  03,04\r\n"
      "\"Empty\"=\"\"\r\n"
      "\"Caf\xE9\"=\"\xE9t\xE9\"\r\n"
      "\"SKINDIR\"=\"Blue\\\\\"\r\n"
      "\r\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Brightmoor\\Kestrel\\Lantern\\C101]\r\n"
      "\"StreamDir\"=\"D:\\\\\"\r\n"
      "\r\n";
  EXPECT_EQ(ReadBytes(HklmFile()), expected);
}

TEST_F(RegistryTest, WritesReadBackAndRootsAreSeparate) {
  TRegistry reg(HKEY_CURRENT_USER);
  EXPECT_FALSE(reg.OpenKey("\\Software\\MyApp\\Sub", false));
  // Opening with create false fails for a missing key; with create true every missing level gets a
  // section of its own, as the file below shows.
  ASSERT_TRUE(reg.OpenKey("\\Software\\MyApp\\Sub", true));
  reg.WriteString("Path", "C:\\a \"b\"\\");
  // Written as dword:80000000 and read back as INT32_MIN.
  reg.WriteInteger("Min", INT32_MIN);
  reg.WriteInteger("Max", INT32_MAX);
  reg.WriteString("", "dflt");
  reg.CloseKey();
  // Names keep the case they were made with; a new subkey under another
  // spelling of the parent goes below the same key.
  ASSERT_TRUE(reg.OpenKey("\\SOFTWARE\\myapp\\Other", true));
  reg.CloseKey();

  EXPECT_EQ(ReadBytes(RegistryFileFor(HKEY_CURRENT_USER)),
            "REGEDIT4\r\n\r\n"
            "[HKEY_CURRENT_USER\\Software]\r\n\r\n"
            "[HKEY_CURRENT_USER\\Software\\MyApp]\r\n\r\n"
            "[HKEY_CURRENT_USER\\Software\\MyApp\\Sub]\r\n"
            "\"Path\"=\"C:\\\\a \\\"b\\\"\\\\\"\r\n"
            "\"Min\"=dword:80000000\r\n"
            "\"Max\"=dword:7fffffff\r\n"
            "@=\"dflt\"\r\n\r\n"
            "[HKEY_CURRENT_USER\\Software\\MyApp\\Other]\r\n\r\n");

  // A default-built TRegistry uses HKEY_CURRENT_USER.
  TRegistry again;  // HKEY_CURRENT_USER, as TRegistry starts
  ASSERT_TRUE(again.OpenKeyReadOnly("\\software\\myapp\\sub"));
  EXPECT_EQ(again.ReadString("path"), "C:\\a \"b\"\\");
  EXPECT_EQ(again.ReadInteger("MIN"), INT32_MIN);
  EXPECT_EQ(again.ReadInteger("Max"), INT32_MAX);
  EXPECT_EQ(again.ReadString(""), "dflt");
  // A key opened read-only refuses writes with RegistryError.
  EXPECT_THROW(again.WriteString("x", "y"), RegistryError);
  ASSERT_TRUE(again.OpenKey("\\Software\\MyApp", false));
  EXPECT_EQ(again.GetKeyNames(), (std::vector<std::string>{"Sub", "Other"}));

  TRegistry machine(HKEY_LOCAL_MACHINE);
  // Each root has its own file, so the current user's key is absent here.
  EXPECT_FALSE(machine.KeyExists("\\Software\\MyApp"));
  // Value names may be paths (the shared-DLL counts are named so).
  const std::string dll = "C:\\windows\\system\\\"odd\".dll";
  ASSERT_TRUE(machine.OpenKey("\\Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs", true));
  machine.WriteInteger(dll, 3);
  TRegistry reader(HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(reader.OpenKey("\\Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs", false));
  EXPECT_EQ(reader.GetValueNames(), std::vector<std::string>{dll});
  EXPECT_EQ(reader.ReadInteger("c:\\WINDOWS\\system\\\"ODD\".dll"), 3);
}

TEST_F(RegistryTest, DeletesKeysWithTheirSubkeysAndValues) {
  TRegistry reg(HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(reg.OpenKey("\\Software\\Kestrel\\Lantern\\C101", true));
  reg.WriteString("StreamDir", "D:\\");
  ASSERT_TRUE(reg.OpenKey("\\Software\\Kestrel\\Lantern2", true));
  reg.WriteString("Keep", "yes");
  ASSERT_TRUE(reg.OpenKey("\\Software\\Kestrel\\Lantern", false));
  reg.WriteString("A", "1");
  reg.WriteString("B", "2");
  // DeleteValue tells whether the name existed, so a second delete gives false.
  EXPECT_TRUE(reg.DeleteValue("a"));
  EXPECT_FALSE(reg.DeleteValue("a"));
  EXPECT_EQ(reg.GetValueNames(), std::vector<std::string>{"B"});

  reg.CloseKey();
  // The root itself and an empty path cannot be deleted.
  EXPECT_FALSE(reg.DeleteKey("\\"));
  EXPECT_FALSE(reg.DeleteKey(""));
  // Matched without regard to case and taking C101 with it, while Lantern2, whose name only starts
  // the same, stays.
  EXPECT_TRUE(reg.DeleteKey("\\software\\KESTREL\\lantern"));
  EXPECT_FALSE(reg.KeyExists("\\Software\\Kestrel\\Lantern"));
  EXPECT_FALSE(reg.KeyExists("\\Software\\Kestrel\\Lantern\\C101"));
  EXPECT_FALSE(reg.DeleteKey("\\Software\\Kestrel\\Lantern"));
  ASSERT_TRUE(reg.OpenKey("\\Software\\Kestrel\\Lantern2", false));
  EXPECT_EQ(reg.ReadString("Keep"), "yes");
  // Relative to the open key.
  ASSERT_TRUE(reg.OpenKey("\\Software", false));
  // A relative name is taken below the open key.
  EXPECT_TRUE(reg.DeleteKey("Kestrel"));
  EXPECT_TRUE(reg.GetKeyNames().empty());
}

TEST_F(RegistryTest, RefusesTextsTheFileCannotHold) {
  TRegistry reg(HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(reg.OpenKey("\\Software\\X", true));
  reg.WriteString("A", "1");
  const std::string before = ReadBytes(HklmFile());
  // A line break or a NUL in a value, or a line break in a name, would not fit one line of the
  // file, so each write throws.
  EXPECT_THROW(reg.WriteString("B", "two\r\nlines"), RegistryError);
  EXPECT_THROW(reg.WriteString("B", std::string("nul\0", 4)), RegistryError);
  EXPECT_THROW(reg.WriteInteger("new\nline", 1), RegistryError);
  // Key paths too: a line break would start a header of its own.
  for (const std::string &key :
       {std::string("\\Software\\Y\r[HKEY_LOCAL_MACHINE\\Injected]"), std::string("Sub\nKey"), std::string("Nul\0Key", 7)}) {
    TRegistry other(HKEY_LOCAL_MACHINE);
    EXPECT_THROW(other.OpenKey(key, true), RegistryError);
    EXPECT_FALSE(other.OpenKey(key, false));
  }
  // The refused calls leave both the open key and the file as they were.
  EXPECT_EQ(reg.CurrentPath(), "Software\\X");
  EXPECT_EQ(ReadBytes(HklmFile()), before);
}

TEST_F(RegistryTest, ADamagedFileIsReportedAndNeverOverwritten) {
  const std::string head = "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\X]\r\n";
  struct Case {
    std::string content;
    int line;
  };
  const Case cases[] = {
      {"", 1},
      {"REGEDIT5\r\n\r\n", 1},
      {"REGED", 1},
      {"REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Soft", 3},
      {head + "\"A\"=\"unterminated", 4},
      {head + "\"A\"=\"ok\"\r\n\"B\"=dword:0000", 5},
      {head + "\"A", 4},
      {head + "\"A\"=\"a\\nb\"\r\n", 4},
      {head + "\"A\"=\"x\" trailing\r\n", 4},
      {head + "hello\r\n", 4},
      {head + "\"B\"=hex:01,\\\r\n", 4},
      {head + "\"B\"=hex:zz\r\n", 4},
      {head + "\"C\"=-\r\n", 4},
      {"REGEDIT4\r\n\"A\"=\"b\"\r\n", 2},
      {"REGEDIT4\r\n[HKEY_CURRENT_USER\\Software]\r\n", 2},
  };
  for (const Case &c : cases) {
    WriteBytes(HklmFile(), c.content);
    TRegistry reg(HKEY_LOCAL_MACHINE);
    try {
      // Any use that reads the file must throw, with a message that names the file's path and
      // "line N:".
      reg.KeyExists("\\Software\\X");
      ADD_FAILURE() << "no error for: " << c.content;
    } catch (const RegistryError &e) {
      const std::string msg = e.what();
      EXPECT_NE(msg.find(HklmFile()), std::string::npos) << msg;
      EXPECT_NE(msg.find("line " + std::to_string(c.line) + ":"), std::string::npos) << msg;
    }
    // Writes and deletes throw as well, and the file keeps its bytes.
    EXPECT_THROW(reg.OpenKey("\\Software\\X", true), RegistryError) << c.content;
    EXPECT_THROW(reg.WriteString("A", "new"), RegistryError) << c.content;
    EXPECT_THROW(reg.DeleteKey("\\Software"), RegistryError) << c.content;
    EXPECT_EQ(ReadBytes(HklmFile()), c.content);
  }
}

// Every truncation of a good file and random byte damage: each file either
// reads or gives the error, and a file that gives the error is never
// changed by a write.
TEST_F(RegistryTest, CutOrGarbledFilesNeverCrashAndStayAsTheyAre) {
  const std::string good = HandWritten("\r\n");
  std::vector<std::string> files;
  // Every proper prefix, from empty to the good file less its last byte; some of them still parse.
  for (size_t n = 0; n < good.size(); ++n) files.push_back(good.substr(0, n));
  unsigned seed = 12345;
  // A fixed seed makes the same damage on every run.
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
  for (int i = 0; i < 300; ++i) {
    std::string bad = good;
    // One to three bytes are overwritten at random positions with random values.
    for (int k = 1 + static_cast<int>(next() % 3); k > 0; --k)
      bad[(next() >> 8) % bad.size()] = static_cast<char>(next() >> 16);
    files.push_back(bad);
  }
  int damaged = 0;
  for (const std::string &content : files) {
    WriteBytes(HklmFile(), content);
    TRegistry reg(HKEY_LOCAL_MACHINE);
    bool readable = true;
    try {
      reg.OpenKey(kLantern, false);
      reg.GetValueNames();
    } catch (const RegistryError &) {
      readable = false;
    }
    // A write that succeeds must follow a successful read, and one that throws must leave the file
    // unchanged.
    try {
      ASSERT_TRUE(reg.OpenKey(kLantern, true));
      reg.WriteString("New", "value");
      EXPECT_TRUE(readable) << "a write succeeded on a file that could not be read";
      EXPECT_EQ(reg.ReadString("New"), "value");
    } catch (const RegistryError &) {
      ++damaged;
      EXPECT_EQ(ReadBytes(HklmFile()), content);
    }
  }
  // At least one file must be refused, so the failing path is exercised.
  EXPECT_GT(damaged, 0);
}

// Two processes write many values into one file at once while a third
// reads: nothing is lost and the reader never sees a half-written file.
TEST_F(RegistryTest, ConcurrentWritersKeepEachOthersValues) {
  constexpr int kWrites = 150;
  RegistryFileFor(HKEY_LOCAL_MACHINE);  // the prefix exists before the children start
  // Runs body in a forked child whose result becomes the exit code, any exception giving 2; _exit
  // leaves the child without running the parent's exit handlers.
  auto spawn = [](auto body) {
    const pid_t pid = fork();
    if (pid == 0) {
      int rc = 0;
      try {
        rc = body();
      } catch (...) {
        rc = 2;
      }
      _exit(rc);
    }
    return pid;
  };
  std::vector<pid_t> writers;
  for (int p = 0; p < 2; ++p) {
    writers.push_back(spawn([p] {
      TRegistry reg(HKEY_LOCAL_MACHINE);
      for (int i = 0; i < kWrites; ++i) {
        // i % 7 spreads each writer's strings over seven subkeys, whose creation races with the
        // other writer's writes to the same file.
        if (!reg.OpenKey("\\Software\\Race\\P" + std::to_string(p) + "_" + std::to_string(i % 7), true)) return 1;
        reg.WriteString("S" + std::to_string(i), "value " + std::to_string(p) + "/" + std::to_string(i));
        if (!reg.OpenKey("\\Software\\Race", true)) return 1;
        // p * 100000 + i gives each integer value a number no other write uses.
        reg.WriteInteger("N" + std::to_string(p) + "_" + std::to_string(i), p * 100000 + i);
      }
      return 0;
    }));
  }
  const pid_t reader = spawn([] {
    TRegistry reg(HKEY_LOCAL_MACHINE);
    for (int i = 0; i < 100; ++i) {
      // A RegistryError from a file seen half written escapes to spawn's catch and gives exit code
      // 2.
      if (reg.OpenKey("\\Software\\Race", false)) reg.GetValueNames();
    }
    return 0;
  });
  for (pid_t pid : writers) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(reader, &status, 0), reader);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the reader saw a damaged file";

  // Every name in its key, every value in the file (one read, not one per
  // value: the check itself stays quick in the sanitizer build).
  TRegistry reg(HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(reg.OpenKey("\\Software\\Race", false));
  const std::vector<std::string> valueNames = reg.GetValueNames();
  // Expected: 150 integer names per writer in Race, and 7 subkeys per writer, 14 in all, each
  // holding the string names that i % 7 placed there.
  const std::set<std::string> names(valueNames.begin(), valueNames.end());
  std::set<std::string> expected;
  std::map<std::string, std::set<std::string>> subkeys;
  for (int p = 0; p < 2; ++p) {
    for (int i = 0; i < kWrites; ++i) {
      expected.insert("N" + std::to_string(p) + "_" + std::to_string(i));
      subkeys["P" + std::to_string(p) + "_" + std::to_string(i % 7)].insert("S" + std::to_string(i));
    }
  }
  EXPECT_EQ(names, expected);
  EXPECT_EQ(reg.GetKeyNames().size(), subkeys.size());
  for (const auto &[key, values] : subkeys) {
    ASSERT_TRUE(reg.OpenKey("\\Software\\Race\\" + key, false)) << key;
    const std::vector<std::string> got = reg.GetValueNames();
    EXPECT_EQ(std::set<std::string>(got.begin(), got.end()), values) << key;
  }
  const std::string text = ReadBytes(HklmFile());
  char line[64];
  for (int p = 0; p < 2; ++p) {
    for (int i = 0; i < kWrites; ++i) {
      // The exact line each write must leave; for p 1 and i 149 it is "N1_149"=dword:00018735.
      std::snprintf(line, sizeof line, "\"N%d_%d\"=dword:%08x\r\n", p, i, p * 100000 + i);
      EXPECT_NE(text.find(line), std::string::npos) << line;
      std::snprintf(line, sizeof line, "\"S%d\"=\"value %d/%d\"\r\n", i, p, i);
      EXPECT_NE(text.find(line), std::string::npos) << line;
    }
  }
  ASSERT_TRUE(reg.OpenKey("\\Software\\Race", false));
  // 100000 + 149, read back through the API as well.
  EXPECT_EQ(reg.ReadInteger("N1_149"), 100149);
}

}  // namespace
}  // namespace kestrel::test
