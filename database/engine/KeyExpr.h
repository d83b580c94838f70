// Index key expressions of the xBase family, as far as tags of this and the
// engines it meets use them: field names (optionally with an alias prefix,
// FIELD->NAME), "+" (text joined to text, numbers added), and the functions
// UPPER, STR, DTOS, LEFT and SUBSTR. A tag whose expression uses anything
// else is one the engine cannot keep.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace c4 {

struct FieldDef;

class KeyExpr {
 public:
  // The value types: character text, number, date (CCYYMMDD text).
  enum class Type { Text, Number, Date };

  // Parses `text` over the table's fields; nullptr and `error` when it is
  // not an expression this engine evaluates.
  static std::unique_ptr<KeyExpr> parse(std::string_view text, const std::vector<FieldDef> &fields,
                                        std::string &error);
  ~KeyExpr();

  Type type() const { return type_; }
  size_t length() const { return len_; }  // of a text value
  // The value of the expression on a record (the deleted mark at byte 0).
  std::string text(std::string_view rec) const;
  double number(std::string_view rec) const;
  // The field a text expression is made of alone (its value is then that
  // field's bytes as they stand), or nullptr.
  const FieldDef *plainField() const { return plain_; }

  struct Node;

 private:
  KeyExpr() = default;
  std::unique_ptr<Node> root_;
  Type type_ = Type::Text;
  size_t len_ = 0;
  const FieldDef *plain_ = nullptr;
};

}  // namespace c4
