// Search conditions as the client serialises them ("@@field@op@type@value@kind@...").
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Values.h"

namespace ts {

struct Condition {
  std::string field;
  int op = 0;         // 0 none, 1 <, 2 <=, 3 =, 4 !=, 5 >=, 6 >
  int valueType = 0;  // 0 none, 1 text, 2 number, 3 date (seconds), 4 pattern
  std::string text;
  double number = 0;
  std::vector<Condition> andList;
  std::vector<Condition> orList;

  // Field lookup used by Matches: false when the record has no such field.
  using Lookup = std::function<bool(const std::string& field, Val& out)>;
  bool Matches(const Lookup& lookup) const;
  // Every field name the condition mentions.
  void CollectFields(std::vector<std::string>& out) const;
};

// The deepest level a condition's node may stand at (the root is level 0): the
// reader, the evaluator and the destructor recurse once per level.
constexpr int kMaxConditionDepth = 64;

// Parses the serialised text; an empty text is the empty condition (matches all).
// Returns nothing when the text is malformed or nested deeper than kMaxConditionDepth.
std::optional<Condition> ParseCondition(const std::string& text);

}  // namespace ts
