/*
 * Renders iCalendar text. ics_calendar writes the VCALENDAR and its VEVENTs line by line and
 * passes each TEXT value through ics_escape. Every line then goes through ics_fold and gets a
 * CRLF. Times are written as UTC stamps to the second.
 */
#include "calendar/ics.hpp"

#include <algorithm>

#include <date/date.h>

namespace chronavel::calendar {

namespace {

std::string utc_stamp(Millis ms) {
  auto tp = std::chrono::time_point<std::chrono::system_clock, std::chrono::seconds>(
      std::chrono::seconds(ms / 1000 - (ms % 1000 < 0 ? 1 : 0)));
  return date::format("%Y%m%dT%H%M%SZ", tp);
}

void line(std::string& out, std::string_view text) {
  out += ics_fold(text);
  out += "\r\n";
}

}  // namespace

std::string ics_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    switch (c) {
      case '\\':
      case ',':
      case ';':
        out += '\\';
        out += c;
        break;
      case '\r':
        // A CRLF becomes one escaped newline, not two.
        if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        out += "\\n";
        break;
      case '\n':
        out += "\\n";
        break;
      default:
        // Other control characters have no place in TEXT.
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t') break;
        out += c;
    }
  }
  return out;
}

std::string ics_fold(std::string_view text) {
  constexpr std::size_t kMax = 75;
  std::string out;
  std::size_t width = 0;  // octets on the current line
  for (std::size_t i = 0; i < text.size();) {
    // The octets of the character starting here.
    unsigned char lead = static_cast<unsigned char>(text[i]);
    // Length from the UTF-8 lead byte: 0xC3 gives 2, 0xE2 gives 3 and 0xF0 gives 4. A stray
    // continuation byte or an invalid byte counts as 1.
    std::size_t n = lead < 0x80           ? 1
                    : (lead >> 5) == 0x6  ? 2
                    : (lead >> 4) == 0xE  ? 3
                    : (lead >> 3) == 0x1E ? 4
                                          : 1;
    // A character cut short at the end of the text takes only the octets that are left.
    n = std::min(n, text.size() - i);
    if (width + n > kMax) {
      out += "\r\n ";
      // With 80 ASCII octets, the first line takes 75 and the next holds the space plus the last
      // 5.
      width = 1;  // the leading space counts
    }
    out.append(text.substr(i, n));
    width += n;
    i += n;
  }
  return out;
}

std::string ics_calendar(std::string_view name, const std::vector<IcsEvent>& events) {
  std::string out;
  line(out, "BEGIN:VCALENDAR");
  line(out, "VERSION:2.0");
  line(out, "PRODID:-//Chronavel//Calendar feed//EN");
  line(out, "CALSCALE:GREGORIAN");
  line(out, "METHOD:PUBLISH");
  line(out, "X-WR-CALNAME:" + ics_escape(name));
  for (const auto& e : events) {
    line(out, "BEGIN:VEVENT");
    line(out, "UID:" + e.uid);
    line(out, "DTSTAMP:" + utc_stamp(e.stamp));
    line(out, "DTSTART:" + utc_stamp(e.start));
    line(out, "DTEND:" + utc_stamp(e.end));
    line(out, "SUMMARY:" + ics_escape(e.summary));
    if (!e.description.empty()) line(out, "DESCRIPTION:" + ics_escape(e.description));
    if (!e.categories.empty()) {
      std::string cats = "CATEGORIES:";
      for (std::size_t i = 0; i < e.categories.size(); ++i) {
        if (i) cats += ',';
        cats += ics_escape(e.categories[i]);
      }
      line(out, cats);
    }
    // TRANSPARENT marks the events as not making the person busy.
    line(out, "TRANSP:TRANSPARENT");
    line(out, "END:VEVENT");
  }
  line(out, "END:VCALENDAR");
  return out;
}

}  // namespace chronavel::calendar
