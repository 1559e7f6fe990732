#pragma once
#include <optional>
#include <string>

namespace chronavel::cli {

struct Settings {
  std::string url, token;
};

// ~/.config/chronavel/cli.toml (under $XDG_CONFIG_HOME when set).
std::string settings_path();
// CHRONAVEL_URL and CHRONAVEL_TOKEN, each else the settings file's `url` and `token`.
// Throws Failure (usage) when either is missing or the file cannot be read.
Settings load_settings();
// Writes the file readable by its owner only (it holds the token), its folder made when missing.
void save_settings(const Settings& settings);

}  // namespace chronavel::cli
