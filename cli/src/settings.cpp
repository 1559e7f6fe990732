/*
 * Finds, reads and writes the TOML file that holds the service address and the personal token.
 * load_settings reads the file when it exists, then lets each environment variable override its
 * field, and requires both fields in the end. save_settings writes a ".new" sibling with
 * owner-only rights, syncs it and renames it over the old file, so a reader sees either the old
 * settings or the complete new ones.
 */
#include "settings.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <toml++/toml.h>

#include "service.hpp"

namespace chronavel::cli {

namespace fs = std::filesystem;

std::string settings_path() {
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
    return (fs::path(xdg) / "chronavel" / "cli.toml").string();
  const char* home = std::getenv("HOME");
  // Without HOME the path is relative to the working directory.
  return (fs::path(home ? home : ".") / ".config" / "chronavel" / "cli.toml").string();
}

Settings load_settings() {
  Settings s;
  std::string path = settings_path();
  if (fs::exists(path)) {
    try {
      // A missing url or token key leaves that field empty, and the environment may still fill it
      // below.
      auto table = toml::parse_file(path);
      s.url = table["url"].value_or(std::string());
      s.token = table["token"].value_or(std::string());
    } catch (const toml::parse_error& e) {
      std::ostringstream where;
      where << e.source().begin;
      throw Failure(
          kUsage, path + " is not valid TOML (" + std::string(e.description()) + " at " + where.str() + ").");
    }
  }
  // Environment values override the file one by one, so setting only CHRONAVEL_TOKEN replaces the
  // token alone.
  if (const char* url = std::getenv("CHRONAVEL_URL"); url && *url) s.url = url;
  if (const char* token = std::getenv("CHRONAVEL_TOKEN"); token && *token) s.token = token;
  if (s.url.empty() || s.token.empty())
    throw Failure(kUsage,
                  "No Chronavel service is set up. Run `chronavel-cli login`, or set CHRONAVEL_URL and "
                  "CHRONAVEL_TOKEN.");
  return s;
}

void save_settings(const Settings& settings) {
  fs::path path = settings_path();
  std::error_code ec;
  // create_directories also succeeds when the folder already exists.
  fs::create_directories(path.parent_path(), ec);
  if (ec) throw Failure(kUsage, "Cannot create " + path.parent_path().string() + ": " + ec.message());
  toml::table table{{"url", settings.url}, {"token", settings.token}};
  std::ostringstream text;
  text << "# chronavel-cli: the service and the personal API token it signs in with.\n" << table << "\n";
  // Made with owner-only rights from the start, so the token is never readable by others.
  fs::path temporary = path.string() + ".new";
  // open applies 0600 only when it creates the file, reduced by the umask; fchmod sets it exactly
  // in every case, including a leftover ".new" from an earlier run, which O_TRUNC empties.
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw Failure(kUsage, "Cannot write " + temporary.string() + ".");
  ::fchmod(fd, 0600);
  std::string data = text.str();
  bool written = ::write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size());
  // fsync runs before the rename so the renamed file holds the data; written keeps a failure of
  // either step.
  written = ::fsync(fd) == 0 && written;
  ::close(fd);
  // rename replaces the old file in one step; on failure the temporary file is removed and the old
  // settings stay in place.
  if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) {
    ::unlink(temporary.c_str());
    throw Failure(kUsage, "Cannot write " + path.string() + ".");
  }
}

}  // namespace chronavel::cli
