#include "Condition.h"

#include <regex.h>
#include <cstdlib>

namespace ts {
namespace {

// Splits at every '@' that is not escaped as "{@"; empty tokens are kept.
std::vector<std::string> SplitTokens(const std::string& text) {
  std::vector<std::string> tokens;
  std::string cur;
  for (size_t k = 0; k < text.size(); ++k) {
    const char c = text[k];
    if (c == '{' && k + 1 < text.size() && text[k + 1] == '@') {
      cur += '@';
      ++k;
    } else if (c == '@') {
      tokens.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  tokens.push_back(cur);
  return tokens;
}

bool ToInt(const std::string& s, long& out) {
  if (s.empty()) return false;
  char* end = nullptr;
  out = std::strtol(s.c_str(), &end, 10);
  return *end == '\0';
}

constexpr long kMaxChildren = 100000;

bool ReadNode(const std::vector<std::string>& t, size_t& pos, Condition& node, int depth) {
  if (depth > kMaxConditionDepth) return false;
  if (pos >= t.size()) return true;
  if (pos + 7 > t.size()) return false;                      // "@@", field, operator, value type, value, kind
  if (!t[pos].empty() || !t[pos + 1].empty()) return false;  // the leading "@@"
  pos += 2;
  node.field = t[pos++];
  long op = 0, vt = 0, kind = 0;
  if (!ToInt(t[pos++], op) || !ToInt(t[pos++], vt)) return false;
  if (op < 0 || op > 6 || vt < 0 || vt > 4) return false;
  node.op = static_cast<int>(op);
  node.valueType = static_cast<int>(vt);
  const std::string& value = t[pos++];
  if (vt == 2 || vt == 3) {
    char* end = nullptr;
    node.number = std::strtod(value.c_str(), &end);
    if (value.empty() || *end != '\0') return false;
    node.text = value;
  } else {
    node.text = value;
  }
  if (node.op != 0 && node.field.empty()) return false;
  if (!ToInt(t[pos++], kind) || kind < 0 || kind > 3) return false;
  for (int list = 1; list <= 2; ++list) {
    if (!(kind & list)) continue;
    long count = 0;
    if (pos >= t.size() || !ToInt(t[pos++], count) || count < 0 || count > kMaxChildren) return false;
    auto& children = list == 1 ? node.andList : node.orList;
    for (long k = 0; k < count; ++k) {
      Condition child;
      // An empty child is written as nothing: it shows as the start of the next item.
      if (pos + 1 < t.size() && t[pos].empty() && t[pos + 1].empty()) {
        if (!ReadNode(t, pos, child, depth + 1)) return false;
      }
      children.push_back(std::move(child));
    }
  }
  return true;
}

// Whole-text match of a POSIX extended expression (no backtracking blow-up);
// a pattern that does not compile, or an over-long one, matches nothing.
bool PatternMatches(const std::string& pattern, const std::string& text) {
  if (pattern.size() > 256 || pattern.find('\0') != std::string::npos) return false;
  regex_t re;
  if (regcomp(&re, ("^(" + pattern + ")$").c_str(), REG_EXTENDED | REG_NOSUB) != 0) return false;
  const bool match = text.find('\0') == std::string::npos && regexec(&re, text.c_str(), 0, nullptr, 0) == 0;
  regfree(&re);
  return match;
}

bool Compare(const Condition& c, const Val& value) {
  int cmp = 0;
  if (c.valueType == 4) {
    const bool match = PatternMatches(c.text, value.AsText());
    return c.op == 4 ? !match : (c.op == 3 ? match : false);
  }
  if (c.valueType == 2 || c.valueType == 3) {
    if (!value.set) return c.op == 4;
    const double x = value.AsNumber();
    cmp = x < c.number ? -1 : (x == c.number ? 0 : 1);
  } else {
    const std::string x = value.AsText();
    cmp = x < c.text ? -1 : (x == c.text ? 0 : 1);
  }
  switch (c.op) {
    case 1: return cmp < 0;
    case 2: return cmp <= 0;
    case 3: return cmp == 0;
    case 4: return cmp != 0;
    case 5: return cmp >= 0;
    case 6: return cmp > 0;
    default: return true;
  }
}

}  // namespace

std::optional<Condition> ParseCondition(const std::string& text) {
  Condition c;
  if (text.empty()) return c;
  if (text.size() < 2 || text[0] != '@' || text[1] != '@') return std::nullopt;
  const auto tokens = SplitTokens(text);
  size_t pos = 0;
  if (!ReadNode(tokens, pos, c, 0)) return std::nullopt;
  // What follows the node must be the final empty token after its last '@'.
  if (pos + 1 != tokens.size() || !tokens[pos].empty()) return std::nullopt;
  return c;
}

bool Condition::Matches(const Lookup& lookup) const {
  // (own comparison AND every AND child) OR any OR child; a node with neither a
  // comparison nor AND children is the OR of its OR children.
  const bool hasBase = op != 0 || !andList.empty();
  bool base = true;
  if (op != 0) {
    Val v;
    base = lookup(field, v) && Compare(*this, v);
  }
  for (size_t k = 0; base && k < andList.size(); ++k) base = andList[k].Matches(lookup);
  if (orList.empty()) return base;
  if (hasBase && base) return true;
  for (const auto& c : orList)
    if (c.Matches(lookup)) return true;
  return false;
}

void Condition::CollectFields(std::vector<std::string>& out) const {
  if (op != 0) out.push_back(field);
  for (const auto& c : andList) c.CollectFields(out);
  for (const auto& c : orList) c.CollectFields(out);
}

}  // namespace ts
