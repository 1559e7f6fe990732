#include "reports/detailed.hpp"

#include <algorithm>
#include <cstdint>
#include <map>
#include <string_view>
#include <unordered_map>

#include "db/query.hpp"
#include "integrations/store.hpp"
#include "reports/day_keys.hpp"
#include "tracking/day_totals.hpp"

namespace chronavel::reports {

using tracking::TimeEntry;

namespace {

// Rows carry only ids of projects and tags; names and colours come from the workspace's
// catalogue, read once. Each string column costs the database driver an allocation per row, and
// a year's report has tens of thousands of rows.
constexpr const char* kColumns =
    "SELECT e.id, e.user_id, e.description, e.start_ms, e.end_ms, e.billable, e.created_at, e.updated_at, "
    "e.project_id FROM time_entries e ";
constexpr const char* kTagColumns =
    "SELECT x.time_entry_id, t.id FROM time_entries e JOIN time_entry_tags x ON x.time_entry_id = e.id "
    "JOIN tags t ON t.id = x.tag_id";

struct Catalogue {
  std::unordered_map<std::string, tracking::ProjectRef> projects;
  std::unordered_map<std::string, tracking::TagRef> tags;
};

Catalogue read_catalogue(soci::session& s, const std::string& workspace_id) {
  Catalogue c;
  std::string id, name, color;
  soci::statement projects = (s.prepare << "SELECT id, name, color FROM projects WHERE workspace_id = :w",
                              soci::into(id), soci::into(name), soci::into(color), soci::use(workspace_id));
  projects.execute();
  while (projects.fetch()) c.projects.try_emplace(id, tracking::ProjectRef{id, name, color});
  soci::statement tags = (s.prepare << "SELECT id, name, color FROM tags WHERE workspace_id = :w",
                          soci::into(id), soci::into(name), soci::into(color), soci::use(workspace_id));
  tags.execute();
  while (tags.fetch()) c.tags.try_emplace(id, tracking::TagRef{id, name, color});
  return c;
}

// An entry refers only to its own workspace's projects and tags; one that does not is still
// named, by a lookup of its own.
const tracking::ProjectRef* project_named(soci::session& s, Catalogue& c, const std::string& id) {
  if (auto it = c.projects.find(id); it != c.projects.end()) return &it->second;
  std::string name, color;
  s << "SELECT name, color FROM projects WHERE id = :p", soci::into(name), soci::into(color), soci::use(id);
  if (!s.got_data()) return nullptr;
  return &c.projects.try_emplace(id, tracking::ProjectRef{id, name, color}).first->second;
}
const tracking::TagRef& tag_named(soci::session& s, Catalogue& c, const std::string& id) {
  if (auto it = c.tags.find(id); it != c.tags.end()) return it->second;
  std::string name, color;
  s << "SELECT name, color FROM tags WHERE id = :t", soci::into(name), soci::into(color), soci::use(id);
  return c.tags.try_emplace(id, tracking::TagRef{id, name, color}).first->second;
}

std::vector<TimeEntry> read_entries(soci::session& s, db::Query& q, Catalogue& catalogue,
                                    const std::string& workspace_id) {
  TimeEntry e;
  long long end = 0;
  int billable = 0;
  std::string project_id;
  soci::indicator end_ind = soci::i_null, project_ind = soci::i_null;
  soci::statement st(s);
  st.exchange(soci::into(e.id));
  st.exchange(soci::into(e.user_id));
  st.exchange(soci::into(e.description));
  st.exchange(soci::into(e.start_ms));
  st.exchange(soci::into(end, end_ind));
  st.exchange(soci::into(billable));
  st.exchange(soci::into(e.created_at));
  st.exchange(soci::into(e.updated_at));
  st.exchange(soci::into(project_id, project_ind));
  q.prepare(st);
  st.execute();
  std::vector<TimeEntry> out;
  std::vector<std::pair<std::size_t, std::string>> unknown;  // looked up once the statement is done
  while (st.fetch()) {
    // The bound strings are assigned afresh by the next fetch, so their contents can move out.
    TimeEntry row = std::move(e);
    row.workspace_id = workspace_id;  // every query filters by it
    row.end_ms = end_ind == soci::i_ok ? std::optional<Millis>(end) : std::nullopt;
    row.billable = billable != 0;
    if (project_ind == soci::i_ok) {
      if (auto it = catalogue.projects.find(project_id); it != catalogue.projects.end())
        row.project = it->second;
      else
        unknown.emplace_back(out.size(), project_id);
    }
    out.push_back(std::move(row));
  }
  for (const auto& [i, id] : unknown)
    if (const auto* project = project_named(s, catalogue, id)) out[i].project = *project;
  return out;
}

// Attaches the tags read by a query of (entry id, tag id) rows, in the query's order.
void read_tags(soci::session& s, db::Query& q, std::vector<TimeEntry>& entries, Catalogue& catalogue) {
  std::unordered_map<std::string_view, TimeEntry*> by_id;
  by_id.reserve(entries.size());
  for (auto& e : entries) by_id[e.id] = &e;
  std::string entry_id, tag_id;
  // A tag outside the catalogue holds its entry's later tags back, so their order stays the query's.
  std::vector<std::pair<TimeEntry*, std::string>> pending;
  soci::statement st(s);
  st.exchange(soci::into(entry_id));
  st.exchange(soci::into(tag_id));
  q.prepare(st);
  st.execute();
  while (st.fetch()) {
    auto entry = by_id.find(entry_id);
    if (entry == by_id.end()) continue;
    auto known = catalogue.tags.find(tag_id);
    if (known != catalogue.tags.end() && pending.empty())
      entry->second->tags.push_back(known->second);
    else
      pending.emplace_back(entry->second, tag_id);
  }
  for (const auto& [entry, id] : pending) entry->tags.push_back(tag_named(s, catalogue, id));
}

void sort_groups(std::vector<Group>& groups) {
  std::stable_sort(groups.begin(), groups.end(),
                   [](const Group& a, const Group& b) { return a.seconds > b.seconds; });
}

void sort_day_groups(std::vector<DayGroup>& groups) {
  std::stable_sort(groups.begin(), groups.end(), [](const DayGroup& a, const DayGroup& b) {
    if (a.date != b.date) return a.date < b.date;
    return a.group.seconds > b.group.seconds;
  });
}

// The group named by key, created in first-appearance order by `fresh` when new.
template <class Key>
struct Grouper {
  std::unordered_map<Key, std::size_t> index;
  std::vector<Group>* groups;
  template <class Fresh>
  std::size_t at(const Key& key, Fresh&& fresh) {
    auto [it, inserted] = index.try_emplace(key, groups->size());
    if (inserted) groups->push_back(fresh());
    return it->second;
  }
};

// Keys of a (day, group) pair: days are numbered in the order the sorted entries reach them.
std::uint64_t day_key(std::size_t day, std::size_t group) {
  return (static_cast<std::uint64_t>(day) << 32) | static_cast<std::uint64_t>(group);
}

// The entries of a workspace (optionally one member's) starting in [from, to), as `e`.
void range_filter(db::Query& q, const std::string& workspace_id, const std::optional<std::string>& user_id,
                  Millis from, Millis to) {
  q.append(" WHERE e.workspace_id = ").append(q.bind(workspace_id));
  if (user_id) q.append(" AND e.user_id = ").append(q.bind(*user_id));
  q.append(" AND e.start_ms >= ").append(q.bind(from)).append(" AND e.start_ms < ").append(q.bind(to));
}

}  // namespace

std::vector<TimeEntry> entries_starting_in(soci::session& s, const std::string& workspace_id,
                                           const std::optional<std::string>& user_id, Millis from,
                                           Millis to) {
  auto filter = [&](db::Query& q) { range_filter(q, workspace_id, user_id, from, to); };
  auto catalogue = read_catalogue(s, workspace_id);
  db::Query q(kColumns);
  filter(q);
  q.append(" ORDER BY e.start_ms, e.id");
  auto entries = read_entries(s, q, catalogue, workspace_id);
  if (entries.empty()) return entries;
  db::Query tags(kTagColumns);
  filter(tags);
  tags.append(" ORDER BY t.name, t.id");
  read_tags(s, tags, entries, catalogue);
  return entries;
}

void attach_links_starting_in(soci::session& s, std::vector<TimeEntry>& entries, const std::string& workspace_id,
                              const std::optional<std::string>& user_id, Millis from, Millis to) {
  if (entries.empty()) return;
  std::unordered_map<std::string_view, TimeEntry*> by_id;
  by_id.reserve(entries.size());
  for (auto& e : entries) by_id[e.id] = &e;
  db::Query q(integrations::link_query_start());
  q.append("JOIN time_entries e ON e.id = l.time_entry_id");
  range_filter(q, workspace_id, user_id, from, to);
  q.append(" ORDER BY l.instance_id");
  integrations::attach_links(s, q, [&](const std::string& id) {
    auto it = by_id.find(id);
    return it == by_id.end() ? nullptr : it->second;
  });
}

std::vector<TimeEntry> entries_with_ids(soci::session& s, const std::string& workspace_id,
                                        const std::vector<std::string>& ids) {
  std::vector<TimeEntry> out;
  auto catalogue = read_catalogue(s, workspace_id);
  constexpr std::size_t kChunk = 500;  // far below the parameter limits of both databases
  for (std::size_t first = 0; first < ids.size(); first += kChunk) {
    auto in_list = [&](db::Query& q) {
      q.append(" WHERE e.workspace_id = ").append(q.bind(workspace_id)).append(" AND e.id IN (");
      for (std::size_t i = first; i < std::min(ids.size(), first + kChunk); ++i)
        q.append(i > first ? ", " : "").append(q.bind(ids[i]));
      q.append(")");
    };
    db::Query q(kColumns);
    in_list(q);
    auto chunk = read_entries(s, q, catalogue, workspace_id);
    if (chunk.empty()) continue;
    db::Query tags(kTagColumns);
    in_list(tags);
    tags.append(" ORDER BY t.name, t.id");
    read_tags(s, tags, chunk, catalogue);
    for (auto& e : chunk) out.push_back(std::move(e));
  }
  std::sort(out.begin(), out.end(), [](const TimeEntry& a, const TimeEntry& b) {
    return a.start_ms != b.start_ms ? a.start_ms < b.start_ms : a.id < b.id;
  });
  return out;
}

long long counted_seconds(const TimeEntry& e, Millis now) {
  if (auto d = e.duration_seconds()) return *d;
  return now > e.start_ms ? (now - e.start_ms) / 1000 : 0;
}

long long days_in_range(Millis from, Millis to) {
  constexpr Millis kDay = 24LL * 3600 * 1000;
  if (to <= from) return 1;
  return std::max<long long>(1, (to - from + kDay - 1) / kDay);
}

Figures figures_of(const std::vector<TimeEntry>& entries, const LocalTime& local, Millis now) {
  Figures f;
  std::vector<Millis> starts;
  std::vector<std::pair<Millis, Millis>> spans;
  starts.reserve(entries.size());
  spans.reserve(entries.size());
  for (const auto& e : entries) {
    starts.push_back(e.start_ms);
    spans.emplace_back(e.start_ms, e.start_ms + counted_seconds(e, now) * 1000);
  }
  f.day_of = day_keys_of(starts, local);
  for (const auto& d : tracking::day_totals(spans, local)) f.by_day.emplace_back(d.date, d.seconds);

  // Groups are keyed by views of the entries' own ids (which outlive this function's maps), so
  // no key is built per entry.
  Grouper<std::string_view> projects{{}, &f.by_project}, tags{{}, &f.by_tag};
  std::vector<Group> day_projects, day_tags;
  Grouper<std::uint64_t> by_day_project{{}, &day_projects}, by_day_tag{{}, &day_tags};
  std::vector<std::string> day_project_dates, day_tag_dates;
  std::size_t day = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& e = entries[i];
    if (i > 0 && f.day_of[i] != f.day_of[i - 1]) ++day;
    long long seconds = counted_seconds(e, now);
    f.total += seconds;
    f.count += 1;
    if (e.billable) f.billable += seconds;
    auto project_group = [&] {
      return e.project ? Group{e.project->id, e.project->name, e.project->color, 0, 0} : Group{};
    };
    // No project id is empty, so the empty view stands for "no project".
    std::size_t p =
        projects.at(e.project ? std::string_view(e.project->id) : std::string_view(), project_group);
    f.by_project[p].seconds += seconds;
    f.by_project[p].count += 1;
    std::size_t before = day_projects.size();
    day_projects[by_day_project.at(day_key(day, p), project_group)].seconds += seconds;
    if (day_projects.size() > before) day_project_dates.push_back(f.day_of[i]);
    for (const auto& t : e.tags) {
      auto tag_group = [&] { return Group{t.id, t.name, t.color, 0, 0}; };
      std::size_t g = tags.at(t.id, tag_group);
      f.by_tag[g].seconds += seconds;
      f.by_tag[g].count += 1;
      before = day_tags.size();
      day_tags[by_day_tag.at(day_key(day, g), tag_group)].seconds += seconds;
      if (day_tags.size() > before) day_tag_dates.push_back(f.day_of[i]);
    }
  }
  sort_groups(f.by_project);
  sort_groups(f.by_tag);
  for (std::size_t i = 0; i < day_projects.size(); ++i)
    f.by_day_by_project.push_back({day_project_dates[i], day_projects[i]});
  for (std::size_t i = 0; i < day_tags.size(); ++i)
    f.by_day_by_tag.push_back({day_tag_dates[i], day_tags[i]});
  sort_day_groups(f.by_day_by_project);
  sort_day_groups(f.by_day_by_tag);
  return f;
}

}  // namespace chronavel::reports
