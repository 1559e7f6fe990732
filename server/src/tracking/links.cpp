/*
 * Validates link fields sent by clients, writes link rows in batched multi-row inserts, reads them
 * back onto time entries as JSON objects, and tracks the claim-then-finish cycle of pushing a
 * link's time to its tracker. Both attach_links overloads read through read_links, whether the
 * entry ids are listed in chunks or the caller adds its own filter after kLinkColumns. A push is
 * taken with claim_push and closed with end_push_claim, which matches on the claim value that
 * claim_push wrote, so one push's result cannot land on a link that a later claim now holds.
 */
#include "tracking/links.hpp"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "core/errors.hpp"

namespace chronavel::tracking {

namespace json = boost::json;

namespace {

// An absent field is empty; any other value must be a string of at most `max` bytes.
std::string link_text(const json::object& o, const char* key, std::size_t max, const std::string& prefix) {
  // if_contains gives null for an absent key, so an absent field comes back as an empty string; a
  // JSON null is present but is not a string, so it is refused.
  const auto* v = o.if_contains(key);
  if (!v) return {};
  if (!v->is_string()) bad_request(prefix + key + " must be a string.");
  if (v->as_string().size() > max)
    bad_request(prefix + key + " must be at most " + std::to_string(max) + " characters.");
  return std::string(v->as_string());
}

}  // namespace

LinkFields read_link_fields(const json::object& o, const std::string& prefix) {
  LinkFields f;
  // linkType defaults to "issue" from LinkFields and is replaced only when the key is present; an
  // explicit null then fails as not a string.
  if (o.contains("linkType")) f.link_type = link_text(o, "linkType", 20, prefix);
  if (f.link_type != "issue" && f.link_type != "project")
    bad_request(prefix + "linkType must be \"issue\" or \"project\".");
  const auto* id = o.if_contains("externalIssueId");
  // Checked before link_text because link_text would turn an absent key into an empty string; a
  // present null is caught here, and an empty string by the check below.
  if (!id || id->is_null()) bad_request(prefix + "externalIssueId is required.");
  f.external_issue_id = link_text(o, "externalIssueId", 200, prefix);
  if (f.external_issue_id.empty()) bad_request(prefix + "externalIssueId must not be empty.");
  f.external_issue_key = link_text(o, "externalIssueKey", 200, prefix);
  f.external_issue_title = link_text(o, "externalIssueTitle", 2000, prefix);
  f.external_issue_url = link_text(o, "externalIssueUrl", 2000, prefix);
  // The address opens outside the program: web addresses only.
  const auto& url = f.external_issue_url;
  // rfind(prefix, 0) can only match at position 0, so this is a starts-with test; an empty URL
  // passes.
  if (!url.empty() && url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0)
    bad_request(prefix + "externalIssueUrl must be an http or https address.");
  // Null is accepted here and leaves the optional empty, unlike the other text fields, where null
  // is refused.
  if (const auto* p = o.if_contains("externalProjectName"); p && !p->is_null()) {
    if (!p->is_string()) bad_request(prefix + "externalProjectName must be a string or null.");
    f.external_project_name = link_text(o, "externalProjectName", 2000, prefix);
  }
  if (const auto* a = o.if_contains("activityId"); a && !a->is_null()) {
    // Only non-negative values held as int64 pass; a JSON double such as 3.0 is refused.
    if (!a->is_int64() || a->as_int64() < 0) bad_request(prefix + "activityId must be a whole number.");
    f.activity_id = a->as_int64();
  }
  return f;
}

void insert_links(soci::session& s, const std::vector<NewLink>& links) {
  // A few hundred values per statement, as for entries (named parameters are looked up one by one).
  constexpr size_t kRows = 25;
  // Each pass sends one statement of up to kRows rows with at most 13 placeholders each, so 25
  // rows bind at most 325 values; 60 links make statements of 25, 25 and 10 rows.
  for (size_t first = 0; first < links.size(); first += kRows) {
    db::Query q(
        "INSERT INTO time_entry_links (id, time_entry_id, instance_id, integration_id, link_type, "
        "external_issue_id, "
        "external_issue_key, external_issue_title, external_issue_url, external_project_name, activity_id, "
        "pushed_at, "
        "push_claimed_at) VALUES ");
    for (size_t i = first; i < std::min(links.size(), first + kRows); ++i) {
      const auto& l = links[i];
      const auto& f = l.fields;
      // An empty optional is written as the SQL literal NULL instead of being bound, so only
      // present values take a placeholder.
      auto optional = [&q](const auto& v) { return v ? q.bind(*v) : std::string("NULL"); };
      // The first row of each statement starts without a separating comma.
      if (i > first) q.append(", ");
      q.append("(").append(q.bind(l.id)).append(", ").append(q.bind(l.time_entry_id)).append(", ");
      q.append(q.bind(l.instance_id)).append(", ").append(q.bind(l.integration_id)).append(", ");
      q.append(q.bind(f.link_type)).append(", ").append(q.bind(f.external_issue_id)).append(", ");
      q.append(q.bind(f.external_issue_key)).append(", ").append(q.bind(f.external_issue_title)).append(", ");
      q.append(q.bind(f.external_issue_url))
          .append(", ")
          .append(optional(f.external_project_name))
          .append(", ");
      q.append(optional(f.activity_id)).append(", ").append(optional(l.pushed_at)).append(", ");
      q.append(optional(l.push_claimed_at)).append(")");
    }
    soci::statement st(s);
    q.prepare(st);
    // execute(true) runs the insert at once; there are no rows to fetch.
    st.execute(true);
  }
}

namespace {

constexpr const char* kLinkColumns =
    "SELECT l.time_entry_id, l.id, l.integration_id, l.instance_id, l.link_type, l.external_issue_id, "
    "l.external_issue_key, l.external_issue_title, l.external_issue_url, l.external_project_name, "
    "l.activity_id, "
    "l.pushed_at FROM time_entry_links l ";

// Runs `q` (kLinkColumns and the rest) and hands each link to its entry.
void read_links(soci::session& s, db::Query& q,
                const std::function<TimeEntry*(const std::string&)>& entry_of) {
  // One target per selected column; the three nullable columns carry indicators so that NULL is
  // told apart from 0 or an empty string.
  std::string entry_id, id, integration_id, instance_id, link_type, ext_id, ext_key, ext_title, ext_url,
      ext_project;
  long long activity = 0, pushed = 0;
  soci::indicator project_ind = soci::i_ok, activity_ind = soci::i_ok, pushed_ind = soci::i_ok;
  soci::statement st(s);
  st.exchange(soci::into(entry_id));
  st.exchange(soci::into(id));
  st.exchange(soci::into(integration_id));
  st.exchange(soci::into(instance_id));
  st.exchange(soci::into(link_type));
  st.exchange(soci::into(ext_id));
  st.exchange(soci::into(ext_key));
  st.exchange(soci::into(ext_title));
  st.exchange(soci::into(ext_url));
  st.exchange(soci::into(ext_project, project_ind));
  st.exchange(soci::into(activity, activity_ind));
  st.exchange(soci::into(pushed, pushed_ind));
  // The query's placeholders are bound after the into targets are registered on the same
  // statement.
  q.prepare(st);
  st.execute();
  while (st.fetch()) {
    auto* entry = entry_of(entry_id);
    // A row whose entry the lookup does not know is dropped.
    if (!entry) continue;
    // NULL columns become JSON null, and pushed_at, stored as a number, is sent as ISO 8601 text.
    entry->links.push_back(json::object{
        {"id", id},
        {"integrationId", integration_id},
        {"instanceId", instance_id},
        {"linkType", link_type},
        {"externalIssueId", ext_id},
        {"externalIssueKey", ext_key},
        {"externalIssueTitle", ext_title},
        {"externalIssueUrl", ext_url},
        {"externalProjectName",
         project_ind == soci::i_null ? json::value(nullptr) : json::value(ext_project)},
        {"activityId", activity_ind == soci::i_null ? json::value(nullptr) : json::value(activity)},
        {"pushedAt",
         pushed_ind == soci::i_null ? json::value(nullptr) : json::value(format_iso8601(pushed))}});
  }
}

}  // namespace

void attach_links(soci::session& s, std::vector<TimeEntry>& entries) {
  if (entries.empty()) return;
  // Maps every entry id to its entry so rows from any chunk find their target.
  std::map<std::string, TimeEntry*> by_id;
  for (auto& e : entries) by_id[e.id] = &e;
  // At most 500 ids per IN list bounds each statement's placeholders; 1200 entries take three
  // queries of 500, 500 and 200 ids.
  constexpr size_t kChunk = 500;
  for (size_t start = 0; start < entries.size(); start += kChunk) {
    db::Query q(std::string(kLinkColumns) + "WHERE l.time_entry_id IN (");
    for (size_t i = start; i < std::min(entries.size(), start + kChunk); ++i) {
      if (i > start) q.append(", ");
      q.append(q.bind(entries[i].id));
    }
    // Rows come ordered by instance_id, so each entry's links are appended in that order.
    q.append(") ORDER BY l.instance_id");
    // by_id[...] would insert a null for an unknown id, which read_links skips; every id in the IN
    // list comes from entries, so matches are found.
    read_links(s, q, [&](const std::string& entry_id) { return by_id[entry_id]; });
  }
}

// Callers append their own join and WHERE after this text, which ends in a space.
const char* link_query_start() {
  return kLinkColumns;
}

void attach_links(soci::session& s, db::Query& q,
                  const std::function<TimeEntry*(const std::string&)>& entry_of) {
  read_links(s, q, entry_of);
}

// The subquery restricts the delete to entries of the given workspace, so links naming the same
// instance_id on other workspaces' entries stay.
void delete_links_to(soci::session& s, const std::string& workspace_id, const std::string& instance_id) {
  s << "DELETE FROM time_entry_links WHERE instance_id = :id AND time_entry_id IN "
       "(SELECT id FROM time_entries WHERE workspace_id = :w)",
      soci::use(instance_id), soci::use(workspace_id);
}

std::optional<LinkState> link_state(soci::session& s, const std::string& entry_id,
                                    const std::string& instance_id) {
  LinkState out;
  long long pushed = 0, claimed = 0;
  soci::indicator pushed_ind = soci::i_null, claimed_ind = soci::i_null;
  s << "SELECT link_type, external_issue_id, pushed_at, push_claimed_at FROM time_entry_links "
       "WHERE time_entry_id = :e AND instance_id = :i",
      soci::into(out.link_type), soci::into(out.target), soci::into(pushed, pushed_ind),
      soci::into(claimed, claimed_ind), soci::use(entry_id), soci::use(instance_id);
  // got_data is false when no row matched: the entry has no link to that connection.
  if (!s.got_data()) return std::nullopt;
  if (pushed_ind == soci::i_ok) out.pushed_at = pushed;
  if (claimed_ind == soci::i_ok) out.push_claimed_at = claimed;
  return out;
}

void delete_link(soci::session& s, const std::string& entry_id, const std::string& instance_id) {
  s << "DELETE FROM time_entry_links WHERE time_entry_id = :e AND instance_id = :i", soci::use(entry_id),
      soci::use(instance_id);
}

// Test and write happen in one conditional UPDATE: one changed row means the claim is now this
// caller's; zero means the link is pushed, unknown, or held by a claim newer than `abandoned`.
// With abandoned = 400, a stored claim at 300 is taken over and one at 500 is not.
bool claim_push(soci::session& s, const std::string& link_id, long long now, long long abandoned) {
  soci::statement claim =
      (s.prepare << "UPDATE time_entry_links SET push_claimed_at = :now WHERE id = :id "
                    "AND pushed_at IS NULL AND (push_claimed_at IS NULL OR push_claimed_at < :old)",
       soci::use(now), soci::use(link_id), soci::use(abandoned));
  claim.execute(true);
  return claim.get_affected_rows() == 1;
}

void end_push_claim(soci::session& s, const std::string& entry_id, const std::string& instance_id,
                    long long claim, std::optional<long long> pushed_at) {
  // Both branches clear the claim and only the first records the push time; if the stored claim no
  // longer equals `claim`, neither changes anything.
  if (pushed_at)
    s << "UPDATE time_entry_links SET pushed_at = :t, push_claimed_at = NULL "
         "WHERE time_entry_id = :e AND instance_id = :i AND push_claimed_at = :c",
        soci::use(*pushed_at), soci::use(entry_id), soci::use(instance_id), soci::use(claim);
  else
    s << "UPDATE time_entry_links SET push_claimed_at = NULL "
         "WHERE time_entry_id = :e AND instance_id = :i AND push_claimed_at = :c",
        soci::use(entry_id), soci::use(instance_id), soci::use(claim);
}

}  // namespace chronavel::tracking
