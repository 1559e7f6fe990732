#pragma once
#include <string_view>

namespace chronavel {

// An IANA zone name the time-zone database knows ("Europe/Prague", "UTC").
bool valid_time_zone(std::string_view name);

}  // namespace chronavel
