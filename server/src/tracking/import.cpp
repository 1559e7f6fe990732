// Bulk import of finished time entries (from other trackers' files or our own export): one
// transaction, every entry or none, the first refused entry named by its position.
#include "tracking/import.hpp"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <tuple>

#include <boost/json.hpp>

#include "access/workspace_access.hpp"
#include "account/rules.hpp"
#include "core/clock.hpp"
#include "core/crypto.hpp"
#include "core/errors.hpp"
#include "core/text.hpp"
#include "pipeline/pipeline.hpp"
#include "tracking/changes.hpp"
#include "tracking/entry_store.hpp"
#include "tracking/events.hpp"
#include "tracking/links.hpp"

namespace chronavel::tracking {

namespace json = boost::json;
using http::Response;

namespace {

// A file of 10 MB grows when sent as JSON; every other route keeps its own limit.
constexpr std::size_t kImportBodyLimit = 64 * 1024 * 1024;

struct ImportedEntry {
  std::string label;  // how refusals name it: "Row 14", or "Entry 3" without a row
  std::string description;
  bool billable = true;
  Millis start = 0, end = 0;
  std::optional<std::string> project_name;
  std::vector<std::string> tag_names;
  struct Link {
    std::string integration_id, instance_id;
    LinkFields fields;
  };
  std::vector<Link> links;
};

enum class Action { create, skip, match };

struct Mapping {
  Action action = Action::create;
  std::string matched_id;
};

using Mappings = std::map<std::string, Mapping>;

[[noreturn]] void refuse(const std::string& where, const std::string& why) {
  bad_request(where + ": " + why);
}

// Errors name the row of the person's file when the caller says which it was ("row"), so they
// can find it; without it, the position in the list.
std::string entry_label(size_t n, const json::object& o) {
  if (const auto* row = o.if_contains("row")) {
    if (row->is_int64() && row->as_int64() > 0) return "Row " + std::to_string(row->as_int64());
    if (row->is_uint64() && row->as_uint64() > 0) return "Row " + std::to_string(row->as_uint64());
  }
  return "Entry " + std::to_string(n);
}

std::string checked_name(const std::string& n, const json::value& v, const char* what) {
  if (!v.is_string()) refuse(n, std::string(what) + " must be text.");
  std::string name(v.as_string());
  if (account::trim(name).empty()) refuse(n, std::string(what) + " must not be empty.");
  if (account::utf8_length(name) > 200) refuse(n, std::string(what) + " must be at most 200 characters.");
  return name;
}

ImportedEntry read_entry(size_t position, const json::value& v) {
  if (!v.is_object()) refuse("Entry " + std::to_string(position), "each entry must be an object.");
  const auto& o = v.as_object();
  const std::string n = entry_label(position, o);
  ImportedEntry e;
  e.label = n;
  if (const auto* d = o.if_contains("description"); d && !d->is_null()) {
    if (!d->is_string()) refuse(n, "description must be text.");
    e.description = std::string(d->as_string());
    if (account::utf8_length(e.description) > 2000) refuse(n, "description must be at most 2000 characters.");
  }
  if (const auto* b = o.if_contains("billable"); b && !b->is_null()) {
    if (!b->is_bool()) refuse(n, "billable must be true or false.");
    e.billable = b->as_bool();
  }
  const auto* start = o.if_contains("startTime");
  if (!start || !start->is_string()) refuse(n, "startTime is required as an ISO 8601 date and time.");
  auto s = parse_iso8601(start->as_string());
  if (!s) refuse(n, "startTime is not an ISO 8601 date and time with a zone.");
  if (!instant_in_range(*s)) refuse(n, "startTime must lie between 1970-01-01 and 2200-01-01.");
  e.start = *s;
  const auto* end = o.if_contains("endTime");
  // An entry without an end would be a second running timer beside the user's own.
  if (!end || end->is_null() || (end->is_string() && end->as_string().empty()))
    bad_request(n + " has no end time; only finished entries can be imported.");
  if (!end->is_string()) refuse(n, "endTime must be an ISO 8601 date and time.");
  auto en = parse_iso8601(end->as_string());
  if (!en) refuse(n, "endTime is not an ISO 8601 date and time with a zone.");
  if (!instant_in_range(*en)) refuse(n, "endTime must lie between 1970-01-01 and 2200-01-01.");
  if (*en <= e.start) refuse(n, "the end must be after the start.");
  e.end = *en;
  if (const auto* p = o.if_contains("projectName"); p && !p->is_null())
    e.project_name = checked_name(n, *p, "projectName");
  if (const auto* tags = o.if_contains("tagNames"); tags && !tags->is_null()) {
    if (!tags->is_array()) refuse(n, "tagNames must be a list of names.");
    for (const auto& t : tags->as_array()) e.tag_names.push_back(checked_name(n, t, "each tag name"));
  }
  if (const auto* links = o.if_contains("links"); links && !links->is_null()) {
    if (!links->is_array()) refuse(n, "links must be a list.");
    std::string prefix = n + ": ";
    for (const auto& l : links->as_array()) {
      if (!l.is_object()) refuse(n, "each link must be an object.");
      const auto& lo = l.as_object();
      ImportedEntry::Link link;
      for (auto [key, into] :
           {std::pair{"integrationId", &link.integration_id}, {"instanceId", &link.instance_id}}) {
        const auto* v = lo.if_contains(key);
        if (!v || !v->is_string() || v->as_string().empty())
          refuse(n, std::string("each link needs ") + key + ".");
        if (v->as_string().size() > 200) refuse(n, std::string(key) + " must be at most 200 characters.");
        *into = std::string(v->as_string());
      }
      link.fields = read_link_fields(lo, prefix);
      for (const auto& other : e.links)
        if (other.instance_id == link.instance_id)
          refuse(n, "it has two links to the integration " + link.instance_id +
                        "; an entry has one link per integration.");
      e.links.push_back(std::move(link));
    }
  }
  return e;
}

Mappings read_mappings(const JsonBody& body, const char* key, const char* label) {
  Mappings out;
  const auto* v = body.object().if_contains(key);
  if (!v || v->is_null()) return out;
  if (!v->is_object()) bad_request(std::string(key) + " must be an object of names.");
  for (const auto& [name, m] : v->as_object()) {
    std::string where = std::string(label) + " mapping for \"" + std::string(name) + "\"";
    if (!m.is_object()) bad_request(where + " must be an object.");
    const auto* action = m.as_object().if_contains("action");
    if (!action || !action->is_string()) bad_request(where + " needs an action: create, skip or match.");
    Mapping mapping;
    if (*action == "create")
      mapping.action = Action::create;
    else if (*action == "skip")
      mapping.action = Action::skip;
    else if (*action == "match")
      mapping.action = Action::match;
    else
      bad_request(where + " needs an action: create, skip or match.");
    if (mapping.action == Action::match) {
      const auto* id = m.as_object().if_contains("matchedId");
      if (!id || !id->is_string() || id->as_string().empty()) bad_request(where + " needs matchedId.");
      mapping.matched_id = std::string(id->as_string());
    }
    out.emplace(std::string(name), std::move(mapping));
  }
  return out;
}

template <class Ref>
std::set<std::string> ids_of(const std::vector<Ref>& refs) {
  std::set<std::string> out;
  for (const auto& r : refs) out.insert(r.id);
  return out;
}

std::string lower(std::string text) {
  for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Resolves names to ids as the mappings say. A name the workspace already has (case and
// surrounding spaces aside) is that record rather than a second one of the same name; any other
// unmapped name is one to create.
class Resolver {
 public:
  Resolver(const Mappings& mappings, std::set<std::string> existing,
           std::map<std::string, std::string> by_name, const char* label)
      : mappings_(mappings), existing_(std::move(existing)), by_name_(std::move(by_name)), label_(label) {
    for (const auto& [name, m] : mappings_)
      if (m.action == Action::match && !existing_.count(m.matched_id))
        bad_request(std::string(label_) + " mapping for \"" + name + "\" names a " + lower(label_) +
                    " that is not in this workspace.");
  }

  // Whether resolving `name` would create a record.
  bool creates(const std::string& name) const {
    auto it = mappings_.find(name);
    bool wanted = it == mappings_.end() || it->second.action == Action::create;
    return wanted && !by_name_.count(text::name_key(name));
  }

  // The id of a name that is not created: the matched one, else the record of that name; none
  // when it is skipped.
  std::optional<std::string> matched(const std::string& name) const {
    auto it = mappings_.find(name);
    if (it != mappings_.end() && it->second.action == Action::skip) return std::nullopt;
    if (it != mappings_.end() && it->second.action == Action::match) return it->second.matched_id;
    auto key = text::name_key(name);
    if (auto known = by_name_.find(key); known != by_name_.end()) {
      used_.insert(key);
      return known->second;
    }
    return std::nullopt;
  }

  const std::map<std::string, std::string>& by_name() const { return by_name_; }
  // The keys of the records that names were matched onto by name.
  const std::set<std::string>& used() const { return used_; }

 private:
  const Mappings& mappings_;
  std::set<std::string> existing_;
  std::map<std::string, std::string> by_name_;
  mutable std::set<std::string> used_;
  const char* label_;
};

json::array names_json(const std::vector<std::string>& names) {
  json::array out;
  for (const auto& n : names) out.push_back(json::value(n));
  return out;
}

// Each import creates at most this many projects and as many tags: a file with more new names
// than that is almost surely not what its sender meant, and each name is a row written under
// the import's lock.
constexpr std::size_t kMaxNewNames = 1000;

// The names an import would create, in order of first appearance; names that differ only in
// case or surrounding spaces make one record, named as they first appear.
template <class Names>
std::vector<std::string> names_to_create(const Resolver& resolver, Names&& names_of) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  names_of([&](const std::string& name) {
    if (resolver.creates(name) && seen.insert(text::name_key(name)).second) out.push_back(name);
  });
  return out;
}

void cap_new_names(const std::vector<std::string>& names, const char* what) {
  if (names.size() > kMaxNewNames)
    bad_request("The import would create " + std::to_string(names.size()) + " new " + what +
                "; one import creates " + std::to_string(kMaxNewNames) + " at most. Map the " + what +
                " to existing ones, skip them or import in parts.");
}

// Whether every id a mapping matches is still in the workspace (they were checked before the
// write; one may have been deleted since).
template <class InWorkspace>
void require_matched(const Mappings& mappings, const char* label, InWorkspace&& in_workspace) {
  for (const auto& [name, m] : mappings) {
    if (m.action != Action::match) continue;
    if (!in_workspace(m.matched_id))
      bad_request(std::string(label) + " mapping for \"" + name + "\" names a " + lower(label) +
                  " that is not in this workspace.");
  }
}

// The workspace's records by name as they are now, under the workspace's lock. The records that
// names were matched onto must still carry those names (one renamed or deleted meanwhile is a
// conflict); a name that another writer has made meanwhile is that record rather than a second one.
std::map<std::string, std::string> current_names(soci::session& s, const NamedRecords::Ids& ids_by_name,
                                                 const Resolver& resolver, const std::string& workspace_id) {
  auto now = ids_by_name(s, workspace_id);
  for (const auto& key : resolver.used()) {
    auto it = now.find(key);
    if (it == now.end() || it->second != resolver.by_name().at(key))
      conflict("Projects or tags of this workspace changed while the import was prepared. Import again.");
  }
  return now;
}

// The id of a record named `name`: the one the workspace has by now, else a new one.
template <class Create>
std::string existing_or_new(const std::map<std::string, std::string>& now, const std::string& name,
                            std::vector<std::string>& created, Create&& create) {
  if (auto it = now.find(text::name_key(name)); it != now.end()) return it->second;
  created.push_back(name);
  return create(name);
}

// Everything that can be worked out without writing (reading the file, checking it, resolving
// names, folding descriptions, making ids) is done before the write transaction, so that on
// SQLite, where one writer excludes all others, the lock is held for the inserts alone.
Response handle_import(State& svc, Context& c) {
  std::vector<ImportedEntry> incoming;
  Mappings project_mappings, tag_mappings;
  {
    const auto& body = c.json();
    const auto* list = body.object().if_contains("entries");
    if (!list || !list->is_array()) bad_request("entries must be a list of time entries.");
    if (list->as_array().empty()) bad_request("There are no entries to import.");
    incoming.reserve(list->as_array().size());
    size_t n = 0;
    for (const auto& v : list->as_array()) incoming.push_back(read_entry(++n, v));
    project_mappings = read_mappings(body, "projectMappings", "Project");
    tag_mappings = read_mappings(body, "tagMappings", "Tag");
  }
  c.body.reset();  // the entries are read: the parsed file is not needed any more

  auto caller = c.caller();
  const auto& workspace_id = caller.access.workspace_id;
  auto [project_ids, tag_ids, project_names, tag_names, target_list] = svc.db.read([&](soci::session& s) {
    return std::tuple{ids_of(workspace_projects(s, workspace_id)), ids_of(workspace_tags(s, workspace_id)),
                      svc.names.project_ids(s, workspace_id), svc.names.tag_ids(s, workspace_id),
                      svc.link_targets ? svc.link_targets(s, workspace_id) : std::vector<LinkTarget>{}};
  });
  Resolver projects(project_mappings, std::move(project_ids), std::move(project_names), "Project");
  Resolver tags(tag_mappings, std::move(tag_ids), std::move(tag_names), "Tag");

  // Creating projects and tags needs the rights to create them; matching existing ones does not.
  if (!workspaces::can_edit_resources(caller.access.role)) {
    for (const auto& e : incoming) {
      if (e.project_name && projects.creates(*e.project_name))
        forbidden("Only owners and admins can create projects. Map the project \"" + *e.project_name +
                  "\" to an existing project or skip it.");
      for (const auto& t : e.tag_names)
        if (tags.creates(t))
          forbidden("Only owners and admins can create tags. Map the tag \"" + t +
                    "\" to an existing tag or skip it.");
    }
  }
  auto new_projects = names_to_create(projects, [&](auto&& visit) {
    for (const auto& e : incoming)
      if (e.project_name) visit(*e.project_name);
  });
  auto new_tags = names_to_create(tags, [&](auto&& visit) {
    for (const auto& e : incoming)
      for (const auto& t : e.tag_names) visit(t);
  });
  cap_new_names(new_projects, "projects");
  cap_new_names(new_tags, "tags");

  // Names still to be created get their ids in the write; each entry remembers which.
  std::vector<NewEntry> entries;
  std::vector<std::optional<std::string>> project_to_make(incoming.size());
  std::vector<std::vector<std::string>> tags_to_make(incoming.size());
  std::vector<size_t> matched_tags(incoming.size());
  entries.reserve(incoming.size());
  Millis now = now_ms();
  for (size_t k = 0; k < incoming.size(); ++k) {
    const auto& in = incoming[k];
    TimeEntry e;
    e.id = crypto::uuid_v4();
    e.workspace_id = workspace_id;
    e.user_id = caller.user.id;
    e.description = in.description;
    e.billable = in.billable;
    e.start_ms = in.start;
    e.end_ms = in.end;
    e.created_at = e.updated_at = now;
    if (in.project_name) {
      if (projects.creates(*in.project_name))
        project_to_make[k] = text::name_key(*in.project_name);
      else if (auto id = projects.matched(*in.project_name))
        e.project = ProjectRef{*id, *in.project_name, {}};
    }
    std::vector<std::string> ids;
    for (const auto& name : in.tag_names) {
      if (tags.creates(name)) {
        auto key = text::name_key(name);
        if (std::find(tags_to_make[k].begin(), tags_to_make[k].end(), key) == tags_to_make[k].end())
          tags_to_make[k].push_back(key);
      } else if (auto id = tags.matched(name); id && std::find(ids.begin(), ids.end(), *id) == ids.end()) {
        ids.push_back(*id);
      }
    }
    matched_tags[k] = ids.size();
    entries.push_back(prepare_new_entry(std::move(e), std::move(ids)));
  }

  // Links are kept whatever instance they name; only those to this workspace's enabled
  // connections that receive time are pushed, after the commit.
  std::map<std::string, LinkTarget> targets;
  for (auto& t : target_list) targets.emplace(t.id, std::move(t));
  std::vector<NewLink> links;
  std::vector<std::string> to_push;
  std::size_t links_queued = 0;
  for (size_t k = 0; k < incoming.size(); ++k) {
    bool pushes = false;
    for (const auto& in : incoming[k].links) {
      NewLink link{crypto::uuid_v4(), entries[k].entry.id, in.instance_id, in.integration_id,
                   in.fields,         std::nullopt,        std::nullopt};
      if (auto it = targets.find(in.instance_id); it != targets.end()) {
        const auto& target = it->second;
        if (target.known) {
          if (!target.links_issues) refuse(incoming[k].label, target.name + " does not link issues.");
          if (in.fields.link_type == "project" && !target.links_projects)
            refuse(incoming[k].label, target.name + " does not link projects.");
          links_queued += target.receives_time ? 1 : 0;
          pushes = pushes || target.receives_time;
        }
        link.integration_id = target.integration_id;
      }
      links.push_back(std::move(link));
    }
    if (pushes) to_push.push_back(entries[k].entry.id);
  }
  std::vector<std::pair<std::string, Millis>> starts;  // each entry's label and start, for the closed periods
  starts.reserve(incoming.size());
  for (const auto& in : incoming) starts.emplace_back(in.label, in.start);
  incoming.clear();
  incoming.shrink_to_fit();

  std::vector<std::string> created_projects, created_tags;
  bool closed = false;
  svc.db.write([&](soci::session& s) {
    // Users come first in the lock order: one user's entry writes run one after the other.
    svc.db.lock_row(s, db::Table::users, caller.user.id);
    // Then the workspace: its names stay as read below until the projects and tags are made.
    svc.db.lock_row(s, db::Table::workspaces, workspace_id);
    account::remember_time_zone(c.pipeline.gate, s, c.user);
    // The whole import is refused when one entry falls in a closed period, naming the first.
    auto lock = period_lock(svc, s, workspace_id, caller.user.id);
    closed = false;
    for (const auto& [label, start] : starts) {
      auto why = lock.reason(start);
      if (!why) continue;
      if (!workspaces::can_edit_resources(caller.access.role)) conflict(label + ": " + *why);
      closed = true;
    }
    require_matched(project_mappings, "Project", [&](const std::string& id) {
      return project_in_workspace(s, workspace_id, id).has_value();
    });
    require_matched(tag_mappings, "Tag",
                    [&](const std::string& id) { return tag_in_workspace(s, workspace_id, id); });
    auto project_names_now = current_names(s, svc.names.project_ids, projects, workspace_id);
    auto tag_names_now = current_names(s, svc.names.tag_ids, tags, workspace_id);
    // New projects and tags are rows no other transaction can be waiting for, so making them
    // before the entries that refer to them cannot close a circle of locks.
    // Both are keyed by the name's key (text::name_key), as the entries refer to them.
    std::map<std::string, std::pair<std::string, std::string>> made_projects;
    std::map<std::string, std::string> made_tags;
    created_projects.clear();
    created_tags.clear();
    for (const auto& name : new_projects)
      made_projects[text::name_key(name)] = {
          existing_or_new(project_names_now, name, created_projects,
                          [&](const std::string& n) {
                            return svc.names.make_project(s, workspace_id, caller.access.currency, n);
                          }),
          name};
    for (const auto& name : new_tags)
      made_tags[text::name_key(name)] =
          existing_or_new(tag_names_now, name, created_tags,
                          [&](const std::string& n) { return svc.names.make_tag(s, workspace_id, n); });
    // A retried transaction makes new ids: what an earlier attempt added is replaced.
    for (size_t k = 0; k < entries.size(); ++k) {
      auto& row = entries[k];
      if (project_to_make[k]) {
        const auto& [id, name] = made_projects.at(*project_to_make[k]);
        row.entry.project = ProjectRef{id, name, {}};
      }
      if (tags_to_make[k].empty()) continue;
      row.tag_ids.resize(matched_tags[k]);
      for (const auto& name : tags_to_make[k]) row.tag_ids.push_back(made_tags.at(name));
    }
    insert_entries(s, entries);
    insert_links(s, links);
    entries_changed(s, workspace_id);
    // The whole import is one change of the log, written with it.
    Changed change;
    change.workspace_id = workspace_id;
    change.kind = "time_entry.imported";
    change.subject_type = "import";
    change.subject_id = crypto::uuid_v4();
    change.after = json::object{{"count", entries.size()},
                                {"newProjects", names_json(created_projects)},
                                {"newTags", names_json(created_tags)}};
    change.actor.via = via::import;
    c.changed_on(s, std::move(change));
  });

  json::object result{{"created", entries.size()},
                      {"newProjects", names_json(created_projects)},
                      {"newTags", names_json(created_tags)},
                      {"linksCreated", links.size()},
                      {"linksQueued", links_queued}};
  // Told once the import is committed (this route's own transaction): listeners such as the
  // pushes to trackers run after the answer, so an import never waits on a tracker.
  c.announce(
      EntriesImported{workspace_id, entries.size(), std::move(to_push), caller.user.time_zone, closed});
  return Response::json(std::move(result));
}

}  // namespace

std::vector<RouteRule> import_routes(State& svc) {
  using enum Who;
  return {{{"POST", "/api/time-entries/import", tracker, WorkspaceFrom::header, Tx::own, kImportBodyLimit},
           with(svc, handle_import)}};
}

}  // namespace chronavel::tracking
