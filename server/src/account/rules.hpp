#pragma once
#include <string>
#include <string_view>

namespace chronavel::account {

bool valid_email(std::string_view email);
// The comparison key of an address: trimmed and lower-cased, so "Ann@X.org" and "ann@x.org" are one account.
std::string email_key(std::string_view email);
std::string trim(std::string_view text);
// Counts characters, not bytes, so "ěščřžýáíé" is nine.
std::size_t utf8_length(std::string_view text);

// Each answers an empty string when valid, else the sentence to show.
std::string check_password(std::string_view password);
std::string check_name(std::string_view name);

}  // namespace chronavel::account
