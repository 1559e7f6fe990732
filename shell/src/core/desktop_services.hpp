#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace chronavel::shell {

struct OsInfo {
  std::string platform;  // "linux", "windows", "macos"
  std::string family;    // "unix", "windows"
  std::string version;
  std::string arch;
  std::string locale;  // BCP 47, "en-US"
};

// Hands URLs and files to the desktop. Each answers an error sentence, or nothing on success.
class Opener {
 public:
  virtual ~Opener() = default;
  virtual std::optional<std::string> open_url(std::string_view url) = 0;
  virtual std::optional<std::string> reveal_item_in_dir(std::string_view path) = 0;
};

}  // namespace chronavel::shell
