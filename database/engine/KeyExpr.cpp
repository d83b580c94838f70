/*
 * Parses an xBase index key expression into a tree of Nodes and evaluates that tree on a record's
 * bytes. Parser is a recursive descent: sum() folds "+" chains, term() reads a name, an aliased
 * name or a function call, and field() resolves names against the table's FieldDef list. Each node
 * gets its type and text length while parsing, so bad combinations fail before any record is read.
 * textOf and numberOf walk the tree per record, and KeyExpr::text pads or cuts the result to the
 * parsed length. Field nodes point into the vector given to parse, so that vector must outlive the
 * expression.
 */
#include "KeyExpr.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>

#include "Table.h"

namespace c4 {

struct KeyExpr::Node {
  enum Op { Field, Upper, Str, Dtos, Left, Substr, Concat, Sum } op = Field;
  Type type = Type::Text;
  size_t len = 0;          // text length
  const FieldDef *field = nullptr;
  int a = 0, b = 0;        // STR width and decimals, LEFT count, SUBSTR start and count
  // No children for Field, one for each function, two (left, right) for Sum and Concat.
  std::vector<std::unique_ptr<Node>> args;
};

namespace {

using Node = KeyExpr::Node;
using Type = KeyExpr::Type;

char upperChar(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

// Leading blanks and trailing blanks or NULs are dropped, then one leading '+'; text that does not
// parse, or parses to an infinite value, reads as 0.
double parseNum(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.remove_suffix(1);
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  // Whole numbers of up to 15 digits (most keys) are exact as doubles: read
  // them without the general parser.
  bool negative = !s.empty() && s[0] == '-';
  std::string_view digits = s.substr(negative ? 1 : 0);
  // Fifteen digits stay below 10^15, under 2^53, so the double is exact; "  -42 " takes this path
  // and gives -42.0. A lone "-" has no digits and falls through to from_chars, which fails and
  // gives 0.
  if (!digits.empty() && digits.size() <= 15 &&
      std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    int64_t whole = 0;
    for (char c : digits) whole = whole * 10 + (c - '0');
    return negative ? -double(whole) : double(whole);
  }
  double v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
  if (ec != std::errc() || end == s.data() || !std::isfinite(v)) return 0;
  return v;
}

class Parser {
 public:
  Parser(std::string_view text, const std::vector<FieldDef> &fields) : s_(text), fields_(fields) {}

  std::unique_ptr<Node> all(std::string &error) {
    auto n = sum();
    skip();
    // Also fails when text is left over: in "NAME X", sum() stops before "X", which is then
    // reported as unexpected unless an earlier error was recorded.
    if (!n || at_ != s_.size()) {
      error = error_.empty() ? "unexpected \"" + std::string(s_.substr(std::min(at_, s_.size()))) + "\"" : error_;
      return nullptr;
    }
    return n;
  }

 private:
  void skip() {
    while (at_ < s_.size() && (s_[at_] == ' ' || s_[at_] == '\t')) ++at_;
  }
  bool take(std::string_view t) {
    skip();
    if (s_.substr(at_, t.size()) != t) return false;
    at_ += t.size();
    return true;
  }
  std::string ident() {
    skip();
    size_t b = at_;
    while (at_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[at_])) || s_[at_] == '_')) ++at_;
    std::string id(s_.substr(b, at_ - b));
    for (char &c : id) c = upperChar(c);
    return id;
  }
  bool integer(int &out) {
    skip();
    size_t b = at_;
    while (at_ < s_.size() && s_[at_] >= '0' && s_[at_] <= '9') ++at_;
    // Needs one to four digits, so `out` is always 0..9999 and never negative.
    if (b == at_ || at_ - b > 4) return false;
    out = std::atoi(std::string(s_.substr(b, at_ - b)).c_str());
    return true;
  }
  std::unique_ptr<Node> bad(std::string why) {
    // Only the first failure is kept; the nullptr returns that unwind the recursion leave it
    // unchanged.
    if (error_.empty()) error_ = std::move(why);
    return nullptr;
  }

  std::unique_ptr<Node> sum() {
    auto left = term();
    // Left-associative: A+B+C becomes (A+B)+C. A Date operand matches neither branch below, so it
    // cannot be added or joined.
    while (left && take("+")) {
      auto right = term();
      if (!right) return nullptr;
      auto n = std::make_unique<Node>();
      if (left->type == Type::Number && right->type == Type::Number) {
        n->op = Node::Sum;
        n->type = Type::Number;
      } else if (left->type == Type::Text && right->type == Type::Text) {
        n->op = Node::Concat;
        n->type = Type::Text;
        // Joined text is as long as both parts, e.g. 10 + 8 = 18.
        n->len = left->len + right->len;
      } else {
        return bad("\"+\" between a text and a number or date (convert with STR or DTOS)");
      }
      n->args.push_back(std::move(left));
      n->args.push_back(std::move(right));
      left = std::move(n);
    }
    return left;
  }

  std::unique_ptr<Node> term() {
    std::string name = ident();
    if (name.empty()) return bad("a field name or function expected");
    // The name before "->" is dropped; only the name after it is looked up.
    if (take("->")) {  // an alias: FIELD->NAME, or the table's own alias
      name = ident();
      if (name.empty()) return bad("a field name expected after \"->\"");
      return field(name);
    }
    if (!take("(")) return field(name);
    auto n = std::make_unique<Node>();
    auto arg = sum();
    if (!arg) return nullptr;
    int x = 0, y = 0;
    bool second = false, third = false;
    if (take(",")) {
      if (!integer(x)) return bad("a number expected in " + name + "()");
      second = true;
      if (take(",")) {
        if (!integer(y)) return bad("a number expected in " + name + "()");
        third = true;
      }
    }
    if (!take(")")) return bad("\")\" expected after " + name + "(");
    // Each function accepts only its own argument type and count; anything else falls to the final
    // error.
    if (name == "UPPER" && arg->type == Type::Text && !second) {
      n->op = Node::Upper;
      n->len = arg->len;
    } else if (name == "DTOS" && arg->type == Type::Date && !second) {
      n->op = Node::Dtos;
      n->len = 8;
    } else if (name == "STR" && arg->type == Type::Number) {
      n->op = Node::Str;
      n->a = second ? x : 10;
      n->b = third ? y : 0;
      // STR(N) gives width 10 with 0 decimals; the width must be 1..255 and the decimals fewer
      // than the width.
      if (n->a < 1 || n->a > 255 || n->b >= n->a) return bad("STR() of a bad width");
      n->len = size_t(n->a);
    } else if (name == "LEFT" && arg->type == Type::Text && second && !third) {
      n->op = Node::Left;
      n->a = x;
      // The length never exceeds the argument's: LEFT(NAME,20) on a 10-wide field has length 10.
      n->len = std::min(size_t(x), arg->len);
    } else if (name == "SUBSTR" && arg->type == Type::Text && second && x >= 1) {
      n->op = Node::Substr;
      n->a = x;
      // Bytes from the 1-based start to the end: start 3 on length 10 gives 8; a start past the
      // end gives 0.
      size_t rest = size_t(x) <= arg->len ? arg->len - size_t(x) + 1 : 0;
      n->b = third ? y : int(rest);
      n->len = std::min(size_t(n->b), rest);
    } else {
      return bad("the function " + name + "() with these arguments");
    }
    n->type = Type::Text;
    n->args.push_back(std::move(arg));
    return n;
  }

  std::unique_ptr<Node> field(const std::string &name) {
    for (const FieldDef &f : fields_) {
      if (f.name != name) continue;
      auto n = std::make_unique<Node>();
      n->op = Node::Field;
      n->field = &f;
      // Only N, F, D and C fields can appear in a key; any other type letter is refused.
      if (f.type == 'N' || f.type == 'F')
        n->type = Type::Number;
      else if (f.type == 'D')
        n->type = Type::Date;
      else if (f.type == 'C')
        n->type = Type::Text;
      else
        return bad("field " + name + " cannot be part of a key");
      n->len = f.len;
      return n;
    }
    return bad("no field " + name);
  }

  std::string_view s_;
  size_t at_ = 0;
  const std::vector<FieldDef> &fields_;
  std::string error_;
};

double numberOf(const Node &n, std::string_view rec);

std::string textOf(const Node &n, std::string_view rec) {
  switch (n.op) {
    case Node::Field: return std::string(rec.substr(n.field->offset, n.field->len));
    case Node::Upper: {
      std::string v = textOf(*n.args[0], rec);
      for (char &c : v) c = upperChar(c);
      return v;
    }
    case Node::Dtos: return textOf(*n.args[0], rec);
    case Node::Left: return textOf(*n.args[0], rec).substr(0, n.len);
    case Node::Substr: {
      std::string v = textOf(*n.args[0], rec);
      size_t from = size_t(n.a - 1);
      // `a` is 1-based; substr stops at the string's end if `len` runs past it.
      return from < v.size() ? v.substr(from, n.len) : std::string();
    }
    case Node::Concat: return textOf(*n.args[0], rec) + textOf(*n.args[1], rec);
    case Node::Str: {
      double x = numberOf(*n.args[0], rec);
      char buf[300];
      // If the fixed form is wider than the width, or to_chars fails (len then exceeds any width
      // up to 255), the result is all '*'. Example: 123.456 with width 5 and 2 decimals gives
      // "123.46", six chars, so "*****"; 3.5 with width 6 and 1 decimal gives "   3.5".
      auto [end, ec] = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, n.b);
      size_t len = ec == std::errc() ? size_t(end - buf) : sizeof buf;
      if (len > size_t(n.a)) return std::string(size_t(n.a), '*');
      return std::string(size_t(n.a) - len, ' ') + std::string(buf, len);
    }
    // A Sum node is Number-typed, so it is never asked for text.
    case Node::Sum: break;
  }
  return std::string();
}

double numberOf(const Node &n, std::string_view rec) {
  // Only Sum and Field nodes can be Number-typed, so every other op gives 0 here.
  if (n.op == Node::Sum) return numberOf(*n.args[0], rec) + numberOf(*n.args[1], rec);
  if (n.op == Node::Field) return parseNum(rec.substr(n.field->offset, n.field->len));
  return 0;
}

}  // namespace

KeyExpr::~KeyExpr() = default;

std::unique_ptr<KeyExpr> KeyExpr::parse(std::string_view text, const std::vector<FieldDef> &fields,
                                        std::string &error) {
  Parser p(text, fields);
  auto root = p.all(error);
  if (!root) return nullptr;
  std::unique_ptr<KeyExpr> e(new KeyExpr());
  e->type_ = root->type;
  e->len_ = root->len;
  // plainField is set only for a lone character field used whole, so callers can take its bytes
  // from the record directly.
  if (root->op == Node::Field && root->type == Type::Text && root->len == root->field->len) e->plain_ = root->field;
  e->root_ = std::move(root);
  return e;
}

std::string KeyExpr::text(std::string_view rec) const {
  std::string v = textOf(*root_, rec);
  // Blank padding or cutting keeps every value at the parsed length, including when the record is
  // shorter than a field.
  v.resize(len_, ' ');
  return v;
}

double KeyExpr::number(std::string_view rec) const { return numberOf(*root_, rec); }

}  // namespace c4
