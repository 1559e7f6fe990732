#pragma once
#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_body.hpp"
#include "core/text.hpp"

namespace chronavel::catalog {

// The twelve preset swatches offered by the pages, in their order.
inline constexpr std::array<std::string_view, 12> kPalette = {"#10b981", "#3b82f6", "#8b5cf6", "#f59e0b",
                                                              "#ef4444", "#ec4899", "#06b6d4", "#f97316",
                                                              "#6366f1", "#84cc16", "#14b8a6", "#64748b"};

// ^#[0-9a-fA-F]{6}$
bool valid_color(std::string_view color);

// An ISO 3166-1 alpha-2 country code in capitals ("CZ"), as the ICU data knows them.
bool valid_country(std::string_view code);

// The colour of a record created without one: the first palette colour that the workspace's
// records of that kind (`used`, their colours) use least, so the first twelve all differ. The
// pages offer the same colour in their create forms.
std::string_view palette_color(const std::vector<std::string>& used);

// Reads `name` when present: required non-blank after trimming, stored as sent. `label`
// names the record in messages ("Project", "Tag").
std::optional<std::string> read_name(const JsonBody& body, std::string_view label);
std::optional<std::string> read_color(const JsonBody& body);

// Sorts records by name as the pages do (locale-aware collation, the same on every database;
// ties: exact name, then id), so a list keeps its order after a create. `name` and `id` read
// the fields of one record.
template <class T, class Name, class Id>
void sort_by_name(std::vector<T>& items, Name name, Id id) {
  std::vector<std::pair<std::string, size_t>> keys;
  keys.reserve(items.size());
  for (size_t i = 0; i < items.size(); ++i) keys.emplace_back(text::collation_key(name(items[i])), i);
  std::sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    const auto &x = items[a.second], &y = items[b.second];
    if (name(x) != name(y)) return name(x) < name(y);
    return id(x) < id(y);
  });
  std::vector<T> sorted;
  sorted.reserve(items.size());
  for (const auto& k : keys) sorted.push_back(std::move(items[k.second]));
  items = std::move(sorted);
}

}  // namespace chronavel::catalog
