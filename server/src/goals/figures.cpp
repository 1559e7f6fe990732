/*
 * Computes the figures behind hour goals and streaks of tracked days: the caller's local day, week
 * and month bounds, the seconds each goal has counted in its period, and runs of consecutive days
 * with tracked time. Goal rows are read with their project and tag names joined in, and
 * goal_seconds then filters entries the caller has already read against one goal. Streaks take a
 * member's tracked local days. Those days are read in batches from time_entries and kept in a
 * process-wide cache keyed by workspace, member and zone. A cached list stays valid only while the
 * workspace's entries version is unchanged.
 */
#include "goals/figures.hpp"

#include <algorithm>
#include <mutex>
#include <unordered_map>

#include "reports/detailed.hpp"
#include "tracking/day_totals.hpp"
#include "tracking/entry_store.hpp"

namespace chronavel::goals {

namespace {
// Reads an integer column whatever type the backend reports for it. A double is truncated toward
// zero, and any other type is read as text and parsed with std::stoll, which throws on text that
// is not a number.
long long number(const soci::row& r, std::size_t i) {
  switch (r.get_properties(i).get_data_type()) {
    case soci::dt_integer:
      return r.get<int>(i);
    case soci::dt_long_long:
      return r.get<long long>(i);
    case soci::dt_unsigned_long_long:
      return static_cast<long long>(r.get<unsigned long long>(i));
    case soci::dt_double:
      return static_cast<long long>(r.get<double>(i));
    default:
      return std::stoll(r.get<std::string>(i));
  }
}
}  // namespace

Periods periods_at(const LocalTime& local, Millis now) {
  Periods p;
  auto today = local.date_of(now);
  p.day_start = local.start_of(today);
  // The end is the start of the next calendar date, not day_start plus a fixed length, so it
  // follows the zone's own day boundaries.
  p.day_end = local.start_of(date::year_month_day{date::sys_days{today} + date::days{1}});
  p.week_start = local.start_of_week(now);
  auto monday = local.date_of(p.week_start);
  // The week ends at the start of the calendar date seven days after the Monday it starts on,
  // taken again through start_of.
  p.week_end = local.start_of(date::year_month_day{date::sys_days{monday} + date::days{7}});
  p.month_start = local.start_of_month(now);
  p.month_end = local.start_of_next_month(now);
  return p;
}

// Expects days in ascending order. Example: days Mar 1, 2, 4 and 5 with today Mar 6 give runs of 2
// and 2. The last run ended yesterday, so current is 2 and longest is 2, and it is no new best
// because it does not beat the earlier 2. Empty input gives all zeros.
Streak streak_of_days(const std::vector<date::year_month_day>& days, date::year_month_day today) {
  Streak out;
  long long run = 0, longest_before = 0;
  std::optional<date::sys_days> previous;
  for (const auto& d : days) {
    date::sys_days day{d};
    if (day > date::sys_days{today}) break;  // entries planned ahead are not a kept record
    // A repeated day neither extends nor breaks the run.
    if (previous && day == *previous) continue;
    if (previous && day == *previous + date::days{1}) {
      ++run;
    } else {
      // longest_before keeps the longest run that ended before the run now being counted.
      longest_before = std::max(longest_before, run);
      run = 1;
    }
    previous = day;
  }
  // The run is still current if its last day is today or yesterday. An older last day means a gap,
  // so current drops to 0 while longest keeps the run.
  bool current_alive = previous && *previous >= date::sys_days{today} - date::days{1};
  out.current = current_alive ? run : 0;
  out.longest = std::max(longest_before, run);
  // This compares with longest_before and not longest, which already includes the live run. So it
  // is a best only when the live run strictly beats every earlier run.
  out.new_personal_best = out.current > 0 && out.current > longest_before;
  return out;
}

namespace {

// The local days with tracked time of one member in one zone, valid for one version of the
// workspace's entries: the version lives in the database and moves with every entry write, so
// a repeated streak costs one small read instead of the whole history. Bounded; starts over
// when full.
class TrackedDaysCache {
 public:
  // Answers a copy of the days only when the stored version matches. An entry written since then
  // moves the version and forces a fresh read.
  std::optional<std::vector<date::year_month_day>> find(const std::string& key, long long version) {
    std::lock_guard lock(mutex_);
    auto it = days_.find(key);
    if (it == days_.end() || it->second.first != version) return std::nullopt;
    return it->second.second;
  }
  void put(const std::string& key, long long version, std::vector<date::year_month_day> days) {
    std::lock_guard lock(mutex_);
    // When the bound is reached, every key is dropped at once rather than one old key, so the map
    // never holds more than 4096 keys.
    if (days_.size() >= kMaxKeys) days_.clear();
    days_.insert_or_assign(key, std::pair{version, std::move(days)});
  }

 private:
  static constexpr std::size_t kMaxKeys = 4096;
  std::mutex mutex_;
  std::unordered_map<std::string, std::pair<long long, std::vector<date::year_month_day>>> days_;
};

TrackedDaysCache& tracked_days_cache() {
  // The function-local static is built on first use, and the mutex inside it serializes callers
  // across threads.
  static TrackedDaysCache cache;
  return cache;
}

std::vector<date::year_month_day> read_tracked_days(soci::session& s, const std::string& workspace_id,
                                                    const std::string& user_id, const LocalTime& local) {
  // Read through the (workspace, user, start, end) index alone, two numbers per entry, in
  // batches: a row-by-row read costs more than everything else here.
  // A running entry counts its day from its first second on, whenever the streak is asked.
  std::vector<std::pair<Millis, Millis>> spans;
  constexpr std::size_t kBatch = 8192;
  std::vector<long long> starts(kBatch), ends(kBatch);
  std::vector<soci::indicator> end_ind(kBatch);
  soci::statement st =
      (s.prepare << "SELECT start_ms, end_ms FROM time_entries WHERE workspace_id = :w AND "
                    "user_id = :u ORDER BY start_ms",
       soci::into(starts), soci::into(ends, end_ind), soci::use(workspace_id), soci::use(user_id));
  st.execute();
  while (st.fetch()) {
    // SOCI shrinks the vectors to the rows actually fetched, so this loop covers only this batch's
    // rows. A null end_ms marks a running entry, which gets a one-second span from its start so
    // that its start day counts.
    for (std::size_t i = 0; i < starts.size(); ++i)
      spans.emplace_back(starts[i], end_ind[i] == soci::i_ok ? ends[i] : starts[i] + 1000);
    // The vectors are restored to full size so the next fetch asks for a whole batch again.
    starts.resize(kBatch);
    ends.resize(kBatch);
    end_ind.resize(kBatch);
  }
  std::vector<date::year_month_day> days;
  for (const auto& t : tracking::day_totals(spans, local))
    if (t.seconds > 0) days.push_back(*parse_day_key(t.date));
  return days;
}

}  // namespace

Streak streak_of(soci::session& s, const std::string& workspace_id, const std::string& user_id,
                 const LocalTime& local, Millis now) {
  long long version = tracking::entries_version(s, workspace_id);
  // The zone is part of the key because the same entries fall on different local days in different
  // zones.
  std::string key = workspace_id + '\n' + user_id + '\n' + std::string(local.zone()->name());
  auto days = tracked_days_cache().find(key, version);
  if (!days) {
    days = read_tracked_days(s, workspace_id, user_id, local);
    // The cache stores its own copy, so the local vector still serves the answer below.
    tracked_days_cache().put(key, version, *days);
  }
  return streak_of_days(*days, local.date_of(now));
}

std::vector<Goal> goals_of(soci::session& s, const std::string& workspace_id, const std::string& user_id) {
  soci::rowset<soci::row> rows =
      (s.prepare << "SELECT g.id, g.type, g.target_seconds, g.project_id, g.tag_id, g.billable, g.active, "
                    "p.name, p.color, t.name, t.color FROM goals g "
                    "LEFT JOIN projects p ON p.id = g.project_id LEFT JOIN tags t ON t.id = g.tag_id "
                    "WHERE g.workspace_id = :w AND g.user_id = :u ORDER BY g.created_at, g.id",
       soci::use(workspace_id), soci::use(user_id));
  // A NULL column, as from an unmatched LEFT JOIN, gives nullopt. Names and colours then fall back
  // to empty strings.
  auto text = [](const soci::row& r, std::size_t i) {
    return r.get_indicator(i) == soci::i_ok ? std::optional<std::string>(r.get<std::string>(i))
                                            : std::nullopt;
  };
  std::vector<Goal> out;
  for (const auto& r : rows) {
    Goal g;
    g.id = r.get<std::string>(0);
    g.type = r.get<std::string>(1);
    g.target_seconds = number(r, 2);
    g.project_id = text(r, 3);
    g.tag_id = text(r, 4);
    g.billable = number(r, 5) != 0;
    g.active = number(r, 6) != 0;
    g.project_name = text(r, 7).value_or("");
    g.project_color = text(r, 8).value_or("");
    g.tag_name = text(r, 9).value_or("");
    g.tag_color = text(r, 10).value_or("");
    out.push_back(std::move(g));
  }
  return out;
}

long long goal_seconds(const Goal& g, const std::vector<tracking::TimeEntry>& entries, const Periods& p,
                       Millis now) {
  // Any type other than weekly counts over the current day.
  Millis from = g.type == "weekly" ? p.week_start : p.day_start;
  Millis to = g.type == "weekly" ? p.week_end : p.day_end;
  long long total = 0;
  for (const auto& e : entries) {
    // An entry belongs to the period its start falls in. One that started before the period does
    // not count, even if it runs into it.
    if (e.start_ms < from || e.start_ms >= to) continue;
    if (g.billable && !e.billable) continue;
    if (g.project_id && (!e.project || e.project->id != *g.project_id)) continue;
    if (g.tag_id &&
        std::none_of(e.tags.begin(), e.tags.end(), [&](const auto& t) { return t.id == *g.tag_id; }))
      continue;
    // No rounding rule is passed, so a goal sees raw tracked seconds.
    total += reports::counted_seconds(e, now);
  }
  return total;
}

}  // namespace chronavel::goals
