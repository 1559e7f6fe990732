#pragma once
#include <array>
#include <string>
#include <string_view>

#include "core/json_body.hpp"

namespace chronavel::catalog {

// The twelve preset swatches offered by the pages, in their order.
inline constexpr std::array<std::string_view, 12> kPalette = {
    "#10b981", "#3b82f6", "#8b5cf6", "#f59e0b", "#ef4444", "#ec4899",
    "#06b6d4", "#f97316", "#6366f1", "#84cc16", "#14b8a6", "#64748b"};

// ^#[0-9a-fA-F]{6}$
bool valid_color(std::string_view color);

// A colour for a record created with a name alone: the palette in turn, by how many exist.
std::string_view palette_color(long long existing_count);

// Reads `name` when present: required non-blank after trimming, stored as sent. `label`
// names the record in messages ("Project", "Tag").
std::optional<std::string> read_name(const JsonBody& body, std::string_view label);
std::optional<std::string> read_color(const JsonBody& body);

// Case-insensitive name order that is the same on every database.
bool name_less(const std::string& a_name, const std::string& a_id, const std::string& b_name, const std::string& b_id);

}  // namespace chronavel::catalog
