#pragma once
#include <map>
#include <string>

#include "http/message.hpp"

namespace chronavel::http {

// Serves the built pages from one directory, with the single-page fallback: a path that
// names no file and looks like a route (no extension) gets index.html.
class StaticFiles {
 public:
  explicit StaticFiles(std::string root, std::map<std::string, std::string> page_meta = {});
  bool enabled() const { return !root_.empty(); }
  Response serve(const Request& request) const;

 private:
  std::string root_;
  std::map<std::string, std::string> page_meta_;
};

std::string mime_type_for(const std::string& path);

}  // namespace chronavel::http
