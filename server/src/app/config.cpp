/*
 * Fills in the settings left empty: the database file and the secret key file default into
 * data_dir, and the public URL is derived from the listen address and the port actually bound.
 */
#include "app/config.hpp"

#include <filesystem>

namespace chronavel {

std::string Config::effective_database_url() const {
  if (!database_url.empty()) return database_url;
  return (std::filesystem::path(data_dir) / "chronavel.db").string();
}

std::string Config::effective_secret_key_file() const {
  if (!secret_key_file.empty()) return secret_key_file;
  return (std::filesystem::path(data_dir) / "secret.key").string();
}

std::string Config::effective_public_url(std::uint16_t bound_port) const {
  if (!public_url.empty()) {
    std::string u = public_url;
    while (!u.empty() && u.back() == '/') u.pop_back();
    return u;
  }
  std::string host = listen_host == "0.0.0.0" || listen_host == "::" ? "127.0.0.1" : listen_host;
  if (host.find(':') != std::string::npos) host = "[" + host + "]";
  return "http://" + host + ":" + std::to_string(bound_port);
}

}  // namespace chronavel
