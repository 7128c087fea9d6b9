// The reference server's own units: serialised conditions and the password scrambler.
#include <gtest/gtest.h>

#include "Condition.h"
#include "RKSettings.h"
#include "Scrambler.h"

namespace ts {
namespace {

// These tests run condition text, value conversion and the password scrambler through their public
// functions, with no server or database. Condition cases parse a serialised text and check either
// the parsed fields or, through a helper, whether the condition accepts an in-memory row of named
// values. Conversion cases check which texts a numeric type accepts, and scrambler cases check the
// round trip and the shape of the output. The tests share no state, so they can run in any order.
struct Row {
  std::map<std::string, Val> values;
};

// A text that fails to parse records a test failure here, so a case expecting false cannot pass
// merely because its text was malformed. The lookup returns false for a field the row lacks, which
// leaves the condition unmatched.
bool Match(const std::string& text, const Row& row) {
  const auto c = ParseCondition(text);
  EXPECT_TRUE(c.has_value()) << text;
  if (!c) return false;
  return c->Matches([&](const std::string& f, Val& v) {
    const auto it = row.values.find(f);
    if (it == row.values.end()) return false;
    v = it->second;
    return true;
  });
}

TEST(TestServerCondition, ParsesTheSerialisedForm) {
  const auto c = ParseCondition("@@x@3@2@5@0@");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->field, "x");
  EXPECT_EQ(c->op, 3);
  EXPECT_EQ(c->valueType, 2);
  EXPECT_EQ(c->number, 5);

  // An empty field with operator 0 is a pure group. The 1 after its empty value selects the
  // and-list and the 2 is the number of nested conditions that follow.
  const auto both = ParseCondition("@@@0@0@@1@2@@@Qty@3@2@1@0@@@Price@6@2@2@0@");
  ASSERT_TRUE(both);
  ASSERT_EQ(both->andList.size(), 2u);
  EXPECT_EQ(both->andList[1].field, "Price");

  // A brace before @ keeps it as part of the value instead of ending it, so a{@b reads as a@b.
  const auto escaped = ParseCondition("@@Mail@3@1@a{@b@0@");
  ASSERT_TRUE(escaped);
  EXPECT_EQ(escaped->text, "a@b");
  EXPECT_TRUE(ParseCondition("").has_value());
}

TEST(TestServerCondition, RefusesMalformedText) {
  // In order: the list marker is cut off, no leading markers, letters where value type 2 needs a
  // number, a comparison without a field, operator 9, and text left over after a complete
  // condition.
  for (const char* bad : {"@@x@3@2@5", "x = 1", "@@x@3@2@abc@0@", "@@@3@2@5@0@", "@@x@9@2@5@0@", "@@x@3@2@5@0@junk"})
    EXPECT_FALSE(ParseCondition(bad).has_value()) << bad;
}

// Nesting is refused past kMaxConditionDepth (its recursion is bounded); the root is level 0.
TEST(TestServerCondition, RefusesNestingPastItsLimit) {
  // Builds levels - 1 wrappers, each holding one nested condition, around a leaf. chain(3) has its
  // leaf at level 2, so kMaxConditionDepth + 1 levels just reach the limit.
  auto chain = [](int levels) {
    std::string text;
    for (int i = 1; i < levels; ++i) text += "@@x@3@2@1@2@1@";
    return text + "@@x@3@2@1@0@";
  };
  EXPECT_TRUE(ParseCondition(chain(kMaxConditionDepth + 1)).has_value());
  EXPECT_FALSE(ParseCondition(chain(kMaxConditionDepth + 2)).has_value());
}

TEST(TestServerCondition, EvaluatesComparisonsAndLists) {
  Row row{
      {{"Qty", Val::Int(ObjSrv::vtInt, 1)}, {"Price", Val::Dbl(ObjSrv::vtDouble, 2.5)}, {"Name", Val::Str("Hammer")}}};
  // List kind 1 needs both nested conditions to hold, while kind 2 needs just one. With Qty 1 and
  // Price 2.5, asking for Qty 2 and Price above 2 fails as kind 1 but passes as kind 2.
  struct Case {
    const char* text;
    bool expected;
  } cases[] = {
      {"", true},
      {"@@Qty@3@2@1@0@", true},
      {"@@Qty@4@2@1@0@", false},
      {"@@Price@6@2@2@0@", true},
      {"@@Price@1@2@2@0@", false},
      {"@@Name@3@1@Hammer@0@", true},
      {"@@Name@3@4@Ham.*@0@", true},
      {"@@Name@4@4@Ham.*@0@", false},
      {"@@Name@3@4@am@0@", false},  // the whole text must match
      {"@@Name@3@4@(H|h)a[m]+er@0@", true},
      {"@@Name@3@4@((a*)*)*b@0@", false},  // no blow-up
      {"@@Name@3@4@[unclosed@0@", false},  // does not compile: matches nothing
      {"@@Missing@3@1@x@0@", false},
      {"@@@0@0@@1@2@@@Qty@3@2@1@0@@@Price@6@2@2@0@", true},
      {"@@@0@0@@1@2@@@Qty@3@2@2@0@@@Price@6@2@2@0@", false},
      {"@@@0@0@@2@2@@@Qty@3@2@2@0@@@Price@6@2@2@0@", true},
      {"@@Qty@3@2@2@2@1@@@Name@3@1@Hammer@0@", true},
      {"@@Qty@3@2@2@2@1@@@Name@3@1@Saw@0@", false},
  };
  for (const auto& c : cases) EXPECT_EQ(Match(c.text, row), c.expected) << c.text;
}

// A text becomes a number of a field only when it is a number as a whole.
TEST(TestServerValues, TextsBecomeNumbersOnlyWhenTheyAreNumbersWhole) {
  struct Case {
    ObjSrv::ValueType type;
    const char* text;
    bool fits;
    double number;
  };
  // Trailing characters count, even a space, and 4.5 is refused for an integer rather than cut to
  // 4.
  const Case cases[] = {
      {ObjSrv::vtDouble, "12.5", true, 12.5},
      {ObjSrv::vtDouble2, "-3e2", true, -300},
      {ObjSrv::vtLong, "7", true, 7},
      {ObjSrv::vtInt, "-4", true, -4},
      {ObjSrv::vtDouble, "not a number", false, 0},
      {ObjSrv::vtDouble, "12.5x", false, 0},
      {ObjSrv::vtDouble, "", false, 0},
      {ObjSrv::vtDouble2, "x", false, 0},
      {ObjSrv::vtLong, "seven", false, 0},
      {ObjSrv::vtULong, "7 ", false, 0},
      {ObjSrv::vtInt, "4.5", false, 0},
  };
  for (const Case& c : cases) {
    Val out;
    EXPECT_EQ(CoerceTo(c.type, Val::Str(c.text), out), c.fits) << TypeName(c.type) << " from " << c.text;
    if (c.fits) {
      EXPECT_EQ(out.AsNumber(), c.number) << c.text;
    }
  }
  Val text;
  ASSERT_TRUE(CoerceTo(ObjSrv::vtString, Val::Str("not a number"), text));
  EXPECT_EQ(text.s, "not a number");
}

TEST(TestServerScrambler, DeciphersWhatTheSameSettingsEncipher) {
  // The last sample has bytes above 127, which would expose sign extension where char is signed.
  for (const std::string& plain :
       std::vector<std::string>{"", "a", "secret", "wonderland with spaces", std::string("\x80\xff", 2)}) {
    const std::string scrambled = Encipher(plain, RK_PASSWORD_KEY);
    // Each byte becomes two letters from A to P, and {} closes the text, so the six bytes of
    // secret give 14 characters.
    EXPECT_EQ(scrambled.size(), plain.size() * 2 + 2);
    EXPECT_EQ(scrambled.substr(scrambled.size() - 2), "{}");
    for (size_t k = 0; k + 2 < scrambled.size(); ++k) EXPECT_TRUE(scrambled[k] >= 'A' && scrambled[k] <= 'P');
    const auto back = Decipher(scrambled, RK_PASSWORD_KEY);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, plain);
  }
  EXPECT_EQ(Encipher("", RK_PASSWORD_KEY), "{}");
  EXPECT_NE(Encipher("secret", RK_PASSWORD_KEY), Encipher("secret", RK_CALL_DEFAULT_KEY));
}

TEST(TestServerScrambler, RefusesTextThatIsNotScrambled) {
  // These lack the closing {}, have an odd number of letters, use a letter beyond P, or end in
  // half a terminator.
  for (const char* bad : {"secret", "ABC{}", "AZ{}", "{", "AB{"}) EXPECT_FALSE(Decipher(bad, RK_PASSWORD_KEY)) << bad;
}

}  // namespace
}  // namespace ts
