#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.hpp"

namespace chronavel::calendar {

// One event of an iCalendar (RFC 5545) document.
struct IcsEvent {
  std::string uid;
  Millis stamp = 0;  // when the event last changed
  Millis start = 0, end = 0;
  std::string summary, description;
  std::vector<std::string> categories;
};

// A whole VCALENDAR: CRLF line ends, text escaped, lines folded at 75 octets.
std::string ics_calendar(std::string_view name, const std::vector<IcsEvent>& events);

// TEXT as a property value: backslash, comma, semicolon and line ends escaped.
std::string ics_escape(std::string_view text);
// One content line, folded so no line is longer than 75 octets, never inside a UTF-8 character.
std::string ics_fold(std::string_view line);

}  // namespace chronavel::calendar
