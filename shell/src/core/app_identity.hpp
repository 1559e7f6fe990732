#pragma once

#include <string_view>

namespace chronavel::shell {

// Identity compiled into the shell; the version is what the pages are told.
struct AppIdentity {
  std::string_view product_name;
  std::string_view version;
  std::string_view description;
  std::string_view package_name;
  std::string_view identifier;  // also names the per-user data folder
};

inline constexpr AppIdentity kAppIdentity{
    .product_name = "Chronavel",
    .version = "0.1.7",
    .description = "Time tracker app with projects, tags, and reports",
    .package_name = "time-tracker",
    .identifier = "app.chronavel.desktop",
};

// Origin the compiled-in pages are served from.
inline constexpr std::string_view kPageScheme = "app";
inline constexpr std::string_view kPageOrigin = "app://localhost";

}  // namespace chronavel::shell
