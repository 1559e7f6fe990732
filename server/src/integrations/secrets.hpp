#pragma once
// Connection secrets at rest: libsodium's secretbox with a key kept in a file only the service
// may read (created 0600 on first use).
#include <array>
#include <mutex>
#include <string>

namespace chronavel::integrations {

class Secrets {
 public:
  explicit Secrets(std::string key_file) : key_file_(std::move(key_file)) {}
  // "sb1:" + base64(nonce + box); a new nonce every time.
  std::string seal(const std::string& plain);
  // Throws std::runtime_error when the text was not sealed with this key.
  std::string open(const std::string& sealed);
  static bool is_sealed(const std::string& text) { return text.rfind("sb1:", 0) == 0; }

  // The key in `key_file`, made (0600) when there is none yet. Throws a one-line reason when
  // the file cannot be read or is not a key: the service refuses to start with it.
  static std::array<unsigned char, 32> load_key(const std::string& key_file);

 private:
  const unsigned char* key();
  std::string key_file_;
  std::once_flag loaded_;
  std::array<unsigned char, 32> key_{};
};

}  // namespace chronavel::integrations
