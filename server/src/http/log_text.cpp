#include "http/log_text.hpp"

#include <array>
#include <cctype>

#include <soci/soci.h>

namespace chronavel::http {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// The name as the service reads it (percent-decoded, any case), so "%54oken" is a token too.
bool secret_parameter(std::string_view name) {
  std::string lower;
  for (size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (c == '%' && i + 2 < name.size() && hex_value(name[i + 1]) >= 0 && hex_value(name[i + 2]) >= 0) {
      c = static_cast<char>(hex_value(name[i + 1]) * 16 + hex_value(name[i + 2]));
      i += 2;
    }
    lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  static constexpr std::array<std::string_view, 9> kSecretWords = {
      "token", "password", "passwd", "secret", "code", "key", "signature", "session", "auth"};
  for (auto word : kSecretWords)
    if (lower.find(word) != std::string::npos) return true;
  return false;
}

// Keeps what the driver says about the fault and drops what it quotes: SOCI appends the
// statement and its bound values after " while ", PostgreSQL quotes row values on DETAIL lines.
std::string first_line_of(std::string text) {
  for (std::string_view cut : {"\n", " while executing", " while preparing", " while fetching", "DETAIL:"})
    if (auto at = text.find(cut); at != std::string::npos) text.resize(at);
  while (!text.empty() && (text.back() == ' ' || text.back() == '.')) text.pop_back();
  return text;
}

}  // namespace

std::string log_escape(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7f || c == '\\') {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xf];
    } else {
      out += ch;
    }
  }
  return out;
}

namespace {

// Paths whose last segment is itself a secret: a calendar address is its own sign-in.
std::string secret_path(std::string_view path) {
  constexpr std::string_view calendar = "/api/calendar/", ics = ".ics";
  if (path.size() > calendar.size() + ics.size() && path.substr(0, calendar.size()) == calendar &&
      path.substr(path.size() - ics.size()) == ics &&
      path.substr(calendar.size()).find('/') == std::string_view::npos)
    return std::string(calendar) + "***" + std::string(ics);
  return std::string(path);
}

}  // namespace

std::string log_target(std::string_view target) {
  auto question = target.find('?');
  if (question == std::string_view::npos) return log_escape(secret_path(target));
  std::string out = secret_path(target.substr(0, question)) + "?";
  std::string_view query = target.substr(question + 1);
  bool first = true;
  while (true) {
    auto amp = query.find('&');
    std::string_view part = query.substr(0, amp);
    if (!first) out += '&';
    first = false;
    auto eq = part.find('=');
    if (eq != std::string_view::npos && secret_parameter(part.substr(0, eq))) {
      out += part.substr(0, eq + 1);
      out += "***";
    } else {
      out += part;
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return log_escape(out);
}

std::string log_error(const std::exception& error) {
  if (const auto* db_error = dynamic_cast<const soci::soci_error*>(&error))
    return log_escape(first_line_of(db_error->get_error_message()));
  return log_escape(first_line_of(error.what()));
}

}  // namespace chronavel::http
