#include "integrations/secrets.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <vector>

#include <sodium.h>

namespace chronavel::integrations {

static_assert(crypto_secretbox_KEYBYTES == 32);

const unsigned char* Secrets::key() {
  std::call_once(loaded_, [this] {
    auto parent = std::filesystem::path(key_file_).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent);
    int fd = ::open(key_file_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      // First start: a fresh key, readable by the service's user only.
      randombytes_buf(key_.data(), key_.size());
      fd = ::open(key_file_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (fd >= 0) {
        bool ok = ::write(fd, key_.data(), key_.size()) == static_cast<ssize_t>(key_.size()) && ::fsync(fd) == 0;
        ::close(fd);
        if (!ok) throw std::runtime_error("could not write the secret key file " + key_file_);
        return;
      }
      fd = ::open(key_file_.c_str(), O_RDONLY | O_CLOEXEC);  // another process made it meanwhile
      if (fd < 0) throw std::runtime_error("could not create the secret key file " + key_file_);
    }
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && st.st_size == static_cast<off_t>(key_.size()) &&
              ::read(fd, key_.data(), key_.size()) == static_cast<ssize_t>(key_.size());
    ::close(fd);
    if (!ok) throw std::runtime_error("the secret key file " + key_file_ + " must hold exactly 32 bytes");
  });
  return key_.data();
}

std::string Secrets::seal(const std::string& plain) {
  const unsigned char* k = key();
  std::vector<unsigned char> buf(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size());
  randombytes_buf(buf.data(), crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(buf.data() + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(plain.data()),
                        plain.size(), buf.data(), k);
  std::string b64(sodium_base64_ENCODED_LEN(buf.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(b64.data(), b64.size(), buf.data(), buf.size(), sodium_base64_VARIANT_ORIGINAL);
  b64.resize(std::char_traits<char>::length(b64.c_str()));
  return "sb1:" + b64;
}

std::string Secrets::open(const std::string& sealed) {
  const unsigned char* k = key();
  if (!is_sealed(sealed)) throw std::runtime_error("not a sealed secret");
  std::string b64 = sealed.substr(4);
  std::vector<unsigned char> buf(b64.size());
  size_t len = 0;
  if (sodium_base642bin(buf.data(), buf.size(), b64.data(), b64.size(), nullptr, &len, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      len < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
    throw std::runtime_error("a sealed secret is damaged");
  std::string plain(len - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), buf.data() + crypto_secretbox_NONCEBYTES,
                                 len - crypto_secretbox_NONCEBYTES, buf.data(), k) != 0)
    throw std::runtime_error("a sealed secret does not open with this key");
  return plain;
}

}  // namespace chronavel::integrations
