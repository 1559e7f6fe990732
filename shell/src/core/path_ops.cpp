/*
 * Answers the path.* bridge operations: the operation name picks a branch, arguments are read from
 * the JSON object, and every result or refusal is returned as an Outcome instead of being thrown.
 * Paths are handled lexically, without touching the disk, except that resolve starts from the
 * working folder and resolve_directory asks the supplied lookup.
 */
#include "core/path_ops.hpp"

#include <boost/json/array.hpp>

#include <filesystem>

namespace chronavel::shell {
namespace fs = std::filesystem;
namespace {

std::optional<std::string> string_arg(const boost::json::object& args, std::string_view key) {
  const auto* v = args.if_contains(key);
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return std::string(v->as_string());
}

Outcome bad(std::string_view op, std::string_view key, std::string_view expected) {
  return Outcome::error("Invalid arguments for path." + std::string(op) + ": `" + std::string(key) +
                        "` must be " + std::string(expected));
}

// Gives the forward-slash form with "." and ".." folded, drops a trailing slash except for the
// root "/", and turns an empty result into ".", so "a/./b/../c/" becomes "a/c".
std::string normalized(const fs::path& p) {
  std::string out = p.lexically_normal().generic_string();
  if (out.size() > 1 && out.ends_with('/')) out.pop_back();
  return out.empty() ? "." : out;
}

}  // namespace

Outcome path_operation(std::string_view op, const boost::json::object& args,
                       const DirectoryLookup& directories) {
  if (op == "join" || op == "resolve") {
    const auto* parts = args.if_contains("paths");
    if (parts == nullptr || !parts->is_array()) return bad(op, "paths", "an array of strings");
    fs::path joined;
    if (op == "resolve") {
      // The working folder may have been removed or be unreadable: a refusal, not an exception.
      std::error_code error;
      joined = fs::current_path(error);
      if (error) return Outcome::error("The working folder cannot be read: " + error.message());
    }
    for (const auto& part : parts->as_array()) {
      if (!part.is_string()) return bad(op, "paths", "an array of strings");
      // Under std::filesystem rules an absolute part replaces everything joined before it; a
      // single non-string element refuses the whole call.
      joined /= std::string(part.as_string());
    }
    return Outcome::value(boost::json::string(normalized(joined)));
  }
  if (op == "resolve_directory") {
    auto name = string_arg(args, "directory");
    if (!name) return bad(op, "directory", "a string");
    auto found = directories(*name);
    if (!found) return Outcome::error("Unknown or unavailable directory " + *name);
    return Outcome::value(boost::json::string(*found));
  }
  auto path = string_arg(args, "path");
  if (!path) return bad(op, "path", "a string");
  fs::path p(*path);
  if (op == "normalize") return Outcome::value(boost::json::string(normalized(p)));
  if (op == "is_absolute") return Outcome::value(p.is_absolute());
  // A trailing slash names the folder itself, as in "a/b/" -> "b".
  fs::path trimmed = p.has_filename() || p == p.root_path() ? p : p.parent_path();
  if (op == "basename") return Outcome::value(boost::json::string(trimmed.filename().string()));
  if (op == "dirname") {
    fs::path parent = trimmed.parent_path();
    // A bare name has an empty parent, so "file.txt" answers "."; with the trimming above, "a/b/"
    // answers "a".
    return Outcome::value(boost::json::string(parent.empty() ? "." : parent.string()));
  }
  if (op == "extname") {
    std::string extension = trimmed.filename().extension().string();
    // The extension keeps its dot, which is removed below, and only the last dot counts:
    // "x.tar.gz" gives "gz", while "README" and a dot-file such as ".env" have none and are
    // refused.
    if (extension.empty()) return Outcome::error("The path " + *path + " has no extension");
    return Outcome::value(boost::json::string(extension.substr(1)));
  }
  return Outcome::error("Command path." + std::string(op) + " not found");
}

}  // namespace chronavel::shell
