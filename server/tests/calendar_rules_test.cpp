// The month report's sums, without the service around them.
#include <gtest/gtest.h>

#include "calendar/month_report.hpp"
#include "core/clock.hpp"

namespace chronavel::calendar {
namespace {

// Dereferences the optional without checking, so it must only be given literals that parse.
Millis at(const char* iso) {
  return *parse_iso8601(iso);
}

TEST(CalendarMonth, SumsPerLocalStartDayAndOrdersProjectsLargestFirst) {
  LocalTime prague("Europe/Prague");
  // Each block counts on the local date where it starts. 21:30Z is 23:30 at UTC+2, so it falls on
  // the 26th. 22:59Z after the clock change is 23:59 at UTC+1, so it is still the 27th.
  std::vector<Block> tracked = {
      {at("2024-10-26T21:30:00Z"), at("2024-10-26T22:30:00Z"), ""},   // 23:30 on the 26th (summer time)
      {at("2024-10-26T22:30:00Z"), at("2024-10-26T22:45:00Z"), "a"},  // 00:30 on the 27th
      {at("2024-10-27T10:00:00Z"), at("2024-10-27T10:30:00Z"), "b"},
      {at("2024-10-27T12:00:00Z"), at("2024-10-27T12:20:00Z"), "a"},
      {at("2024-10-27T22:59:00Z"), at("2024-10-27T22:59:00.999Z"), "a"},  // 23:59 winter time: still the 27th
  };
  std::vector<Block> planned = {{at("2024-10-28T08:00:00Z"), at("2024-10-28T09:00:00Z"), "b"}};
  // Only days with tracked or planned time appear, in date order; the 28th has planned time alone.
  auto days = month_days(tracked, planned, prague);
  ASSERT_EQ(days.size(), 3u);
  EXPECT_EQ(days[0].date, "2024-10-26");
  EXPECT_EQ(days[0].tracked_seconds, 3600);
  EXPECT_EQ(days[1].date, "2024-10-27");
  EXPECT_EQ(days[1].tracked_count, 4);
  // 900 + 1800 + 1200 = 3900 seconds. The 999 ms block adds to the count but not to the seconds.
  EXPECT_EQ(days[1].tracked_seconds, 900 + 1800 + 1200);
  ASSERT_EQ(days[1].tracked_projects.size(), 2u);
  // Project "a" has 900 + 1200 = 2100 seconds and "b" has 1800, so "a" comes first. The block
  // without a project started on the 26th.
  EXPECT_EQ(days[1].tracked_projects[0].project_id, "a");
  EXPECT_EQ(days[1].tracked_projects[0].seconds, 900 + 1200) << "the 999 ms entry counts 0 whole seconds";
  EXPECT_EQ(days[1].tracked_projects[1].project_id, "b");
  EXPECT_EQ(days[2].date, "2024-10-28");
  EXPECT_EQ(days[2].tracked_count, 0);
  EXPECT_EQ(days[2].planned_seconds, 3600);
  // Empty inputs give no days at all.
  EXPECT_TRUE(month_days({}, {}, prague).empty());
}

}  // namespace
}  // namespace chronavel::calendar
