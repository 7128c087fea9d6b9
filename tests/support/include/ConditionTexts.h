#pragma once
// Readable condition texts for the tests of the strict reading of an application's
// text: texts that hold something the reader does not understand, and texts that it
// reads whole, with the readable text they print as.
#include <vector>

namespace rk::testing {

struct MisreadConditionText {
    const char* text;
    const char* fault;
};

// Each would read leniently as a condition other than the one written (most often
// the empty condition, which matches every record).
inline const std::vector<MisreadConditionText>& MisreadConditionTexts() {
    static const std::vector<MisreadConditionText> texts = {
        {"garbage(((", "a word alone"},
        {"garbage (((", "a word, then a '(' without its ')'"},
        {"Name", "a field name alone"},
        {"Name == Hammer", "an unknown operator"},
        {"Qty => 1", "an unknown operator"},
        {"Qty =1", "no blank between operator and value"},
        {"((((", "'(' without ')'"},
        {"(Qty = 1", "'(' without ')'"},
        {"(Qty = 1))", "a stray ')'"},
        {"Qty = 1)", "a ')' in an unquoted value"},
        {"Qty = (1)", "parentheses in an unquoted value"},
        {"na(me = 1", "a '(' in a field name"},
        {"()", "empty parentheses"},
        {"Qty = 1 AND ()", "empty parentheses as an operand"},
        {"Name = \"Ham", "an unbalanced quote"},
        {"Qty = 1 garbage", "a word after a complete condition"},
        {"(Qty = 1) garbage", "a word after a complete condition"},
        {"Qty = 1 garbage (((", "garbage after a complete condition"},
        {"When >= 2001/10/10 12:00:00", "a second word of a value without quotes"},
        {"Qty = 1 Price > 2", "two comparisons without AND / OR"},
        {"(Qty = 1)(Price > 2)", "two parts without AND / OR"},
        {"Qty = 1 AND", "AND without a right operand"},
        {"Qty = 1 OR ", "OR without a right operand"},
        {"AND Qty = 1", "AND without a left operand"},
        {"Qty = 1 AND OR Price > 2", "two operators in a row"},
        {"Qty = 1 AND garbage", "a word alone as an operand"},
        {"Qty =", "an operator without a value"},
    };
    return texts;
}

struct WholeConditionText {
    const char* text;
    const char* printed;
};

inline const std::vector<WholeConditionText>& WholeConditionTexts() {
    static const std::vector<WholeConditionText> texts = {
        {"Qty = 1", "(Qty = 1)"},
        {"(Qty = 1 AND (Price > 2))", "(Qty = 1 AND (Price > 2))"},
        {"  (Qty = 1)  AND  (Price <= 2.5)  ", "(Qty = 1 AND (Price <= 2.5))"},
        {"Qty != 1 and Name = \"a b\"", "(Qty != 1 AND (Name = \"a b\"))"},
        {"Qty >= 1 OR Price < 2", "(Qty >= 1 OR (Price < 2))"},
        {"Name % \"Ha.*\"", "(Name % \"Ha.*\")"},
        {"Name /= Ha.*", "(Name /= \"Ha.*\")"},
        {"Name = \"(a)\"", "(Name = \"(a)\")"},
        {"@@x@3@2@5@0@", "(x = 5)"},
    };
    return texts;
}

}  // namespace rk::testing
