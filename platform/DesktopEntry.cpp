/*
 * Builds, writes and reads back freedesktop launcher files for shortcuts. DesktopEntryText turns
 * the Windows-1252 texts into UTF-8 through AnsiToUtf8, quotes each Exec argument with
 * QuoteArgument and then passes every value through EscapeString. WriteDesktopEntry hands that
 * text to fileio::ReplaceFile. ReadDesktopEntryExec and ExecCommand undo the two layers in reverse
 * order, so a written entry reads back as its argument list.
 */
#include "DesktopEntry.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "CaseFold.h"
#include "FileIo.h"

namespace kestrel {
namespace {

// Unicode code points of the bytes 0x80-0x9F in Windows-1252.
constexpr char32_t kHigh[32] = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D,   0x017D, 0x8F,
                                0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};

// Encodes one code point as UTF-8 in one to three bytes; its only caller passes values no higher
// than 0x2122, so no four-byte form is needed. Example: 0x20AC gives E2 82 AC.
void AppendUtf8(std::string &out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    // Two bytes for 0x80-0x7FF: 0xE9 gives C3 A9.
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// A value of type string: backslash and the line-breaking characters
// escaped, other control characters dropped.
std::string EscapeString(const std::string &utf8) {
  std::string out;
  for (char ch : utf8) {
    switch (ch) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        // Other bytes below 0x20 and DEL are dropped rather than written raw; bytes from 0x80 up
        // pass, so UTF-8 sequences stay whole.
        if (static_cast<unsigned char>(ch) >= 0x20 && ch != 0x7F) out += ch;
    }
  }
  return out;
}

// One argument of Exec: in double quotes, with ", `, $ and \ escaped by a
// backslash and % doubled (no field codes).
std::string QuoteArgument(const std::string &utf8) {
  std::string out = "\"";
  for (char ch : utf8) {
    // These four get a backslash because the launcher reads them specially inside double quotes; a
    // percent is doubled instead, so it cannot start a field code. Example: a$b%c becomes
    // "a\$b%%c".
    if (ch == '"' || ch == '`' || ch == '$' || ch == '\\') out += '\\';
    if (ch == '%') out += '%';
    out += ch;
  }
  return out + "\"";
}

}  // namespace

std::string AnsiToUtf8(const std::string &text) {
  std::string out;
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    // Only 0x80-0x9F go through kHigh; every other byte's code point equals its value, so 0xE9
    // becomes U+00E9.
    AppendUtf8(out, c >= 0x80 && c < 0xA0 ? kHigh[c - 0x80] : static_cast<char32_t>(c));
  }
  return out;
}

std::string DesktopEntryText(const DesktopEntry &entry) {
  std::string exec;
  // With settings present the command runs as env, each NAME=value its own quoted argument before
  // the program.
  if (!entry.environment.empty()) {
    exec = QuoteArgument("env") + " ";
    for (const std::string &setting : entry.environment) exec += QuoteArgument(setting) + " ";
  }
  exec += QuoteArgument(entry.program);
  for (const std::string &a : entry.args) exec += " " + QuoteArgument(AnsiToUtf8(a));
  std::string text = "[Desktop Entry]\nType=Application\nVersion=1.0\n";
  text += "Name=" + EscapeString(AnsiToUtf8(entry.name)) + "\n";
  if (!entry.comment.empty()) text += "Comment=" + EscapeString(AnsiToUtf8(entry.comment)) + "\n";
  // The string escapes apply over the quoting, so a backslash inside an
  // argument is written as four.
  text += "Exec=" + EscapeString(exec) + "\n";
  if (!entry.workingDir.empty()) text += "Path=" + EscapeString(entry.workingDir) + "\n";
  text += "Terminal=false\n";
  return text;
}

bool WriteDesktopEntry(const std::string &nativeFile, const DesktopEntry &entry,
                       const std::function<bool(const struct stat &)> &beforeRename) {
  return fileio::ReplaceFile(nativeFile, DesktopEntryText(entry), 0644, nullptr, beforeRename);
}

std::vector<std::string> ExecCommand(const std::string &execValue) {
  // The string escapes of the value.
  std::string value;
  // First pass undoes the string escapes; a backslash as the last character stays, and an unknown
  // escape keeps both characters for the quote rules below.
  for (size_t i = 0; i < execValue.size(); ++i) {
    if (execValue[i] != '\\' || i + 1 == execValue.size()) {
      value += execValue[i];
      continue;
    }
    // Four backslashes written for one argument backslash become two here and one after the quote
    // rules.
    switch (execValue[++i]) {
      case 's': value += ' '; break;
      case 'n': value += '\n'; break;
      case 't': value += '\t'; break;
      case 'r': value += '\r'; break;
      case '\\': value += '\\'; break;
      default: value += '\\'; value += execValue[i];
    }
  }
  std::vector<std::string> args;
  std::string current;
  bool inArg = false, quoted = false;
  // Second pass splits; inArg marks a begun argument, so a quoted empty string still counts while
  // runs of blanks add nothing.
  for (size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (quoted) {
      if (c == '"') {
        quoted = false;
      } else if (c == '\\' && i + 1 < value.size()) {
        current += value[++i];
      } else if (c == '%' && i + 1 < value.size() && value[i + 1] == '%') {
        current += value[++i];
      } else {
        current += c;
      }
    } else if (c == '"') {
      quoted = inArg = true;
    } else if (c == ' ') {
      if (inArg) args.push_back(std::move(current));
      current.clear();
      inArg = false;
    } else if (c == '%' && i + 1 < value.size()) {
      if (value[++i] == '%') current += '%';
      inArg = inArg || value[i] == '%';
    } else {
      current += c;
      inArg = true;
    }
  }
  // An unclosed quote makes the value malformed, so the whole command is returned empty.
  if (quoted) return {};
  if (inArg) args.push_back(std::move(current));
  return args;
}

std::string ReadDesktopEntryExec(const std::string &nativeFile) {
  std::ifstream in(nativeFile, std::ios::binary);
  std::string line;
  bool inGroup = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == '[') {
      // Only keys inside the [Desktop Entry] group count; any other header stops the search until
      // that group recurs.
      inGroup = line == "[Desktop Entry]";
      continue;
    }
    // After Exec only spaces may come before '=', so ExecX= or Exec[de]= is passed over; the first
    // match wins.
    if (!inGroup || line.compare(0, 4, "Exec") != 0) continue;
    size_t at = 4;
    while (at < line.size() && line[at] == ' ') ++at;
    if (at >= line.size() || line[at] != '=') continue;
    ++at;
    while (at < line.size() && line[at] == ' ') ++at;
    return line.substr(at);
  }
  return {};
}

std::vector<std::string> SplitCommandLine(const std::string &text) {
  std::vector<std::string> args;
  std::string current;
  bool inArg = false, quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\') {
      size_t n = 0;
      while (i < text.size() && text[i] == '\\') ++n, ++i;
      // Before a quote each pair of backslashes gives one; an odd count leaves a literal quote, an
      // even count toggles quoting. Example: three backslashes then a quote give one backslash and
      // a quote.
      if (i < text.size() && text[i] == '"') {
        current.append(n / 2, '\\');
        if (n % 2) {
          current += '"';
        } else {
          quoted = !quoted;
        }
      } else {
        current.append(n, '\\');
        // Steps back so the loop's increment lands on the character that ended the backslash run.
        --i;
      }
      // Any backslash or quote starts an argument, so "" alone yields one empty argument.
      inArg = true;
    } else if (c == '"') {
      quoted = !quoted;
      inArg = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (inArg) args.push_back(std::move(current));
      current.clear();
      inArg = false;
    } else {
      current += c;
      inArg = true;
    }
  }
  if (inArg) args.push_back(std::move(current));
  return args;
}

std::string DesktopFileName(const std::string &linkFile) {
  // The suffix checks fold ASCII case only: Foo.LNK becomes Foo.desktop, x.Desktop is returned
  // unchanged.
  if (linkFile.size() >= 8 && SameTextAscii(std::string_view(linkFile).substr(linkFile.size() - 8), ".desktop"))
    return linkFile;
  if (linkFile.size() >= 4 && SameTextAscii(std::string_view(linkFile).substr(linkFile.size() - 4), ".lnk"))
    return linkFile.substr(0, linkFile.size() - 4) + ".desktop";
  return linkFile + ".desktop";
}

}  // namespace kestrel
