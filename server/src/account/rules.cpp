/*
 * Normalizes and checks what is typed into account forms: trimming ASCII blanks, counting UTF-8
 * characters, a rough shape test for addresses, and the bounds on passwords and names.
 */
#include "account/rules.hpp"

#include <cctype>

namespace chronavel::account {

std::string trim(std::string_view text) {
  auto is_blank = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  size_t b = 0, e = text.size();
  while (b < e && is_blank(text[b])) ++b;
  while (e > b && is_blank(text[e - 1])) --e;
  return std::string(text.substr(b, e - b));
}

std::size_t utf8_length(std::string_view text) {
  std::size_t n = 0;
  // Counts every byte that is not a continuation byte (10xxxxxx), one per code point: "é" is two
  // bytes and one count.
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

bool valid_email(std::string_view email) {
  if (email.size() < 3 || email.size() > 254) return false;
  auto at = email.find('@');
  if (at == std::string_view::npos || at == 0 || email.find('@', at + 1) != std::string_view::npos)
    return false;
  auto domain = email.substr(at + 1);
  auto dot = domain.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 >= domain.size()) return false;
  for (char c : email)
    if (static_cast<unsigned char>(c) <= ' ' || c == '<' || c == '>' || c == ',' || c == ';') return false;
  return true;
}

std::string email_key(std::string_view email) {
  std::string key = trim(email);
  for (auto& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return key;
}

std::string check_password(std::string_view password) {
  if (utf8_length(password) < 8) return "Password must be at least 8 characters.";
  // The minimum counts characters and the maximum counts bytes, which bounds what gets hashed.
  if (password.size() > 1024) return "Password must be at most 1024 bytes.";
  return {};
}

std::string check_name(std::string_view name) {
  auto t = trim(name);
  if (t.empty()) return "Name is required.";
  if (utf8_length(t) > 100) return "Name must be at most 100 characters.";
  return {};
}

}  // namespace chronavel::account
