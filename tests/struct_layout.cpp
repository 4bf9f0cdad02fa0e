// Prints where each member of the C API's result structs lies, one
// "STRUCT MEMBER OFFSET SIZE" a line, for the Python module's test to hold
// its ctypes structures to (tests/python). Exits 1 when a member the tables
// of fields name (tool/result_fields.h, batch/result_fields.h,
// tool/levels_fields.h) is not
// listed here, or one listed here is in no table.

#include <cstddef>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>

#include "batch/result_fields.h"
#include "include/spectcmp.h"
#include "tool/levels_fields.h"
#include "tool/result_fields.h"

namespace {

// Lays out three result structs as tables of name, offset and size, and checks the names in them
// against the field tables the rest of the program uses. The main function hands each table to
// print, which writes its lines to standard output and then compares two sets of names, so neither
// the order of the entries nor a repeated name matters. Offsets and sizes are only printed;
// nothing here judges them. A mismatch in names goes to standard error and makes the exit status
// 1.
struct Member {
    const char* name;
    // In bytes from the start of the struct, so padding before the member is counted.
    std::size_t offset;
    std::size_t size;
};

// The name is made from the same token as the offset and size, so the three cannot disagree, and a
// member renamed or removed in the struct stops the build. For an array member the size is that of
// the whole array.
#define MEMBER(s, m) Member{#m, offsetof(s, m), sizeof(s::m)}

// A member added to the struct needs an entry here and a name in its field table, or in the set
// main passes for it: the check compares only those names and cannot see the struct itself.
const Member kResult[] = {
    MEMBER(spectcmp_result, outcome),    MEMBER(spectcmp_result, status),         MEMBER(spectcmp_result, drop),
    MEMBER(spectcmp_result, margin),     MEMBER(spectcmp_result, attempts),       MEMBER(spectcmp_result, max_diff),
    MEMBER(spectcmp_result, exceeded_block), MEMBER(spectcmp_result, windows),    MEMBER(spectcmp_result, info_a),
    MEMBER(spectcmp_result, info_b),     MEMBER(spectcmp_result, error_input),    MEMBER(spectcmp_result, error_text),
    MEMBER(spectcmp_result, verdict),    MEMBER(spectcmp_result, levels),
};

const Member kLevels[] = {
    MEMBER(spectcmp_levels_result, ran),           MEMBER(spectcmp_levels_result, passed),
    MEMBER(spectcmp_levels_result, kind),          MEMBER(spectcmp_levels_result, kind_name),
    MEMBER(spectcmp_levels_result, summary),       MEMBER(spectcmp_levels_result, rate),
    MEMBER(spectcmp_levels_result, channels),      MEMBER(spectcmp_levels_result, delay_frames),
    MEMBER(spectcmp_levels_result, delay_ms),      MEMBER(spectcmp_levels_result, gain_db),
    MEMBER(spectcmp_levels_result, difference_db), MEMBER(spectcmp_levels_result, difference_hz),
    MEMBER(spectcmp_levels_result, difference_channel), MEMBER(spectcmp_levels_result, difference_seconds),
    MEMBER(spectcmp_levels_result, share_over),
};

// Some names, such as margin, drop and max_diff, are in spectcmp_result too; their offsets there
// say nothing about those here.
const Member kExplanation[] = {
    MEMBER(spectcmp_explanation, explained),      MEMBER(spectcmp_explanation, margin),
    MEMBER(spectcmp_explanation, smallest_margin), MEMBER(spectcmp_explanation, smallest_drop),
    MEMBER(spectcmp_explanation, passes_above),   MEMBER(spectcmp_explanation, length_after_scores),
    MEMBER(spectcmp_explanation, drop),           MEMBER(spectcmp_explanation, compared),
    MEMBER(spectcmp_explanation, windows),        MEMBER(spectcmp_explanation, max_diff),
    MEMBER(spectcmp_explanation, first_block),    MEMBER(spectcmp_explanation, first_seconds),
    MEMBER(spectcmp_explanation, first_score_a),  MEMBER(spectcmp_explanation, first_score_b),
    MEMBER(spectcmp_explanation, spans),          MEMBER(spectcmp_explanation, over_windows),
    MEMBER(spectcmp_explanation, over_seconds),   MEMBER(spectcmp_explanation, kept_spans),
    MEMBER(spectcmp_explanation, span),           MEMBER(spectcmp_explanation, rate),
    MEMBER(spectcmp_explanation, channels),       MEMBER(spectcmp_explanation, per_channel),
    MEMBER(spectcmp_explanation, bin_hz),         MEMBER(spectcmp_explanation, counted_a),
    MEMBER(spectcmp_explanation, counted_b),      MEMBER(spectcmp_explanation, folded_a),
    MEMBER(spectcmp_explanation, folded_b),       MEMBER(spectcmp_explanation, folded_name),
    MEMBER(spectcmp_explanation, has_means),      MEMBER(spectcmp_explanation, mean_a),
    MEMBER(spectcmp_explanation, mean_b),         MEMBER(spectcmp_explanation, severity),
    MEMBER(spectcmp_explanation, summary),        MEMBER(spectcmp_explanation, cause),
};

// Taking the arrays by reference lets the compiler deduce both lengths. The names in own count as
// if the field table had them.
template <std::size_t N, std::size_t M>
bool print(const char* name, const Member (&members)[N], const ResultField (&fields)[M],
           const std::set<std::string>& own)
{
    std::set<std::string> named = own;
    for (const ResultField& field : fields) {
        // One field may cover several members: a text of "a b" adds a and b as two names.
        std::istringstream words(field.c);
        for (std::string word; words >> word;) {
            named.insert(word);
        }
    }
    named.erase("");
    std::set<std::string> listed;
    for (const Member& m : members) {
        // Printed before the names are compared, so the whole layout comes out even when the check
        // then fails.
        std::printf("%s %s %zu %zu\n", name, m.name, m.offset, m.size);
        listed.insert(m.name);
    }
    if (listed != named) {
        std::fprintf(stderr, "struct_layout: the members of %s listed here are not those the table names\n", name);
        return false;
    }
    return true;
}

}  // namespace

int main()
{
    // The names margin and levels are supplied here beside the table's own. Each result is stored
    // before they are combined, so a failure in one struct does not keep the others from being
    // printed and checked.
    const bool result = print("spectcmp_result", kResult, kCaseResultFields, {"margin", "levels"});
    const bool explanation = print("spectcmp_explanation", kExplanation, kExplanationFields, {});
    const bool levels = print("spectcmp_levels_result", kLevels, kLevelsFields, {});
    return result && explanation && levels ? 0 : 1;
}
