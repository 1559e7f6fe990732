/*
 * Serves files from the canonicalised `root_` for GET and HEAD. Each request path is stripped of
 * its leading slashes and checked by `safe_relative`; a directory maps to its `index.html`. A
 * missing file whose name looks like a page route falls back to the root `index.html`. HTML
 * answers get the configured meta values filled in. `Cache-Control` depends on whether the path is
 * a real file under `assets/`. Every refusal or read failure is a plain 404, so the answer never
 * tells a missing file from a forbidden one.
 */
#include "http/static_files.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace chronavel::http {

namespace fs = std::filesystem;

namespace {

// Rejects NUL bytes, backslashes and any `..` segment, so the joined path cannot climb out of the
// root. Empty and `.` segments pass, since they stay inside it.
bool safe_relative(const std::string& path) {
  if (path.find('\0') != std::string::npos || path.find('\\') != std::string::npos) return false;
  std::istringstream in(path);
  std::string seg;
  while (std::getline(in, seg, '/')) {
    if (seg == "..") return false;
  }
  return true;
}

// Reads the whole file in binary mode; false only when it cannot be opened.
bool read_file(const fs::path& p, std::string& out) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  out = ss.str();
  return true;
}

}  // namespace

// Compares the extension case-sensitively, so `logo.PNG` gets `application/octet-stream`.
std::string mime_type_for(const std::string& path) {
  static const std::pair<const char*, const char*> types[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".webmanifest", "application/manifest+json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
      {".txt", "text/plain; charset=utf-8"},
      {".map", "application/json"},
      {".wasm", "application/wasm"},
  };
  auto ext = fs::path(path).extension().string();
  for (auto [e, t] : types)
    if (ext == e) return t;
  return "application/octet-stream";
}

StaticFiles::StaticFiles(std::string root, std::map<std::string, std::string> page_meta)
    : root_(std::move(root)), page_meta_(std::move(page_meta)) {
  // Resolved once here, so every later join starts from the same absolute directory.
  if (!root_.empty()) root_ = fs::weakly_canonical(root_).string();
}

Response StaticFiles::serve(const Request& request) const {
  if (!enabled() || (request.method != "GET" && request.method != "HEAD"))
    return Response::error(404, "Not found.");
  std::string rel = request.path;
  while (!rel.empty() && rel.front() == '/') rel.erase(rel.begin());
  if (!safe_relative(rel)) return Response::error(404, "Not found.");

  fs::path candidate = fs::path(root_) / rel;
  std::error_code ec;
  if (fs::is_directory(candidate, ec)) candidate /= "index.html";
  bool fallback = false;
  if (!fs::is_regular_file(candidate, ec)) {
    auto name = fs::path(rel).filename().string();
    // `/projects/42` and `/about.html` count as routes and get `index.html`; a missing `/app.js`
    // stays a 404 rather than getting HTML under a script's name.
    bool looks_like_route = name.find('.') == std::string::npos || fs::path(name).extension() == ".html";
    if (!looks_like_route) return Response::error(404, "Not found.");
    candidate = fs::path(root_) / "index.html";
    fallback = true;
  }
  Response res;
  if (!read_file(candidate, res.body)) return Response::error(404, "Not found.");
  res.content_type = mime_type_for(candidate.string());
  if (candidate.extension() == ".html") {
    // The values come from the operator's options, checked at start-up to need no escaping.
    for (const auto& [name, value] : page_meta_) {
      // Only the first empty tag for each name is filled; a tag whose content is already set is
      // left alone.
      std::string empty_tag = "<meta name=\"" + name + "\" content=\"\"";
      if (auto at = res.body.find(empty_tag); at != std::string::npos)
        res.body.replace(at, empty_tag.size(), "<meta name=\"" + name + "\" content=\"" + value + "\"");
    }
  }
  // The fallback is excluded, so a missing `assets/x` served as `index.html` is never cached for a
  // year.
  bool hashed_asset = !fallback && rel.rfind("assets/", 0) == 0;
  res.headers.emplace_back("Cache-Control",
                           hashed_asset ? "public, max-age=31536000, immutable" : "no-cache");
  return res;
}

}  // namespace chronavel::http
