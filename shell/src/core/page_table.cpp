/*
 * Serves the built pages from a table of brotli-compressed entries. A request path is cut at its
 * query or fragment, percent-decoded and reduced to clean segments, then looked up by binary
 * search. A miss falls back to the directory's index.html and then to the root index.html. A
 * matched entry is inflated to exactly its recorded size, and a file's content type comes from its
 * lowercased extension.
 */
#include "core/page_table.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace chronavel::shell {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Escapes are decoded before the path is split, so %2F becomes a separator and %2E%2E a parent
// step; a '%' not followed by two hex digits, as in "50%" or "%zz", is copied unchanged.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      int high = hex_value(text[i + 1]);
      int low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

}  // namespace

PageTable::PageTable(std::span<const PageEntry> entries) : entries_(entries) {}

const PageEntry* PageTable::find(std::string_view path) const {
  // Binary search by path, so the entry span must stay sorted by path in the byte order that
  // string_view comparison uses.
  auto it = std::ranges::lower_bound(entries_, path, {}, &PageEntry::path);
  return it != entries_.end() && it->path == path ? &*it : nullptr;
}

std::string normalize_request_path(std::string_view request_path) {
  if (auto cut = request_path.find_first_of("?#"); cut != std::string_view::npos) {
    request_path = request_path.substr(0, cut);
  }
  std::string decoded = percent_decode(request_path);
  std::vector<std::string_view> segments;
  std::string_view rest = decoded;
  while (!rest.empty()) {
    auto slash = rest.find('/');
    std::string_view segment = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
    // Empty segments from doubled or leading slashes are skipped, and a ".." with nothing left to
    // remove is dropped, so "/a/../../b?x=1" becomes "b" and no path climbs above the table's
    // root.
    if (segment.empty() || segment == ".") continue;
    if (segment == "..") {
      if (!segments.empty()) segments.pop_back();
      continue;
    }
    segments.push_back(segment);
  }
  std::string out;
  for (auto segment : segments) {
    if (!out.empty()) out.push_back('/');
    out.append(segment);
  }
  return out;
}

const PageEntry* PageTable::resolve(std::string_view request_path) const {
  std::string path = normalize_request_path(request_path);
  // An empty path, from "/" or "", goes straight to the root index; "widget" tries "widget" and
  // then "widget/index.html" before that fallback.
  if (!path.empty()) {
    if (const PageEntry* exact = find(path)) return exact;
    if (const PageEntry* directory_index = find(path + "/index.html")) return directory_index;
  }
  return find("index.html");
}

std::optional<std::vector<std::uint8_t>> decode_page(const PageEntry& entry) {
  // The buffer holds exactly the recorded size, so output that would be longer fails the call, and
  // a shorter result is rejected by the size check.
  std::vector<std::uint8_t> out(entry.size);
  std::size_t decoded = out.size();
  if (BrotliDecoderDecompress(entry.compressed.size(), entry.compressed.data(), &decoded, out.data()) !=
          BROTLI_DECODER_RESULT_SUCCESS ||
      decoded != entry.size) {
    return std::nullopt;
  }
  return out;
}

std::string_view mime_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 22> kTypes{{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".webmanifest", "application/manifest+json"},
      {".map", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".otf", "font/otf"},
      {".txt", "text/plain; charset=utf-8"},
      {".xml", "application/xml"},
      {".wasm", "application/wasm"},
      {".pdf", "application/pdf"},
  }};
  auto dot = path.rfind('.');
  // A dot followed by a slash lies in a folder name, as in "v1.2/readme", so that path has no
  // extension.
  if (dot == std::string_view::npos || path.find('/', dot) != std::string_view::npos) {
    return "application/octet-stream";
  }
  std::string extension;
  for (char c : path.substr(dot))
    extension.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  for (auto [ext, type] : kTypes) {
    if (ext == extension) return type;
  }
  return "application/octet-stream";
}

}  // namespace chronavel::shell
