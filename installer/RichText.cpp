/*
 * Turns rich-text bytes into a RichDocument of paragraphs and formatted runs in one forward pass
 * of a Reader. Each "{" saves a copy of the character state on a stack and each "}" restores it,
 * so formatting, hidden text and colour-table mode end with the group that set them. Control words
 * go through ControlWord to Apply, which changes that state, starts paragraphs or emits
 * characters. Plain and emitted characters both end in Text, which extends the paragraph's last
 * run or opens a new one when the formatting differs. Colour-table entries are collected as they
 * are read and looked up later by \cf.
 */
#include "RichText.h"

#include <cctype>
#include <cstring>

namespace kestrel {
namespace {

// Nesting beyond this depth is read as text of the group it is in.
constexpr int kMaxDepth = 200;

// The formatting in force at one point of the input. It is copied whole onto the group stack, so
// each field is undone by the closing brace of the group that changed it.
struct CharState {
  bool bold = false, italic = false, underline = false;
  int halfPoints = 24;
  int colour = 0;        // index into the colour table; 0 the default
  int unicodeSkip = 1;   // \ucN: characters standing for one \uN
  bool skip = false;     // a destination whose text is not shown
  bool colourTable = false;
  RichAlign align = RichAlign::Left;
};

// A code point as a Windows-1252 byte, or "?" when it has none.
char AnsiFor(long code) {
  if (code < 0) code += 65536;  // \u takes signed 16-bit numbers
  if (code < 0x80 || (code >= 0xA0 && code <= 0xFF)) return static_cast<char>(code);
  static const struct {
    long code;
    unsigned char byte;
  } high[] = {{0x20AC, 0x80}, {0x201A, 0x82}, {0x0192, 0x83}, {0x201E, 0x84}, {0x2026, 0x85}, {0x2020, 0x86},
              {0x2021, 0x87}, {0x02C6, 0x88}, {0x2030, 0x89}, {0x0160, 0x8A}, {0x2039, 0x8B}, {0x0152, 0x8C},
              {0x017D, 0x8E}, {0x2018, 0x91}, {0x2019, 0x92}, {0x201C, 0x93}, {0x201D, 0x94}, {0x2022, 0x95},
              {0x2013, 0x96}, {0x2014, 0x97}, {0x02DC, 0x98}, {0x2122, 0x99}, {0x0161, 0x9A}, {0x203A, 0x9B},
              {0x0153, 0x9C}, {0x017E, 0x9E}, {0x0178, 0x9F}};
  for (const auto &h : high)
    if (h.code == code) return static_cast<char>(h.byte);
  return '?';
}

// The value of one hex digit of either case, or -1, which callers use to reject an escape.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

class Reader {
 public:
  // Starts with one empty paragraph, so Text and Paragraph always have a back() to write to.
  explicit Reader(const std::string &in) : in_(in) { doc_.paragraphs.emplace_back(); }

  RichDocument Read() {
    // Every branch consumes at least one byte, so the loop ends.
    while (pos_ < in_.size()) {
      const char c = in_[pos_];
      if (c == '{') {
        ++pos_;
        if (stack_.size() < kMaxDepth) {
          stack_.push_back(state_);
          groupStart_ = true;
        }
        continue;
      }
      if (c == '}') {
        ++pos_;
        // A stray "}" with no group open is dropped.
        if (!stack_.empty()) {
          // A colour entry without its closing ";" still counts.
          state_ = stack_.back();
          stack_.pop_back();
        }
        groupStart_ = false;
        continue;
      }
      if (c == '\\') {
        ++pos_;
        ControlWord();
        groupStart_ = false;
        continue;
      }
      ++pos_;
      groupStart_ = false;
      // Line ends and NULs in the body are not text; breaks come only from \par, \sect, \page or a
      // backslash before a line end.
      if (c == '\r' || c == '\n' || c == '\0') continue;
      // Inside the colour table only ";" ends an entry; other characters are ignored.
      if (state_.colourTable) {
        if (c == ';') {
          // "{\colortbl;\red255\green0\blue0;}" gives {0, 0xFF0000}: the first, empty entry keeps
          // index 0 as the default, so \cf1 finds 0xFF0000.
          colours_.push_back(hasComponents_ ? (red_ << 16 | green_ << 8 | blue_) : 0);
          red_ = green_ = blue_ = 0;
          hasComponents_ = false;
        }
        continue;
      }
      Text(c);
    }
    while (doc_.paragraphs.size() > 1 && doc_.paragraphs.back().runs.empty()) doc_.paragraphs.pop_back();
    // Drops the empty paragraph a final \par leaves, but always keeps one.
    return std::move(doc_);
  }

 private:
  void Text(char c) {
    if (state_.skip) return;
    if (pendingSkip_ > 0) {
      --pendingSkip_;
      return;
    }
    RichParagraph &p = doc_.paragraphs.back();
    // The paragraph takes the alignment in force at each character, so the last one wins.
    p.align = state_.align;
    const std::uint32_t rgb = state_.colour > 0 && static_cast<size_t>(state_.colour) < colours_.size()
                                  ? colours_[state_.colour]
                                  : 0;
    // An index of 0 or past the table gives hasColour false and rgb 0, the same as the default
    // colour.
    const bool hasColour = state_.colour > 0 && static_cast<size_t>(state_.colour) < colours_.size();
    // Consecutive characters with equal formatting share one run.
    if (p.runs.empty() || p.runs.back().bold != state_.bold || p.runs.back().italic != state_.italic ||
        p.runs.back().underline != state_.underline || p.runs.back().halfPoints != state_.halfPoints ||
        p.runs.back().hasColour != hasColour || p.runs.back().rgb != rgb) {
      RichRun run;
      run.bold = state_.bold;
      run.italic = state_.italic;
      run.underline = state_.underline;
      run.halfPoints = state_.halfPoints;
      run.hasColour = hasColour;
      run.rgb = rgb;
      p.runs.push_back(run);
    }
    p.runs.back().text += c;
  }

  void Paragraph() {
    // Breaks inside a hidden destination add no paragraph.
    if (state_.skip) return;
    doc_.paragraphs.back().align = state_.align;
    // Both the finished paragraph and the new one take the current alignment, so an empty
    // paragraph still carries it.
    doc_.paragraphs.emplace_back();
    doc_.paragraphs.back().align = state_.align;
  }

  void ControlWord() {
    if (pos_ >= in_.size()) return;
    const char c = in_[pos_];
    // A control symbol: a backslash and one non-letter, with no parameter and no delimiter.
    if (!std::isalpha(static_cast<unsigned char>(c))) {
      ++pos_;
      switch (c) {
        case '\\': case '{': case '}': Text(c); break;
        case '~': Text('\xA0'); break;
        case '_': Text('-'); break;
        case '*': state_.skip = true; break;  // an ignorable destination
        case '\'': {
          const int hi = pos_ < in_.size() ? HexDigit(in_[pos_]) : -1;
          const int lo = pos_ + 1 < in_.size() ? HexDigit(in_[pos_ + 1]) : -1;
          // With a missing or bad digit the escape shows nothing, and the characters after it are
          // read as text.
          if (hi >= 0 && lo >= 0) {
            pos_ += 2;
            Text(static_cast<char>(hi * 16 + lo));
          }
          break;
        }
        case '\r': case '\n': Paragraph(); break;  // "\" before a line end is \par
        default: break;                            // \- and others: nothing shown
      }
      return;
    }
    std::string word;
    // Names are capped at 32 letters; the rest is consumed so it never shows, and an overlong name
    // matches nothing in Apply.
    while (pos_ < in_.size() && std::isalpha(static_cast<unsigned char>(in_[pos_])) && word.size() < 32)
      word += in_[pos_++];
    while (pos_ < in_.size() && std::isalpha(static_cast<unsigned char>(in_[pos_]))) ++pos_;  // overlong word
    bool hasParam = false, negative = false;
    long param = 0;
    if (pos_ < in_.size() && in_[pos_] == '-') {
      negative = true;
      ++pos_;
    }
    int digits = 0;
    while (pos_ < in_.size() && std::isdigit(static_cast<unsigned char>(in_[pos_]))) {
      // Only the first nine digits count, which keeps the value within a 32-bit long:
      // "\fs12345678901" gives 123456789.
      if (digits++ < 9) param = param * 10 + (in_[pos_] - '0');
      hasParam = true;
      ++pos_;
    }
    if (negative) param = -param;
    if (pos_ < in_.size() && in_[pos_] == ' ') ++pos_;  // the delimiter belongs to the word
    Apply(word, hasParam, param);
  }

  void Apply(const std::string &w, bool hasParam, long param) {
    // "\b" and "\b1" turn bold on, "\b0" turns it off.
    const bool on = !hasParam || param != 0;
    if (w == "b") state_.bold = on;
    else if (w == "i") state_.italic = on;
    else if (w == "ul") state_.underline = on;
    else if (w == "ulnone") state_.underline = false;
    else if (w == "fs") state_.halfPoints = hasParam && param > 0 && param <= 3276 ? static_cast<int>(param) : 24;
    else if (w == "cf") state_.colour = hasParam && param >= 0 && param < 1 << 16 ? static_cast<int>(param) : 0;
    else if (w == "plain") {
      state_.bold = state_.italic = state_.underline = false;
      state_.halfPoints = 24;
      state_.colour = 0;
    } else if (w == "pard") state_.align = RichAlign::Left;
    else if (w == "ql") state_.align = RichAlign::Left;
    else if (w == "qc") state_.align = RichAlign::Centre;
    else if (w == "qr") state_.align = RichAlign::Right;
    else if (w == "qj") state_.align = RichAlign::Justify;
    else if (w == "par" || w == "sect" || w == "page") Paragraph();
    else if (w == "line") Text('\n');
    else if (w == "tab") Text('\t');
    else if (w == "emdash") Text('\x97');
    else if (w == "endash") Text('\x96');
    else if (w == "bullet") Text('\x95');
    else if (w == "lquote") Text('\x91');
    else if (w == "rquote") Text('\x92');
    else if (w == "ldblquote") Text('\x93');
    else if (w == "rdblquote") Text('\x94');
    else if (w == "uc") state_.unicodeSkip = hasParam && param >= 0 && param < 16 ? static_cast<int>(param) : 1;
    else if (w == "u" && hasParam) {
      Text(AnsiFor(param));
      pendingSkip_ = state_.unicodeSkip;
      SkipFallback();
    } else if (w == "colortbl") {
      // Hidden, so the table's text never shows; the closing brace ends table mode and keeps the
      // collected colours.
      state_.colourTable = true;
      state_.skip = true;
      colours_.clear();
    } else if (state_.colourTable && w == "red") { red_ = Byte(param); hasComponents_ = true; }
    else if (state_.colourTable && w == "green") { green_ = Byte(param); hasComponents_ = true; }
    else if (state_.colourTable && w == "blue") { blue_ = Byte(param); hasComponents_ = true; }
    else if (IsSkippedDestination(w)) state_.skip = true;
    // Anything else: not known, nothing done.
  }

  // The characters standing in for a \u character: plain characters and
  // \'hh escapes, counted; a group or another control word ends them.
  void SkipFallback() {
    // Each plain character or \'hh escape counts as one; line ends count for nothing; a brace or
    // any other control word ends the skip early, and what is left of the count is dropped.
    while (pendingSkip_ > 0 && pos_ < in_.size()) {
      const char c = in_[pos_];
      if (c == '{' || c == '}') break;
      if (c == '\\') {
        if (pos_ + 1 < in_.size() && in_[pos_ + 1] == '\'') {
          pos_ += 2;
          for (int k = 0; k < 2 && pos_ < in_.size() && HexDigit(in_[pos_]) >= 0; ++k) ++pos_;
          --pendingSkip_;
          continue;
        }
        break;
      }
      ++pos_;
      if (c != '\r' && c != '\n') --pendingSkip_;
    }
    pendingSkip_ = 0;
  }

  // Clamps a component to 0..255: \red300 gives 255, and a component with no number gives 0.
  static std::uint32_t Byte(long v) { return static_cast<std::uint32_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

  static bool IsSkippedDestination(const std::string &w) {
    // Each name here hides the rest of its group; names must match exactly, case included.
    static const char *const kSkipped[] = {"fonttbl", "stylesheet", "info", "pict", "object", "header", "footer",
                                           "headerl", "headerr", "headerf", "footerl", "footerr", "footerf",
                                           "fldinst", "xe", "tc", "footnote", "listtable", "listoverridetable",
                                           "rsidtbl", "generator", "themedata", "colorschememapping",
                                           "latentstyles", "datastore", "filetbl", "revtbl", "bkmkstart",
                                           "bkmkend", "nonshppict", "shppict", "mmathPr", "pgdsctbl"};
    for (const char *s : kSkipped)
      if (w == s) return true;
    return false;
  }

  // Held by reference: the input string must outlive the Reader.
  const std::string &in_;
  size_t pos_ = 0;
  CharState state_;
  // The state outside each open group, restored when it closes.
  std::vector<CharState> stack_;
  bool groupStart_ = false;
  int pendingSkip_ = 0;
  // Indexed by \cf; rebuilt from empty at each \colortbl.
  std::vector<std::uint32_t> colours_;
  // The components of the colour-table entry being read, reset at each ";".
  std::uint32_t red_ = 0, green_ = 0, blue_ = 0;
  bool hasComponents_ = false;
  RichDocument doc_;
};

}  // namespace

std::string RichDocument::PlainText() const {
  // A \line inside a run also gives "\n", so a line break and a paragraph break read the same
  // here.
  std::string out;
  for (size_t i = 0; i < paragraphs.size(); ++i) {
    if (i) out += '\n';
    for (const RichRun &r : paragraphs[i].runs) out += r.text;
  }
  return out;
}

// A string shorter than five bytes compares unequal and gives false.
bool LooksLikeRichText(const std::string &bytes) { return bytes.compare(0, 5, "{\\rtf") == 0; }

// The temporary Reader lives until the end of this statement, so its reference to bytes stays
// valid.
RichDocument ParseRichText(const std::string &bytes) { return Reader(bytes).Read(); }

}  // namespace kestrel
