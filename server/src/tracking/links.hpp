#pragma once
// The links of time entries to issues and projects of trackers, as stored with the entries.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <soci/soci.h>
#include <boost/json.hpp>

#include "db/query.hpp"
#include "tracking/time_entry.hpp"

namespace chronavel::tracking {

// A link to a tracker issue or project as a client sends it (link route, import), checked.
struct LinkFields {
  std::string link_type = "issue";
  std::string external_issue_id, external_issue_key, external_issue_title, external_issue_url;
  std::optional<std::string> external_project_name;
  std::optional<long long> activity_id;
};

// Reads and checks the fields of a link; a fault is a 400 whose sentence begins with `prefix`.
LinkFields read_link_fields(const boost::json::object& o, const std::string& prefix = {});

// A link row to store. `push_claimed_at` is the claim of a push in flight (see push_entry_time).
struct NewLink {
  std::string id, time_entry_id, instance_id, integration_id;
  LinkFields fields;
  std::optional<long long> pushed_at, push_claimed_at;
};

// Stores links in a few multi-row statements.
void insert_links(soci::session& s, const std::vector<NewLink>& links);

// Fills the `links` of entries from the store.
void attach_links(soci::session& s, std::vector<TimeEntry>& entries);

// "SELECT <a link's columns> FROM time_entry_links l ": the start of a query that picks the links
// of many entries at once (joined to `e` with the caller's filter), for attach_links below.
const char* link_query_start();
// Fills links from such a query, in one pass instead of by lists of ids: each link goes to
// entry_of(its entry id), or nowhere when that answers null.
void attach_links(soci::session& s, db::Query& q,
                  const std::function<TimeEntry*(const std::string&)>& entry_of);

// Deletes the workspace's links to a tracker connection; an entry elsewhere that names the same
// id (an import's link to a connection it never had) is not this workspace's to change.
void delete_links_to(soci::session& s, const std::string& workspace_id, const std::string& instance_id);

// Where an entry's link to a connection points, and how far its push has come.
struct LinkState {
  std::string link_type, target;
  std::optional<long long> pushed_at, push_claimed_at;
};
std::optional<LinkState> link_state(soci::session& s, const std::string& entry_id,
                                    const std::string& instance_id);
void delete_link(soci::session& s, const std::string& entry_id, const std::string& instance_id);

// Claims the push of a link's time at `now`: answers false when it is pushed, or claimed since
// `abandoned` by a push still in flight.
bool claim_push(soci::session& s, const std::string& link_id, long long now, long long abandoned);
// Ends a claim: pushed (at `pushed_at`), or free for the next save to push. Matched by the
// claim itself, so a link re-pointed at another target meanwhile (which drops the claim) is not
// marked pushed.
void end_push_claim(soci::session& s, const std::string& entry_id, const std::string& instance_id,
                    long long claim, std::optional<long long> pushed_at);

}  // namespace chronavel::tracking
