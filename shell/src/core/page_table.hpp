#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace chronavel::shell {

// One file of the built pages, stored brotli-compressed. `path` has no leading slash.
struct PageEntry {
  std::string_view path;
  std::string_view mime_type;
  std::span<const std::uint8_t> compressed;
  std::size_t size = 0;  // decoded size
};

class PageTable {
 public:
  explicit PageTable(std::span<const PageEntry> entries);

  const PageEntry* find(std::string_view path) const;

  // Maps a request path to a file of the table: "/" and unknown paths to "index.html",
  // a directory path such as "/widget" or "/widget/" to its "index.html".
  // Answers nullptr only when the table has no "index.html".
  const PageEntry* resolve(std::string_view request_path) const;

  std::size_t size() const { return entries_.size(); }

 private:
  std::span<const PageEntry> entries_;  // sorted by path
};

// Removes "." and ".." segments, percent-escapes and duplicate slashes; no leading slash.
std::string normalize_request_path(std::string_view request_path);

std::optional<std::vector<std::uint8_t>> decode_page(const PageEntry& entry);

std::string_view mime_type_for(std::string_view path);

}  // namespace chronavel::shell
