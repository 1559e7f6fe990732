#pragma once
#include <string>
#include <string_view>

namespace chronavel::text {

// Well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF) without NUL: the
// one rule for every text the service stores, so both databases keep exactly what was sent.
bool valid(std::string_view text);

// Unicode case folding (full, locale independent): the search key of descriptions, computed
// here rather than by the database so SQLite and PostgreSQL find the same rows.
std::string fold_case(std::string_view text);

// The key under which two names are one: white space around them dropped and case folded, so
// "Design", "design " and "DESIGN" name the same project, tag or workspace.
std::string name_key(std::string_view name);

// A byte string whose plain comparison orders texts as the root-locale collator does
// (locale-aware, case after letters), so lists keep the order the pages show.
std::string collation_key(std::string_view text);

}  // namespace chronavel::text
