#include "reports/earnings.hpp"

#include <algorithm>
#include <set>

#include "core/local_time.hpp"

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
  s << "SELECT currency FROM workspaces WHERE id = :w", soci::into(r.workspace_currency), soci::use(workspace_id);
  {
    std::string id, currency;
    soci::statement st = (s.prepare << "SELECT id, currency FROM projects WHERE workspace_id = :w", soci::into(id),
                          soci::into(currency), soci::use(workspace_id));
    st.execute();
    while (st.fetch()) r.project_currency[id] = currency;
  }
  std::string day;
  long long rate = 0;
  {
    soci::statement st = (s.prepare << "SELECT effective_from, rate FROM workspace_rates WHERE workspace_id = :w "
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
    soci::statement st = (s.prepare << "SELECT r.project_id, r.tag_id, r.effective_from, r.rate FROM project_tag_rates r "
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
// that the total is rounded exactly once.
struct Accumulator {
  long long minor = 0, remainder = 0;  // remainder < 3600
  void add(long long rate, long long seconds) {
    long long product = rate * seconds;
    minor += product / 3600;
    remainder += product % 3600;
    minor += remainder / 3600;
    remainder %= 3600;
  }
  long long rounded() const { return minor + (remainder * 2 >= 3600 ? 1 : 0); }
};

std::vector<std::string> split_ids(const std::string& joined) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= joined.size()) {
    auto comma = joined.find(',', start);
    if (comma == std::string::npos) comma = joined.size();
    if (comma > start) out.push_back(joined.substr(start, comma - start));
    start = comma + 1;
  }
  return out;
}

}  // namespace

std::map<std::string, Amounts> earnings(soci::session& s, const EntryScope& scope, GroupBy group_by) {
  Rates rates = load_rates(s, scope.workspace_id);
  if (rates.first_days.empty()) return {};

  // The first days of all rates cut time into periods in which no level changes its rate.
  // Their starts, as instants in the caller's zone, let the database sum each period's seconds
  // without knowing about zones: an entry starting in period k (k ≥ 1) is paid what is in
  // effect on days[k - 1]; period 0 lies before any rate.
  std::vector<std::string> days(rates.first_days.begin(), rates.first_days.end());
  LocalTime local(scope.time_zone);
  std::vector<long long> starts;
  for (const auto& day : days) starts.push_back(local.start_of(*parse_day_key(day)));

  std::string period = "CASE";
  for (std::size_t i = days.size(); i >= 1; --i)
    period += " WHEN e.start_ms >= :b" + std::to_string(i) + " THEN " + std::to_string(i);
  period += " ELSE 0 END";

  // Only tags that have a rate in some project matter, and only on entries of such projects.
  // Entries with the same project, period and set of such tags earn at the same rate, so the
  // database returns one row per such group rather than one per entry.
  std::vector<std::string> tag_projects, rated_tags(rates.rated_tags.begin(), rates.rated_tags.end());
  for (const auto& [project_id, _] : rates.tag) tag_projects.push_back(project_id);
  std::string tag_set = "CAST(NULL AS TEXT)";
  if (!rated_tags.empty()) {
    auto placeholders = [](const char* prefix, std::size_t n) {
      std::string out;
      for (std::size_t i = 0; i < n; ++i) out += (i ? ", :" : ":") + std::string(prefix) + std::to_string(i);
      return out;
    };
    std::string concat = s.get_backend_name() == "postgresql" ? "string_agg" : "group_concat";
    tag_set = "CASE WHEN e.project_id IN (" + placeholders("tp", tag_projects.size()) + ") THEN (SELECT " + concat +
              "(t.tag_id, ',') FROM time_entry_tags t WHERE t.time_entry_id = e.id AND t.tag_id IN (" +
              placeholders("rt", rated_tags.size()) + ")) END";
  }

  std::string sql = "SELECT e.project_id AS project_id, " + period + " AS period, " + tag_set +
                    " AS tag_set, (e.end_ms - e.start_ms) / 1000 AS seconds FROM time_entries e "
                    "WHERE e.workspace_id = :w AND e.billable = 1 AND e.end_ms IS NOT NULL";
  if (scope.user_id) sql += " AND e.user_id = :u";
  if (scope.from) sql += " AND e.start_ms >= :from";
  if (scope.to) sql += " AND e.start_ms < :to";
  sql = "SELECT project_id, period, tag_set, CAST(SUM(seconds) AS BIGINT) FROM (" + sql +
        ") entries GROUP BY project_id, period, tag_set";

  std::string project_id, tags;
  soci::indicator project_ind = soci::i_null, tags_ind = soci::i_null;
  int k = 0;
  long long seconds = 0;
  long long from = scope.from.value_or(0), to = scope.to.value_or(0);
  soci::statement st(s);
  st.exchange(soci::into(project_id, project_ind));
  st.exchange(soci::into(k));
  st.exchange(soci::into(tags, tags_ind));
  st.exchange(soci::into(seconds));
  for (std::size_t i = 0; i < starts.size(); ++i) st.exchange(soci::use(starts[i], "b" + std::to_string(i + 1)));
  for (std::size_t i = 0; i < tag_projects.size(); ++i)
    st.exchange(soci::use(tag_projects[i], "tp" + std::to_string(i)));
  for (std::size_t i = 0; i < rated_tags.size(); ++i) st.exchange(soci::use(rated_tags[i], "rt" + std::to_string(i)));
  st.exchange(soci::use(scope.workspace_id, "w"));
  if (scope.user_id) st.exchange(soci::use(*scope.user_id, "u"));
  if (scope.from) st.exchange(soci::use(from, "from"));
  if (scope.to) st.exchange(soci::use(to, "to"));
  st.alloc();
  st.prepare(sql);
  st.define_and_bind();
  st.execute();

  std::map<std::string, std::map<std::string, Accumulator>> groups;
  while (st.fetch()) {
    if (k < 1 || seconds <= 0) continue;
    const std::string& day = days[static_cast<std::size_t>(k) - 1];
    std::optional<long long> rate;
    std::string currency;
    bool has_project = project_ind == soci::i_ok;
    if (has_project) {
      if (tags_ind == soci::i_ok) {
        auto project_tags = rates.tag.find(project_id);
        for (const auto& tag : split_ids(tags)) {
          if (project_tags == rates.tag.end()) break;
          auto history = project_tags->second.find(tag);
          if (history == project_tags->second.end()) continue;
          if (auto r = in_effect(history->second, day); r && (!rate || *r > *rate)) rate = r;
        }
      }
      if (!rate) {
        if (auto history = rates.project.find(project_id); history != rates.project.end())
          rate = in_effect(history->second, day);
      }
      if (rate) currency = rates.project_currency[project_id];
    }
    if (!rate) {
      rate = in_effect(rates.workspace, day);
      currency = rates.workspace_currency;
    }
    if (!rate) continue;
    std::string key = group_by == GroupBy::project && has_project ? project_id : std::string();
    groups[key][currency].add(*rate, seconds);
  }

  std::map<std::string, Amounts> out;
  for (const auto& [key, currencies] : groups)
    for (const auto& [currency, sum] : currencies) out[key].push_back({currency, sum.rounded()});
  return out;
}

}  // namespace chronavel::reports
