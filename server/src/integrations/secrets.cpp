#include "integrations/secrets.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include <sodium.h>

namespace chronavel::integrations {

static_assert(crypto_secretbox_KEYBYTES == 32);

std::array<unsigned char, 32> Secrets::load_key(const std::string& key_file) {
  std::array<unsigned char, 32> key{};
  auto parent = std::filesystem::path(key_file).parent_path();
  if (!parent.empty()) std::filesystem::create_directories(parent);
  int fd = ::open(key_file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) {
    // First start: a fresh key, readable by the service's user only.
    randombytes_buf(key.data(), key.size());
    fd = ::open(key_file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      bool ok = ::write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size()) && ::fsync(fd) == 0;
      ::close(fd);
      if (!ok) throw std::runtime_error("could not write the secret key file " + key_file);
      return key;
    }
    if (errno != EEXIST)
      throw std::runtime_error("could not create the secret key file " + key_file + ": " +
                               std::strerror(errno));
    fd = ::open(key_file.c_str(), O_RDONLY | O_CLOEXEC);  // another process made it meanwhile
  }
  if (fd < 0)
    throw std::runtime_error("the secret key file " + key_file + " cannot be read: " + std::strerror(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw std::runtime_error("the secret key file " + key_file + " is not a file");
  }
  ssize_t got = st.st_size == static_cast<off_t>(key.size()) ? ::read(fd, key.data(), key.size()) : -1;
  int read_error = errno;
  ::close(fd);
  if (st.st_size != static_cast<off_t>(key.size()))
    throw std::runtime_error(
        "the secret key file " + key_file + " must hold exactly 32 bytes, it holds " +
        std::to_string(st.st_size) +
        "; restore the key the connections were saved with (or remove the file to start afresh "
        "and enter the connections' secrets again)");
  if (got != static_cast<ssize_t>(key.size()))
    throw std::runtime_error("the secret key file " + key_file +
                             " cannot be read: " + std::strerror(read_error));
  return key;
}

const unsigned char* Secrets::key() {
  std::call_once(loaded_, [this] { key_ = load_key(key_file_); });
  return key_.data();
}

std::string Secrets::seal(const std::string& plain) {
  const unsigned char* k = key();
  std::vector<unsigned char> buf(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size());
  randombytes_buf(buf.data(), crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(buf.data() + crypto_secretbox_NONCEBYTES,
                        reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), buf.data(), k);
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
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                 buf.data() + crypto_secretbox_NONCEBYTES, len - crypto_secretbox_NONCEBYTES,
                                 buf.data(), k) != 0)
    throw std::runtime_error("a sealed secret does not open with this key");
  return plain;
}

}  // namespace chronavel::integrations
