#include "reports/earnings.hpp"

#include <algorithm>
#include <deque>
#include <limits>
#include <set>

#include "core/local_time.hpp"
#include "tracking/rounding.hpp"

namespace chronavel::reports {

namespace {

struct DatedRate {
  std::string first_day;  // YYYY-MM-DD
  long long rate = 0;
};
using History = std::vector<DatedRate>;  // ascending by first day

// The rate whose first day is the latest one on or before `day`.
std::optional<long long> in_effect(const History& history, const std::string& day) {
  auto after = std::upper_bound(history.begin(), history.end(), day,
                                [](const std::string& d, const DatedRate& r) { return d < r.first_day; });
  if (after == history.begin()) return std::nullopt;
  return std::prev(after)->rate;
}

struct Rates {
  std::string workspace_currency;
  History workspace;
  std::map<std::string, std::string> project_currency;
  std::map<std::string, History> project;
  std::map<std::string, std::map<std::string, History>> tag;  // project → tag → history
  std::set<std::string> first_days;                           // of every rate above
  std::set<std::string> rated_tags;
};

Rates load_rates(soci::session& s, const std::string& workspace_id) {
  Rates r;
  s << "SELECT currency FROM workspaces WHERE id = :w", soci::into(r.workspace_currency),
      soci::use(workspace_id);
  {
    std::string id, currency;
    soci::statement st = (s.prepare << "SELECT id, currency FROM projects WHERE workspace_id = :w",
                          soci::into(id), soci::into(currency), soci::use(workspace_id));
    st.execute();
    while (st.fetch()) r.project_currency[id] = currency;
  }
  std::string day;
  long long rate = 0;
  {
    soci::statement st =
        (s.prepare << "SELECT effective_from, rate FROM workspace_rates WHERE workspace_id = :w "
                      "ORDER BY effective_from",
         soci::into(day), soci::into(rate), soci::use(workspace_id));
    st.execute();
    while (st.fetch()) r.workspace.push_back({day, rate});
  }
  std::string project_id, tag_id;
  {
    soci::statement st = (s.prepare << "SELECT r.project_id, r.effective_from, r.rate FROM project_rates r "
                                       "JOIN projects p ON p.id = r.project_id WHERE p.workspace_id = :w "
                                       "ORDER BY r.project_id, r.effective_from",
                          soci::into(project_id), soci::into(day), soci::into(rate), soci::use(workspace_id));
    st.execute();
    while (st.fetch()) r.project[project_id].push_back({day, rate});
  }
  {
    soci::statement st =
        (s.prepare << "SELECT r.project_id, r.tag_id, r.effective_from, r.rate FROM project_tag_rates r "
                      "JOIN projects p ON p.id = r.project_id WHERE p.workspace_id = :w "
                      "ORDER BY r.project_id, r.tag_id, r.effective_from",
         soci::into(project_id), soci::into(tag_id), soci::into(day), soci::into(rate),
         soci::use(workspace_id));
    st.execute();
    while (st.fetch()) {
      r.tag[project_id][tag_id].push_back({day, rate});
      r.rated_tags.insert(tag_id);
    }
  }
  for (const auto& x : r.workspace) r.first_days.insert(x.first_day);
  for (const auto& [_, h] : r.project)
    for (const auto& x : h) r.first_days.insert(x.first_day);
  for (const auto& [_, tags] : r.tag)
    for (const auto& [__, h] : tags)
      for (const auto& x : h) r.first_days.insert(x.first_day);
  return r;
}

// Sum of rate × seconds, kept as whole minor units plus a remainder in minor-unit-seconds so
// that the total is rounded exactly once. 128 bits: a rate times the seconds of overlapping
// entries can pass 64 bits, and a team's figures must not wrap around.
struct Accumulator {
  __extension__ typedef __int128 Wide;
  Wide minor = 0, remainder = 0;  // remainder < 3600
  void add(long long rate, long long seconds) {
    Wide product = static_cast<Wide>(rate) * seconds;
    minor += product / 3600;
    remainder += product % 3600;
    minor += remainder / 3600;
    remainder %= 3600;
  }
  // Past the range of a JSON integer the figure is capped rather than wrapped.
  long long rounded() const {
    Wide total = minor + (remainder * 2 >= 3600 ? 1 : 0);
    constexpr Wide top = std::numeric_limits<long long>::max(),
                   bottom = std::numeric_limits<long long>::min();
    return static_cast<long long>(std::clamp(total, bottom, top));
  }
};

// A stretch of time in which no rate of a project (or of the workspace, for entries without a
// project) changes: [start, end) in instants, paid at the rates in effect on `day`.
struct Period {
  Millis start = 0, end = 0;
  std::string day;
};

// The periods cut by the given first days, in the caller's zone. Before the earliest of them no
// rate is in effect, so that time is left out.
std::vector<Period> periods_of(const std::set<std::string>& days, const LocalTime& local) {
  std::vector<Period> out;
  for (const auto& day : days) {
    Millis start = local.start_of(*parse_day_key(day));
    if (!out.empty()) out.back().end = start;
    out.push_back({start, std::numeric_limits<Millis>::max(), day});
  }
  return out;
}

std::size_t period_index(const std::vector<Period>& periods, Millis instant) {
  auto after = std::upper_bound(periods.begin(), periods.end(), instant,
                                [](Millis t, const Period& p) { return t < p.start; });
  return static_cast<std::size_t>(after - periods.begin()) - 1;  // callers pass instants inside
}

std::string placeholders(const char* prefix, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += (i ? ", :" : ":") + std::string(prefix) + std::to_string(i);
  return out;
}

// Filters shared by every query over the entries of the scope.
std::string entry_filter(const EntryScope& scope) {
  std::string sql = "e.workspace_id = :w AND e.billable = 1 AND e.end_ms IS NOT NULL";
  if (scope.user_id) sql += " AND e.user_id = :u";
  return sql;
}

// The seconds each entry earns for, as an SQL expression over `e` with its own bound values
// (project ids of rounding overrides), named rp0, rp1, …
struct EntrySeconds {
  std::string sql = "((e.end_ms - e.start_ms) / 1000)";
  std::deque<std::string> values;
  void bind(soci::statement& st) const {
    for (std::size_t i = 0; i < values.size(); ++i)
      st.exchange(soci::use(values[i], "rp" + std::to_string(i)));
  }
};

EntrySeconds entry_seconds(soci::session& s, const EntryScope& scope) {
  EntrySeconds out;
  if (!scope.rounded) return out;
  auto rounding = tracking::Rounding::of_workspace(s, scope.workspace_id);
  out.sql = rounding.sql([&](const std::string& v) {
    out.values.push_back(v);
    return ":rp" + std::to_string(out.values.size() - 1);
  });
  return out;
}

// Billable time of one project (or of entries without a project) in [start, end).
struct Range {
  const std::string* project_id;  // null: entries without a project
  Millis start, end;
  long long seconds = 0;
};

// Seconds of the entries of each range, in one statement per batch: for every range the database
// sums an index range (workspace, project, billable, start), never touching other rows.
void sum_ranges(soci::session& s, const EntryScope& scope, const EntrySeconds& seconds_of,
                std::vector<Range>& ranges, bool with_project) {
  constexpr std::size_t kBatch = 500;  // keeps each statement far below parameter limits
  for (std::size_t first = 0; first < ranges.size(); first += kBatch) {
    std::size_t n = std::min(kBatch, ranges.size() - first);
    std::string values;
    for (std::size_t i = 0; i < n; ++i) {
      auto k = std::to_string(i);
      values += std::string(i ? ", " : "") + "(CAST(:n" + k + " AS INTEGER), " +
                (with_project ? ":p" + k : std::string("''")) + ", CAST(:lo" + k + " AS BIGINT), CAST(:hi" +
                k + " AS BIGINT))";
    }
    std::string sql = "WITH ranges (n, p, lo, hi) AS (VALUES " + values + ") SELECT r.n, (SELECT CAST(SUM(" +
                      seconds_of.sql +
                      ") AS BIGINT) "
                      "FROM time_entries e WHERE " +
                      entry_filter(scope) +
                      (with_project ? " AND e.project_id = r.p" : " AND e.project_id IS NULL") +
                      " AND e.start_ms >= r.lo AND e.start_ms < r.hi) FROM ranges r";
    std::vector<int> numbers(n);
    int number = 0;
    long long seconds = 0;
    soci::indicator seconds_ind = soci::i_null;
    soci::statement st(s);
    st.exchange(soci::into(number));
    st.exchange(soci::into(seconds, seconds_ind));
    for (std::size_t i = 0; i < n; ++i) {
      auto& r = ranges[first + i];
      auto k = std::to_string(i);
      numbers[i] = static_cast<int>(i);
      st.exchange(soci::use(numbers[i], "n" + k));
      if (with_project) st.exchange(soci::use(*r.project_id, "p" + k));
      st.exchange(soci::use(r.start, "lo" + k));
      st.exchange(soci::use(r.end, "hi" + k));
    }
    st.exchange(soci::use(scope.workspace_id, "w"));
    if (scope.user_id) st.exchange(soci::use(*scope.user_id, "u"));
    seconds_of.bind(st);
    st.alloc();
    st.prepare(sql);
    st.define_and_bind();
    st.execute();
    while (st.fetch())
      if (seconds_ind == soci::i_ok && number >= 0 && static_cast<std::size_t>(number) < n)
        ranges[first + static_cast<std::size_t>(number)].seconds = seconds;
  }
}

}  // namespace

std::map<std::string, Amounts> earnings(soci::session& s, const EntryScope& scope, GroupBy group_by) {
  Rates rates = load_rates(s, scope.workspace_id);
  if (rates.first_days.empty()) return {};
  LocalTime local(scope.time_zone);
  const Millis from = scope.from.value_or(std::numeric_limits<Millis>::min());
  const Millis to = scope.to.value_or(std::numeric_limits<Millis>::max());

  // Each project's periods are cut by the first days of its own rates, its tags' rates and the
  // workspace's; entries without a project only by the workspace's.
  std::set<std::string> workspace_days;
  for (const auto& r : rates.workspace) workspace_days.insert(r.first_day);
  std::map<std::string, std::vector<Period>> project_periods;
  for (const auto& [project_id, _] : rates.project_currency) {
    auto days = workspace_days;
    if (auto h = rates.project.find(project_id); h != rates.project.end())
      for (const auto& r : h->second) days.insert(r.first_day);
    if (auto tags = rates.tag.find(project_id); tags != rates.tag.end())
      for (const auto& [__, h] : tags->second)
        for (const auto& r : h) days.insert(r.first_day);
    project_periods[project_id] = periods_of(days, local);
  }
  auto workspace_periods = periods_of(workspace_days, local);

  // Ranges of (project, period) clipped to the scope's time span; their index in `ranges` is
  // found again through `range_of`.
  std::vector<Range> ranges, unassigned;
  std::map<std::pair<std::string, std::size_t>, std::size_t> range_of;
  for (const auto& [project_id, periods] : project_periods)
    for (std::size_t k = 0; k < periods.size(); ++k) {
      Millis a = std::max(periods[k].start, from), b = std::min(periods[k].end, to);
      if (a >= b) continue;
      range_of[{project_id, k}] = ranges.size();
      ranges.push_back({&project_id, a, b});
    }
  for (const auto& period : workspace_periods) {
    Millis a = std::max(period.start, from), b = std::min(period.end, to);
    if (a < b) unassigned.push_back({nullptr, a, b});
  }
  auto seconds_of = entry_seconds(s, scope);
  sum_ranges(s, scope, seconds_of, ranges, true);
  sum_ranges(s, scope, seconds_of, unassigned, false);

  std::map<std::string, std::map<std::string, Accumulator>> groups;
  auto key_of = [&](const std::string& project_id) { return group_by == GroupBy::project ? project_id : ""; };

  // Entries carrying a tag that has a rate in their project: the highest such rate in effect
  // pays them, and their seconds leave the project's range.
  if (!rates.rated_tags.empty()) {
    // Only entries of projects with tag rates, from the first day of their project's earliest
    // tag rate on: earlier ones cannot earn a tag rate.
    std::vector<std::string> tag_projects, rated_tags(rates.rated_tags.begin(), rates.rated_tags.end());
    std::vector<Millis> tag_starts;
    std::string projects_values;
    for (const auto& [project_id, tags] : rates.tag) {
      std::string earliest = tags.begin()->second.front().first_day;
      for (const auto& [__, h] : tags) earliest = std::min(earliest, h.front().first_day);
      auto k = std::to_string(tag_projects.size());
      projects_values +=
          std::string(tag_projects.empty() ? "" : ", ") + "(:tp" + k + ", CAST(:tl" + k + " AS BIGINT))";
      tag_projects.push_back(project_id);
      tag_starts.push_back(std::max(local.start_of(*parse_day_key(earliest)), from));
    }
    std::string sql =
        "WITH tag_projects (p, lo) AS (VALUES " + projects_values +
        ") SELECT t.time_entry_id, t.tag_id, e.project_id, e.start_ms, " + seconds_of.sql +
        " "
        "FROM tag_projects tp JOIN time_entries e ON e.project_id = tp.p AND e.start_ms >= tp.lo "
        "JOIN time_entry_tags t ON t.time_entry_id = e.id WHERE " +
        entry_filter(scope) + " AND t.tag_id IN (" + placeholders("rt", rated_tags.size()) +
        ") AND e.start_ms < :to ORDER BY t.time_entry_id";
    std::string entry_id, tag_id, project_id;
    long long start = 0, seconds = 0;
    soci::statement st(s);
    st.exchange(soci::into(entry_id));
    st.exchange(soci::into(tag_id));
    st.exchange(soci::into(project_id));
    st.exchange(soci::into(start));
    st.exchange(soci::into(seconds));
    st.exchange(soci::use(scope.workspace_id, "w"));
    if (scope.user_id) st.exchange(soci::use(*scope.user_id, "u"));
    for (std::size_t i = 0; i < rated_tags.size(); ++i)
      st.exchange(soci::use(rated_tags[i], "rt" + std::to_string(i)));
    for (std::size_t i = 0; i < tag_projects.size(); ++i) {
      st.exchange(soci::use(tag_projects[i], "tp" + std::to_string(i)));
      st.exchange(soci::use(tag_starts[i], "tl" + std::to_string(i)));
    }
    st.exchange(soci::use(to, "to"));
    seconds_of.bind(st);
    st.alloc();
    st.prepare(sql);
    st.define_and_bind();
    st.execute();

    // Rows of one entry arrive together; `best` is the highest rate in effect among its tags so far.
    std::string current;
    std::string current_project;
    long long current_seconds = 0;
    std::size_t current_period = 0;
    std::optional<long long> best;
    auto settle = [&] {
      if (!best || current_seconds <= 0) return;
      auto range = range_of.find({current_project, current_period});
      if (range == range_of.end()) return;
      ranges[range->second].seconds -= current_seconds;
      groups[key_of(current_project)][rates.project_currency[current_project]].add(*best, current_seconds);
    };
    while (st.fetch()) {
      if (entry_id != current) {
        settle();
        current = entry_id;
        current_project = project_id;
        current_seconds = seconds;
        best.reset();
        const auto& periods = project_periods[project_id];
        if (periods.empty() || start < periods.front().start) {
          current_seconds = 0;  // before any rate: earns nothing either way
          continue;
        }
        current_period = period_index(periods, start);
      }
      if (current_seconds <= 0) continue;
      const auto& tags = rates.tag[current_project];
      auto history = tags.find(tag_id);
      if (history == tags.end()) continue;
      const auto& day = project_periods[current_project][current_period].day;
      if (auto r = in_effect(history->second, day); r && (!best || *r > *best)) best = r;
    }
    settle();
  }

  for (const auto& range : ranges) {
    if (range.seconds <= 0) continue;
    const auto& periods = project_periods[*range.project_id];
    const auto& day = periods[period_index(periods, range.start)].day;
    std::optional<long long> rate;
    if (auto h = rates.project.find(*range.project_id); h != rates.project.end())
      rate = in_effect(h->second, day);
    if (rate) {
      groups[key_of(*range.project_id)][rates.project_currency[*range.project_id]].add(*rate, range.seconds);
    } else if ((rate = in_effect(rates.workspace, day))) {
      groups[key_of(*range.project_id)][rates.workspace_currency].add(*rate, range.seconds);
    }
  }
  for (const auto& range : unassigned) {
    if (range.seconds <= 0) continue;
    const auto& day = workspace_periods[period_index(workspace_periods, range.start)].day;
    if (auto rate = in_effect(rates.workspace, day))
      groups[""][rates.workspace_currency].add(*rate, range.seconds);
  }

  std::map<std::string, Amounts> out;
  for (const auto& [key, currencies] : groups)
    for (const auto& [currency, sum] : currencies) out[key].push_back({currency, sum.rounded()});
  return out;
}

Amounts earnings_of(soci::session& s, const std::string& workspace_id, const std::vector<PaidEntry>& entries,
                    const std::string& time_zone) {
  Rates rates = load_rates(s, workspace_id);
  if (rates.first_days.empty()) return {};
  LocalTime local(time_zone);
  std::map<std::string, Accumulator> sums;
  for (const auto& e : entries) {
    if (!e.billable || e.seconds <= 0) continue;
    auto day = local.day_key(e.start);
    if (e.project_id) {
      auto currency = rates.project_currency.find(*e.project_id);
      if (currency == rates.project_currency.end()) continue;  // not a project of this workspace
      std::optional<long long> best;
      if (auto tags = rates.tag.find(*e.project_id); tags != rates.tag.end())
        for (const auto& tag_id : e.tag_ids)
          if (auto h = tags->second.find(tag_id); h != tags->second.end())
            if (auto r = in_effect(h->second, day); r && (!best || *r > *best)) best = r;
      if (!best)
        if (auto h = rates.project.find(*e.project_id); h != rates.project.end())
          best = in_effect(h->second, day);
      if (best) {
        sums[currency->second].add(*best, e.seconds);
        continue;
      }
    }
    if (auto r = in_effect(rates.workspace, day)) sums[rates.workspace_currency].add(*r, e.seconds);
  }
  Amounts out;
  for (const auto& [currency, sum] : sums) out.push_back({currency, sum.rounded()});
  return out;
}

}  // namespace chronavel::reports
