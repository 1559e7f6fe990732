#include "operations/sqlite_file.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace chronavel::operations {

std::optional<std::string> sqlite_path(const std::string& url) {
  if (url.rfind("postgresql://", 0) == 0 || url.rfind("postgres://", 0) == 0) return std::nullopt;
  return url.rfind("sqlite:", 0) == 0 ? url.substr(7) : url;
}

// flock() locks are independent of the POSIX record locks SQLite takes on the same file, so
// holding one never gets in SQLite's way; the lock file sits beside the database.
DatabaseHold::DatabaseHold(const std::string& path, Mode mode) {
  std::string lock_path = path + ".hold";
  if (auto parent = std::filesystem::path(path).parent_path(); !parent.empty())
    std::filesystem::create_directories(parent);
  fd_ = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd_ < 0) throw std::runtime_error("cannot open " + lock_path + ": " + std::strerror(errno));
  int op = (mode == Mode::shared ? LOCK_SH : LOCK_EX) | LOCK_NB;
  if (::flock(fd_, op) != 0) {
    int err = errno;
    ::close(fd_);
    fd_ = -1;
    if (err == EWOULDBLOCK)
      throw std::runtime_error(mode == Mode::exclusive ? "a running service uses " + path + "; stop it first"
                                                       : "a restore is replacing " + path +
                                                             "; start the service when it is done");
    throw std::runtime_error("cannot lock " + lock_path + ": " + std::strerror(err));
  }
}

DatabaseHold::~DatabaseHold() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace chronavel::operations
