/*
 * Gives an outcome's two wordings by using its value, which must be 0 to 5, as the table index.
 */
#include "tool/outcome.h"

namespace {

// Every outcome's words, in the order of its values.
struct OutcomeWords {
    const char* name;
    const char* word;
};

// A row too few would still compile, leaving null pointers.
constexpr OutcomeWords kWords[kOutcomes] = {
    {"passed", "passed"},
    {"failed", "failed"},
    {"failed (length)", "failed-length"},
    {"open error", "open-error"},
    {"read error", "read-error"},
    {"mismatched", "mismatched"},
};

}  // namespace

const char* outcome_name(Outcome outcome) { return kWords[outcome].name; }

const char* outcome_word(Outcome outcome) { return kWords[outcome].word; }
