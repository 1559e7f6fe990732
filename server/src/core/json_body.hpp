#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <boost/json/object.hpp>

namespace chronavel {

// Typed reading of a JSON request body. Every fault becomes a 400 with a sentence naming
// the field, so handlers never see ill-typed input.
class JsonBody {
 public:
  // `max_elements` bounds the values and members counted before anything is built; routes that
  // take large bodies (imports) raise it with their body limit.
  static constexpr std::size_t kDefaultMaxElements = 100'000;
  static JsonBody parse(std::string_view body, std::size_t max_elements = kDefaultMaxElements);

  bool has(std::string_view key) const;
  std::string required_string(std::string_view key) const;
  std::optional<std::string> optional_string(std::string_view key) const;
  // Absent → nullopt; null → optional holding nullopt; a string → that string.
  std::optional<std::optional<std::string>> nullable_string(std::string_view key) const;
  std::optional<bool> optional_bool(std::string_view key) const;
  std::optional<std::int64_t> optional_int(std::string_view key) const;
  const boost::json::object& object() const { return object_; }

 private:
  explicit JsonBody(boost::json::object o) : object_(std::move(o)) {}
  const boost::json::value* find(std::string_view key) const;
  boost::json::object object_;
};

}  // namespace chronavel
