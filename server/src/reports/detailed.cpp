/*
 * Reads a workspace's time entries for reports and turns them into summed figures. Project and tag
 * names come from a catalogue read once per call; ids the catalogue lacks are collected during a
 * fetch and looked up with their own queries only after it ends. Entries can be read whole for a
 * range, a page after a cursor position or a list of ids, all in (start, id) order.
 * compute_figures builds totals, day totals and groups by project, tag and day from slim rows;
 * figures_starting_in fills those rows from a column-only query, figures_of from full entries.
 * Client filters, per-client groups and filtered earnings narrow or regroup these results.
 */
#include "reports/detailed.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <map>
#include <string_view>
#include <unordered_map>

#include <sodium.h>

#include "core/errors.hpp"
#include "db/query.hpp"
#include "reports/day_keys.hpp"
#include "tracking/day_totals.hpp"
#include "tracking/entry_store.hpp"
#include "tracking/links.hpp"

namespace chronavel::reports {

using tracking::TimeEntry;

namespace {

// Rows carry only ids of projects and tags; names and colours come from the workspace's
// catalogue, read once. Each string column costs the database driver an allocation per row, and
// a year's report has tens of thousands of rows.
constexpr const char* kTagColumns =
    "SELECT x.time_entry_id, t.id FROM time_entries e JOIN time_entry_tags x ON x.time_entry_id = e.id "
    "JOIN tags t ON t.id = x.tag_id";

// Pointers and references into these maps are handed out; unordered_map nodes do not move when the
// maps grow, so they stay valid while later lookups add entries.
struct Catalogue {
  std::unordered_map<std::string, tracking::ProjectRef> projects;
  std::unordered_map<std::string, tracking::TagRef> tags;
};

// try_emplace keeps the first of any duplicate id.
Catalogue read_catalogue(soci::session& s, const std::string& workspace_id) {
  Catalogue c;
  for (auto& p : tracking::workspace_projects(s, workspace_id)) c.projects.try_emplace(p.id, std::move(p));
  for (auto& t : tracking::workspace_tags(s, workspace_id)) c.tags.try_emplace(t.id, std::move(t));
  return c;
}

// An entry refers only to its own workspace's projects and tags; one that does not is still
// named, by a lookup of its own.
const tracking::ProjectRef* project_named(soci::session& s, Catalogue& c, const std::string& id) {
  // The fallback query matches the id alone, with no workspace condition. With no row it returns
  // null and the entry gets no project; a found project is cached, so later entries with the same
  // id reuse it.
  if (auto it = c.projects.find(id); it != c.projects.end()) return &it->second;
  std::string name, color;
  s << "SELECT name, color FROM projects WHERE id = :p", soci::into(name), soci::into(color), soci::use(id);
  if (!s.got_data()) return nullptr;
  return &c.projects.try_emplace(id, tracking::ProjectRef{id, name, color}).first->second;
}
// Unlike project_named, a tag with no row is still cached and returned, with empty name and
// colour, so every tag id yields a reference.
const tracking::TagRef& tag_named(soci::session& s, Catalogue& c, const std::string& id) {
  if (auto it = c.tags.find(id); it != c.tags.end()) return it->second;
  std::string name, color;
  s << "SELECT name, color FROM tags WHERE id = :t", soci::into(name), soci::into(color), soci::use(id);
  return c.tags.try_emplace(id, tracking::TagRef{id, name, color}).first->second;
}

std::vector<TimeEntry> read_entries(soci::session& s, db::Query& q, Catalogue& catalogue) {
  std::vector<std::optional<std::string>> project_ids;
  auto out = tracking::read_entry_rows(s, q, tracking::ProjectColumns::id_only, &project_ids);
  std::vector<std::pair<std::size_t, std::string>> unknown;  // looked up once the statement is done
  // project_ids[i] belongs to out[i]; the id is moved out because nothing reads it again.
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (!project_ids[i]) continue;
    if (auto it = catalogue.projects.find(*project_ids[i]); it != catalogue.projects.end())
      out[i].project = it->second;
    else
      unknown.emplace_back(i, std::move(*project_ids[i]));
  }
  // A null from project_named leaves out[i].project untouched.
  for (const auto& [i, id] : unknown)
    if (const auto* project = project_named(s, catalogue, id)) out[i].project = *project;
  return out;
}

// Attaches the tags read by a query of (entry id, tag id) rows, in the query's order.
void read_tags(soci::session& s, db::Query& q, std::vector<TimeEntry>& entries, Catalogue& catalogue) {
  // Keys are views into each entry's own id, so entries must not move or be resized while by_id is
  // in use; a duplicate id maps to the last such entry.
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
    // Rows of entries not in the list, such as later entries with the page's last start, are
    // skipped.
    if (entry == by_id.end()) continue;
    auto known = catalogue.tags.find(tag_id);
    // Once anything is pending, every later row waits too, whatever its entry, so each entry's
    // tags are appended in the query's name order even when some need a lookup.
    if (known != catalogue.tags.end() && pending.empty())
      entry->second->tags.push_back(known->second);
    else
      pending.emplace_back(entry->second, tag_id);
  }
  // As with unknown projects in read_entries, the lookups run only after the fetch loop has ended.
  for (const auto& [entry, id] : pending) entry->tags.push_back(tag_named(s, catalogue, id));
}

// Descending seconds; stable_sort keeps ties in creation order, which Grouper makes
// first-appearance order.
void sort_groups(std::vector<Group>& groups) {
  std::stable_sort(groups.begin(), groups.end(),
                   [](const Group& a, const Group& b) { return a.seconds > b.seconds; });
}

// Orders by the date key text, then larger groups first; equal pairs keep their insertion order.
void sort_day_groups(std::vector<DayGroup>& groups) {
  std::stable_sort(groups.begin(), groups.end(), [](const DayGroup& a, const DayGroup& b) {
    if (a.date != b.date) return a.date < b.date;
    return a.group.seconds > b.group.seconds;
  });
}

// The group named by key, created in first-appearance order by `fresh` when new.
template <class Key>
struct Grouper {
  // Key to position in *groups; positions stay valid because groups are only appended to while a
  // Grouper is in use.
  std::unordered_map<Key, std::size_t> index;
  // Not owned: the vector being built must outlive the Grouper.
  std::vector<Group>* groups;
  template <class Fresh>
  std::size_t at(const Key& key, Fresh&& fresh) {
    // The index is recorded before the push, so it equals the new group's position: with 3 groups,
    // a new key gets 3 and fresh() becomes groups[3]. fresh is called only for a new key.
    auto [it, inserted] = index.try_emplace(key, groups->size());
    if (inserted) groups->push_back(fresh());
    return it->second;
  }
};

// Keys of a (day, group) pair: days are numbered in the order the sorted entries reach them.
std::uint64_t day_key(std::size_t day, std::size_t group) {
  // Day in the upper 32 bits, group in the lower: day 2, group 5 gives 2·2^32 + 5. Keys stay
  // distinct only while group indexes are below 2^32.
  return (static_cast<std::uint64_t>(day) << 32) | static_cast<std::uint64_t>(group);
}

// The entries of a workspace (optionally one member's, of some clients' projects) starting in
// [from, to), as `e`.
void range_filter(db::Query& q, const std::string& workspace_id, const std::optional<std::string>& user_id,
                  Millis from, Millis to, const ClientFilter& clients = {}) {
  q.append(" WHERE e.workspace_id = ").append(q.bind(workspace_id));
  if (user_id) q.append(" AND e.user_id = ").append(q.bind(*user_id));
  // Half-open range: an entry starting exactly at `to` belongs to the next range.
  q.append(" AND e.start_ms >= ").append(q.bind(from)).append(" AND e.start_ms < ").append(q.bind(to));
  // An empty list adds no condition. A non-empty one also drops entries without a project, since a
  // null project_id matches no IN list.
  if (!clients.client_ids.empty()) {
    q.append(" AND e.project_id IN (SELECT cp.id FROM projects cp WHERE cp.client_id IN (");
    // Commas go only between items, giving "a, b, c".
    for (std::size_t i = 0; i < clients.client_ids.size(); ++i)
      q.append(i ? ", " : "").append(q.bind(clients.client_ids[i]));
    q.append("))");
  }
}

// Narrows a range filter to the entries after a position in the report's order.
void after_filter(db::Query& q, const EntryPosition& after) {
  // The start is bound once and used twice. (start, id) comes after (s, i) when start > s, or
  // start = s and id > i, matching ORDER BY e.start_ms, e.id; the default position (-1, "") passes
  // every entry with start_ms of 0 or more.
  auto start = q.bind(after.start_ms);
  q.append(" AND (e.start_ms > ").append(start).append(" OR (e.start_ms = ").append(start);
  q.append(" AND e.id > ").append(q.bind(after.id)).append("))");
}

// What the figures need of an entry, and of each of its tags, in the report's order.
struct FigureEntry {
  Millis start = 0;
  // seconds is what the figures count, rounded when a rule applies; tracked stays the unrounded
  // time.
  long long seconds = 0, tracked = 0;
  bool billable = false;
  // Points into a catalogue or a TimeEntry that must outlive compute_figures; null means no
  // project.
  const tracking::ProjectRef* project = nullptr;
};
struct FigureTag {
  // One row per (entry, tag) pair with its entry's start and seconds, so an entry with three tags
  // adds its time to three tag groups.
  Millis start = 0;
  long long seconds = 0;
  // Must be set before compute_figures, which dereferences it unchecked.
  const tracking::TagRef* tag = nullptr;
};

// With no end the entry counts up to now; a stop at or before the start counts 0. Integer division
// drops partial seconds: 1500 ms gives 1.
long long counted(Millis start, std::optional<Millis> end, Millis now) {
  Millis stop = end.value_or(now);
  return stop > start ? (stop - start) / 1000 : 0;
}

// Every figure in one pass over each list. Groups are keyed by views of ids that outlive the
// maps here, so no key is built per entry.
Figures compute_figures(const std::vector<FigureEntry>& entries, const std::vector<FigureTag>& tags,
                        const LocalTime& local) {
  // Both lists must be sorted by start: day_keys_of reuses a day's key across consecutive
  // instants, and the day counters below advance only when the key changes.
  Figures f;
  std::vector<Millis> starts;
  std::vector<std::pair<Millis, Millis>> spans, billable_spans;
  starts.reserve(entries.size());
  spans.reserve(entries.size());
  for (const auto& e : entries) {
    starts.push_back(e.start);
    // Spans use the counted, possibly rounded, seconds, so day totals agree with the other sums.
    spans.emplace_back(e.start, e.start + e.seconds * 1000);
    if (e.billable) billable_spans.emplace_back(e.start, e.start + e.seconds * 1000);
  }
  f.day_of = day_keys_of(starts, local);
  for (const auto& d : tracking::day_totals(spans, local)) f.by_day.emplace_back(d.date, d.seconds);
  for (const auto& d : tracking::day_totals(billable_spans, local))
    f.billable_by_day.emplace_back(d.date, d.seconds);

  // Whole-range groups fill f.by_project and f.by_tag; per-day groups are built in day_projects
  // and day_tags, with dates kept in parallel vectors.
  Grouper<std::string_view> projects{{}, &f.by_project}, tag_groups{{}, &f.by_tag};
  std::vector<Group> day_projects, day_tags;
  Grouper<std::uint64_t> by_day_project{{}, &day_projects}, by_day_tag{{}, &day_tags};
  std::vector<std::string> day_project_dates, day_tag_dates;
  std::size_t day = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& e = entries[i];
    // day numbers distinct days in order reached: keys A, A, B give 0, 0, 1.
    if (i > 0 && f.day_of[i] != f.day_of[i - 1]) ++day;
    f.total += e.seconds;
    f.tracked += e.tracked;
    f.count += 1;
    if (e.billable) f.billable += e.seconds;
    // Called only for a new group; an entry without a project yields a default Group with no id.
    auto project_group = [&] {
      return e.project ? Group{e.project->id, e.project->name, e.project->color, 0, 0} : Group{};
    };
    // No project id is empty, so the empty view stands for "no project".
    std::size_t p =
        projects.at(e.project ? std::string_view(e.project->id) : std::string_view(), project_group);
    // The same index p is the group half of the day key, so each project gets one day group per
    // day.
    f.by_project[p].seconds += e.seconds;
    f.by_project[p].count += 1;
    // A growth of day_projects means a new (day, project) pair, so its date is pushed at the same
    // position, keeping day_project_dates parallel.
    std::size_t before = day_projects.size();
    day_projects[by_day_project.at(day_key(day, p), project_group)].seconds += e.seconds;
    if (day_projects.size() > before) day_project_dates.push_back(f.day_of[i]);
  }
  // Tag rows are a separate list, so they get their own day keys and day counter.
  std::vector<Millis> tag_starts;
  tag_starts.reserve(tags.size());
  for (const auto& t : tags) tag_starts.push_back(t.start);
  auto tag_days = day_keys_of(tag_starts, local);
  day = 0;
  for (std::size_t i = 0; i < tags.size(); ++i) {
    const auto& t = *tags[i].tag;
    if (i > 0 && tag_days[i] != tag_days[i - 1]) ++day;
    auto tag_group = [&] { return Group{t.id, t.name, t.color, 0, 0}; };
    // Keyed by a view of t.id, which lives in the catalogue or the entry and outlives the Grouper.
    std::size_t g = tag_groups.at(t.id, tag_group);
    f.by_tag[g].seconds += tags[i].seconds;
    f.by_tag[g].count += 1;
    std::size_t before = day_tags.size();
    day_tags[by_day_tag.at(day_key(day, g), tag_group)].seconds += tags[i].seconds;
    if (day_tags.size() > before) day_tag_dates.push_back(tag_days[i]);
  }
  // Sorting waits until now: earlier, groups would move away from the positions stored in the
  // Groupers and day keys.
  sort_groups(f.by_project);
  sort_groups(f.by_tag);
  // Creation order already runs by day; the sort puts larger groups first within each day.
  for (std::size_t i = 0; i < day_projects.size(); ++i)
    f.by_day_by_project.push_back({day_project_dates[i], day_projects[i]});
  for (std::size_t i = 0; i < day_tags.size(); ++i)
    f.by_day_by_tag.push_back({day_tag_dates[i], day_tags[i]});
  sort_day_groups(f.by_day_by_project);
  sort_day_groups(f.by_day_by_tag);
  return f;
}

}  // namespace

std::vector<TimeEntry> entries_starting_in(soci::session& s, const std::string& workspace_id,
                                           const std::optional<std::string>& user_id, Millis from,
                                           Millis to) {
  // Entry and tag queries share one filter, so the tag query covers exactly the entries read.
  auto filter = [&](db::Query& q) { range_filter(q, workspace_id, user_id, from, to); };
  auto catalogue = read_catalogue(s, workspace_id);
  db::Query q(tracking::entry_select(tracking::ProjectColumns::id_only));
  filter(q);
  q.append(" ORDER BY e.start_ms, e.id");
  auto entries = read_entries(s, q, catalogue);
  // No entries, no tag query.
  if (entries.empty()) return entries;
  db::Query tags(kTagColumns);
  filter(tags);
  tags.append(" ORDER BY t.name, t.id");
  read_tags(s, tags, entries, catalogue);
  return entries;
}

std::string encode_cursor(const EntryPosition& p) {
  // "<start>.<id>": start 1700 with id "ab" gives "1700.ab" before encoding.
  std::string plain = std::to_string(p.start_ms) + "." + p.id;
  // libsodium's encoded length counts a terminating NUL, so the resize to strlen drops it.
  std::string out(sodium_base64_ENCODED_LEN(plain.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(plain.data()),
                    plain.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  out.resize(std::strlen(out.c_str()));
  return out;
}

EntryPosition decode_cursor(std::string_view cursor) {
  auto refuse = [] {
    bad_request("cursor is not valid: start again from the first page, without a cursor.");
  };
  // Decoded base64 is never longer than its text, so a buffer of cursor.size() bytes is enough.
  if (cursor.empty() || cursor.size() > 512) refuse();
  std::string plain(cursor.size(), '\0');
  std::size_t length = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(plain.data()), plain.size(), cursor.data(),
                        cursor.size(), nullptr, &length, nullptr,
                        sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0)
    refuse();
  plain.resize(length);
  auto dot = plain.find('.');
  // "1700.ab" splits at dot 4 into start "1700" and id "ab"; the start may be at most 20
  // characters.
  if (dot == std::string::npos || dot == 0 || dot > 20) refuse();
  EntryPosition p;
  auto [end, ec] = std::from_chars(plain.data(), plain.data() + dot, p.start_ms);
  // from_chars must consume the whole start: "17x.ab" stops at x and is refused. -1 is the lowest
  // start, the default "before every entry".
  if (ec != std::errc() || end != plain.data() + dot || p.start_ms < -1) refuse();
  p.id = plain.substr(dot + 1);
  // An empty id passes only with start -1, which is what encode_cursor makes of a default
  // position.
  if (p.id.empty() && p.start_ms != -1) refuse();
  return p;
}

std::vector<TimeEntry> entries_page_starting_in(soci::session& s, const std::string& workspace_id,
                                                const std::optional<std::string>& user_id, Millis from,
                                                Millis to, const EntryPosition& after, std::size_t limit,
                                                const ClientFilter& clients) {
  // A zero limit returns nothing without touching the database.
  if (limit == 0) return {};
  auto catalogue = read_catalogue(s, workspace_id);
  db::Query q(tracking::entry_select(tracking::ProjectColumns::id_only));
  range_filter(q, workspace_id, user_id, from, to, clients);
  after_filter(q, after);
  // The same order after_filter compares in, so a cursor made from a page's last entry continues
  // with no gap or repeat.
  q.append(" ORDER BY e.start_ms, e.id LIMIT ").append(std::to_string(limit));
  auto entries = read_entries(s, q, catalogue);
  if (entries.empty()) return entries;
  // Tags and links of exactly this page: after the position, up to the page's last start (rows
  // of later entries with that same start find no entry and are passed over).
  auto window = [&](db::Query& w) {
    range_filter(w, workspace_id, user_id, from, to, clients);
    after_filter(w, after);
    w.append(" AND e.start_ms <= ").append(w.bind(entries.back().start_ms));
  };
  db::Query tags(kTagColumns);
  window(tags);
  tags.append(" ORDER BY t.name, t.id");
  read_tags(s, tags, entries, catalogue);

  // Link rows of entries outside the page find no pointer and get null.
  std::unordered_map<std::string_view, TimeEntry*> by_id;
  by_id.reserve(entries.size());
  for (auto& e : entries) by_id[e.id] = &e;
  db::Query links(tracking::link_query_start());
  links.append("JOIN time_entries e ON e.id = l.time_entry_id");
  window(links);
  links.append(" ORDER BY l.instance_id");
  tracking::attach_links(s, links, [&](const std::string& id) {
    auto it = by_id.find(id);
    return it == by_id.end() ? nullptr : it->second;
  });
  return entries;
}

Figures figures_starting_in(soci::session& s, const std::string& workspace_id,
                            const std::optional<std::string>& user_id, Millis from, Millis to,
                            const LocalTime& local, Millis now, const ClientFilter& clients,
                            const tracking::Rounding* rounding) {
  auto catalogue = read_catalogue(s, workspace_id);
  std::vector<FigureEntry> entries;
  std::vector<FigureTag> tags;
  // List positions paired with ids the catalogue lacks, filled while fetching.
  std::vector<std::pair<std::size_t, std::string>> unknown_projects, unknown_tags;
  {
    // soci writes each row into these locals; every row is copied into a fresh FigureEntry before
    // the next fetch.
    FigureEntry row;
    long long end = 0;
    int billable = 0;
    std::string project_id;
    // The indicators tell a null end, a running entry, and a null project apart from real values.
    soci::indicator end_ind = soci::i_null, project_ind = soci::i_null;
    db::Query q("SELECT e.start_ms, e.end_ms, e.billable, e.project_id FROM time_entries e");
    range_filter(q, workspace_id, user_id, from, to, clients);
    q.append(" ORDER BY e.start_ms, e.id");
    soci::statement st(s);
    st.exchange(soci::into(row.start));
    st.exchange(soci::into(end, end_ind));
    st.exchange(soci::into(billable));
    st.exchange(soci::into(project_id, project_ind));
    q.prepare(st);
    st.execute();
    while (st.fetch()) {
      long long tracked =
          counted(row.start, end_ind == soci::i_ok ? std::optional<Millis>(end) : std::nullopt, now);
      long long seconds = tracked;
      // The project's rule applies, or the workspace's rule for an entry without a project.
      if (rounding)
        seconds = tracking::round_seconds(tracked, project_ind == soci::i_ok
                                                       ? rounding->rule_for(std::string_view(project_id))
                                                       : rounding->workspace_rule());
      FigureEntry e{row.start, seconds, tracked, billable != 0, nullptr};
      if (project_ind == soci::i_ok) {
        if (auto it = catalogue.projects.find(project_id); it != catalogue.projects.end())
          e.project = &it->second;
        else
          unknown_projects.emplace_back(entries.size(), project_id);
      }
      entries.push_back(e);
    }
  }
  // No entries, so no tag query; compute_figures runs on the empty lists.
  if (entries.empty()) return compute_figures(entries, tags, local);
  {
    Millis start = 0;
    long long end = 0;
    std::string tag_id, project_id;
    soci::indicator end_ind = soci::i_null, project_ind = soci::i_null;
    db::Query q(
        "SELECT e.start_ms, e.end_ms, x.tag_id, e.project_id FROM time_entries e JOIN time_entry_tags x ON "
        "x.time_entry_id = e.id JOIN tags t ON t.id = x.tag_id");
    range_filter(q, workspace_id, user_id, from, to, clients);
    // The tags of one entry in the order its record lists them.
    q.append(" ORDER BY e.start_ms, e.id, t.name, t.id");
    soci::statement st(s);
    st.exchange(soci::into(start));
    st.exchange(soci::into(end, end_ind));
    st.exchange(soci::into(tag_id));
    st.exchange(soci::into(project_id, project_ind));
    q.prepare(st);
    st.execute();
    while (st.fetch()) {
      // Each tag row recomputes its entry's seconds from the same columns and rule, so tag sums
      // match the entries' rounded seconds.
      long long seconds =
          counted(start, end_ind == soci::i_ok ? std::optional<Millis>(end) : std::nullopt, now);
      if (rounding)
        seconds = tracking::round_seconds(seconds, project_ind == soci::i_ok
                                                       ? rounding->rule_for(std::string_view(project_id))
                                                       : rounding->workspace_rule());
      FigureTag t{start, seconds, nullptr};
      if (auto it = catalogue.tags.find(tag_id); it != catalogue.tags.end())
        t.tag = &it->second;
      else
        unknown_tags.emplace_back(tags.size(), tag_id);
      tags.push_back(t);
    }
  }
  // Looked up once the statements are done; the catalogue's nodes stay where they are.
  for (const auto& [i, id] : unknown_projects) entries[i].project = project_named(s, catalogue, id);
  for (const auto& [i, id] : unknown_tags) tags[i].tag = &tag_named(s, catalogue, id);
  auto f = compute_figures(entries, tags, local);
  f.day_of.clear();
  // Releases the per-entry day keys, one string per entry over the whole range.
  f.day_of.shrink_to_fit();
  return f;
}

std::vector<TimeEntry> entries_with_ids(soci::session& s, const std::string& workspace_id,
                                        const std::vector<std::string>& ids) {
  std::vector<TimeEntry> out;
  auto catalogue = read_catalogue(s, workspace_id);
  constexpr std::size_t kChunk = 500;  // far below the parameter limits of both databases
  // Each chunk of up to 500 ids runs its own entry and tag queries; ids not found in the workspace
  // return no row.
  for (std::size_t first = 0; first < ids.size(); first += kChunk) {
    auto in_list = [&](db::Query& q) {
      q.append(" WHERE e.workspace_id = ").append(q.bind(workspace_id)).append(" AND e.id IN (");
      for (std::size_t i = first; i < std::min(ids.size(), first + kChunk); ++i)
        q.append(i > first ? ", " : "").append(q.bind(ids[i]));
      q.append(")");
    };
    db::Query q(tracking::entry_select(tracking::ProjectColumns::id_only));
    in_list(q);
    auto chunk = read_entries(s, q, catalogue);
    if (chunk.empty()) continue;
    db::Query tags(kTagColumns);
    in_list(tags);
    tags.append(" ORDER BY t.name, t.id");
    read_tags(s, tags, chunk, catalogue);
    for (auto& e : chunk) out.push_back(std::move(e));
  }
  // The entry query has no ORDER BY, so this sort restores (start, id) order.
  std::sort(out.begin(), out.end(), [](const TimeEntry& a, const TimeEntry& b) {
    return a.start_ms != b.start_ms ? a.start_ms < b.start_ms : a.id < b.id;
  });
  return out;
}

std::unordered_map<std::string, ProjectClient> project_clients(soci::session& s,
                                                               const std::string& workspace_id) {
  std::unordered_map<std::string, ProjectClient> out;
  std::string project;
  ProjectClient client;
  // The inner join drops projects without a client, so absence from the map means no client.
  soci::statement st =
      (s.prepare << "SELECT p.id, c.id, c.name FROM projects p JOIN clients c ON c.id = "
                    "p.client_id WHERE p.workspace_id = :w",
       soci::into(project), soci::into(client.id), soci::into(client.name), soci::use(workspace_id));
  st.execute();
  while (st.fetch()) out[project] = client;
  return out;
}

ClientFilter read_client_filter(soci::session& s, const std::string& workspace_id,
                                const std::optional<std::string>& text) {
  ClientFilter filter;
  if (!text) return filter;
  std::size_t start = 0;
  // start <= size reads the piece after the last comma: "a,b" reads "a" then "b". An empty text or
  // a trailing comma gives an empty piece, checked like any id.
  while (start <= text->size()) {
    auto comma = text->find(',', start);
    if (comma == std::string::npos) comma = text->size();
    std::string id = text->substr(start, comma - start);
    int known = 0;
    s << "SELECT COUNT(*) FROM clients WHERE id = :c AND workspace_id = :w", soci::into(known), soci::use(id),
        soci::use(workspace_id);
    if (known == 0) bad_request("clientId must name a client of this workspace.");
    // A repeated id is checked each time but kept once.
    if (std::find(filter.client_ids.begin(), filter.client_ids.end(), id) == filter.client_ids.end())
      filter.client_ids.push_back(std::move(id));
    start = comma + 1;
  }
  return filter;
}

bool passes(const ClientFilter& clients, const std::optional<std::string>& project_id,
            const std::unordered_map<std::string, ProjectClient>& client_of) {
  // Without a filter everything passes; with one, an entry without a project or whose project has
  // no client never does.
  if (clients.client_ids.empty()) return true;
  if (!project_id) return false;
  auto it = client_of.find(*project_id);
  return it != client_of.end() && std::find(clients.client_ids.begin(), clients.client_ids.end(),
                                            it->second.id) != clients.client_ids.end();
}

Amounts filtered_earnings(soci::session& s, const EntryScope& scope, const ClientFilter& clients,
                          const std::unordered_map<std::string, ProjectClient>& client_of) {
  // Ungrouped earnings sit under the empty key; a missing key gives no amounts.
  if (clients.client_ids.empty()) {
    auto money = earnings(s, scope, GroupBy::none);
    return money.count("") ? money.at("") : Amounts{};
  }
  std::map<std::string, long long> by_currency;
  for (const auto& [project, amounts] : earnings(s, scope, GroupBy::project)) {
    if (project.empty() || !passes(clients, project, client_of)) continue;
    // Amounts of passing projects add up per currency; std::map returns currencies in ascending
    // order.
    for (const auto& a : amounts) by_currency[a.currency] += a.total;
  }
  Amounts out;
  for (const auto& [currency, total] : by_currency) out.push_back({currency, total});
  return out;
}

std::vector<Group> by_client(const std::vector<Group>& by_project,
                             const std::unordered_map<std::string, ProjectClient>& clients) {
  std::vector<Group> out;
  Grouper<std::string> groups{{}, &out};
  for (const auto& p : by_project) {
    const ProjectClient* client = nullptr;
    // The no-project group and projects absent from `clients` join the no-client group.
    if (p.id)
      if (auto it = clients.find(*p.id); it != clients.end()) client = &it->second;
    // "" cannot be a client id: it stands for the group without a client.
    auto& g = out[groups.at(client ? client->id : std::string(), [&] {
      Group fresh;
      if (client) fresh.id = client->id, fresh.name = client->name;
      return fresh;
    })];
    g.seconds += p.seconds;
    g.count += p.count;
  }
  sort_groups(out);
  return out;
}

long long counted_seconds(const TimeEntry& e, Millis now, const tracking::Rounding* rounding) {
  // A running entry counts from its start to now, never below 0.
  long long tracked = e.duration_seconds().value_or(now > e.start_ms ? (now - e.start_ms) / 1000 : 0);
  if (!rounding) return tracked;
  return rounding->seconds(e.project ? std::optional<std::string>(e.project->id) : std::nullopt, tracked);
}

long long days_in_range(Millis from, Millis to) {
  constexpr Millis kDay = 24LL * 3600 * 1000;
  // An empty or reversed range counts as 1.
  if (to <= from) return 1;
  // Ceiling in fixed 24-hour days: 36 hours gives (36 + 23) / 24 = 2.
  return std::max<long long>(1, (to - from + kDay - 1) / kDay);
}

Figures figures_of(const std::vector<TimeEntry>& entries, const LocalTime& local, Millis now,
                   const tracking::Rounding* rounding) {
  std::vector<FigureEntry> rows;
  std::vector<FigureTag> tags;
  rows.reserve(entries.size());
  for (const auto& e : entries) {
    // seconds may be rounded; the second call, without rounding, gives tracked. Tag rows take
    // their entry's seconds and point into e.tags, which outlive compute_figures since it finishes
    // here.
    long long seconds = counted_seconds(e, now, rounding);
    rows.push_back(
        {e.start_ms, seconds, counted_seconds(e, now), e.billable, e.project ? &*e.project : nullptr});
    for (const auto& t : e.tags) tags.push_back({e.start_ms, seconds, &t});
  }
  return compute_figures(rows, tags, local);
}

}  // namespace chronavel::reports
