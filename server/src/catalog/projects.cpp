// Projects of the active workspace.
#include <algorithm>

#include <boost/json.hpp>

#include "account/rules.hpp"
#include "catalog/records.hpp"
#include "catalog/routes.hpp"
#include "catalog/rules.hpp"
#include "core/clock.hpp"
#include "core/crypto.hpp"
#include "core/errors.hpp"
#include "core/json_body.hpp"
#include "pipeline/pipeline.hpp"
#include "tracking/entry_store.hpp"
#include "access/workspace_access.hpp"
#include "workspaces/rules.hpp"

namespace chronavel::catalog {

namespace json = boost::json;
using http::PathParams;
using http::Request;
using http::Response;

namespace {

// A row of the projects table as this file reads and writes it. created_at and updated_at hold
// now_ms() values and go out as ISO 8601 text through format_iso8601.
struct Project {
  std::string id, workspace_id, name, color, currency;
  std::optional<std::string> description;
  bool archived = false;
  long long created_at = 0, updated_at = 0;
};

// Builds the nine-key answer, so the reserve matches it exactly. A missing description is sent as
// JSON null rather than left out. Passing a storage pointer lets a list build every object in one
// shared resource.
json::object to_json(const Project& p, json::storage_ptr sp = {}) {
  json::object o(sp);
  o.reserve(9);
  o.emplace("id", p.id);
  o.emplace("workspaceId", p.workspace_id);
  o.emplace("name", p.name);
  o.emplace("color", p.color);
  if (p.description) o.emplace("description", *p.description);
  else o.emplace("description", nullptr);
  o.emplace("currency", p.currency);
  o.emplace("archived", p.archived);
  o.emplace("createdAt", format_iso8601(p.created_at));
  o.emplace("updatedAt", format_iso8601(p.updated_at));
  return o;
}

// Reads every project of the workspace when id is null, or at most the one with that id inside the
// workspace. The statement is assembled by hand so the :id binding is added only when the SQL has
// that placeholder. SOCI needs exchange, then alloc, prepare and define_and_bind, in this order.
std::vector<Project> select_projects(soci::session& s, const std::string& workspace_id, const std::string* id) {
  Project p;
  std::string description;
  soci::indicator description_ind = soci::i_null;
  int archived = 0;
  std::string sql =
      "SELECT id, workspace_id, name, color, description, currency, archived, created_at, updated_at FROM projects "
      "WHERE workspace_id = :w";
  if (id) sql += " AND id = :id";
  soci::statement st(s);
  st.exchange(soci::into(p.id));
  st.exchange(soci::into(p.workspace_id));
  st.exchange(soci::into(p.name));
  st.exchange(soci::into(p.color));
  st.exchange(soci::into(description, description_ind));
  st.exchange(soci::into(p.currency));
  st.exchange(soci::into(archived));
  st.exchange(soci::into(p.created_at));
  st.exchange(soci::into(p.updated_at));
  st.exchange(soci::use(workspace_id, "w"));
  if (id) st.exchange(soci::use(*id, "id"));
  st.alloc();
  st.prepare(sql);
  st.define_and_bind();
  st.execute();
  std::vector<Project> out;
  // p and the bound locals are overwritten on every fetch. The nullable description and the
  // integer archived flag are therefore turned into their Project form before each copy is pushed.
  while (st.fetch()) {
    p.description = description_ind == soci::i_ok ? std::optional(description) : std::nullopt;
    p.archived = archived != 0;
    out.push_back(p);
  }
  return out;
}

// Scoping the lookup to the workspace makes a project of another workspace answer exactly like a
// missing one.
Project find_project(soci::session& s, const std::string& workspace_id, const std::string& id) {
  auto found = select_projects(s, workspace_id, &id);
  if (found.empty()) not_found("Project not found.");
  return found.front();
}

// Changes only the fields present in the body and leaves the rest of p as it was. For description,
// a present key with null clears it: the outer optional says "sent", the inner one "not null". The
// 2000 limit counts UTF-8 characters, not bytes.
void apply_fields(const JsonBody& body, Project& p) {
  if (auto name = read_name(body, "Project")) p.name = *name;
  if (auto color = read_color(body)) p.color = *color;
  if (auto description = body.nullable_string("description")) {
    // Every member receives every description with each list: keep them short.
    if (*description && account::utf8_length(**description) > 2000)
      bad_request("The description must be at most 2000 characters.");
    p.description = *description;
  }
  // An invalid code refuses the whole request before anything is written, since save runs only
  // after apply_fields returns.
  if (auto currency = body.optional_string("currency")) {
    if (!workspaces::valid_currency(*currency)) bad_request("currency must be a three-letter ISO 4217 code such as CZK.");
    p.currency = *currency;
  }
}

// An absent description is written as SQL NULL through the indicator; the local string only fills
// the binding. An update writes name, colour, description, currency and updated_at, so workspace,
// archived flag and creation time stay as stored.
void save(soci::session& s, const Project& p, bool is_new) {
  std::string description = p.description.value_or("");
  soci::indicator description_ind = p.description ? soci::i_ok : soci::i_null;
  int archived = p.archived ? 1 : 0;
  if (is_new) {
    s << "INSERT INTO projects (id, workspace_id, name, color, description, currency, archived, created_at, "
         "updated_at) VALUES (:id, :w, :n, :c, :d, :cur, :a, :ca, :ua)",
        soci::use(p.id), soci::use(p.workspace_id), soci::use(p.name), soci::use(p.color),
        soci::use(description, description_ind), soci::use(p.currency), soci::use(archived), soci::use(p.created_at),
        soci::use(p.updated_at);
  } else {
    s << "UPDATE projects SET name = :n, color = :c, description = :d, currency = :cur, updated_at = :ua "
         "WHERE id = :id AND workspace_id = :w",
        soci::use(p.name), soci::use(p.color), soci::use(description, description_ind), soci::use(p.currency),
        soci::use(p.updated_at), soci::use(p.id), soci::use(p.workspace_id);
  }
}

// Lists every project of the caller's active workspace in page order: collation key, then exact
// name, then id.
Response handle_list(Context& c) {
  return c.tx([&](soci::session& s) {
    auto caller = c.caller();
    auto projects = select_projects(s, caller.access.workspace_id, nullptr);
    sort_by_name(projects, [](const Project& p) -> const std::string& { return p.name; },
                 [](const Project& p) -> const std::string& { return p.id; });
    // One arena for the whole answer: a list is many small strings and objects.
    json::monotonic_resource arena;
    json::array out(&arena);
    out.reserve(projects.size());
    for (const auto& p : projects) out.push_back(to_json(p, &arena));
    return Response::json(std::move(out));
  });
}

Response handle_get(Context& c) {
  const auto& params = c.params;
  return c.tx([&](soci::session& s) {
    auto caller = c.caller();
    return Response::json(to_json(find_project(s, caller.access.workspace_id, params.at("id"))));
  });
}

// Checking name before the transaction refuses a body without one before any lock is taken.
Response handle_create(Context& c) {
  const auto& body = c.json();
  body.required_string("name");
  auto created = c.tx([&](soci::session& s) {
    auto caller = c.caller();
    // The workspace's names are read and claimed under its row lock: of two creates of one name
    // at the same moment, the second sees the first.
    c.db.lock_row(s, db::Table::workspaces, caller.access.workspace_id);
    Project p;
    p.id = crypto::uuid_v4();
    p.workspace_id = caller.access.workspace_id;
    // Defaults are set first so apply_fields can override them: the palette colour the workspace
    // uses least, and the workspace's currency.
    p.color = next_palette_color(s, "projects", p.workspace_id);
    p.currency = caller.access.currency;
    apply_fields(body, p);
    // Runs after apply_fields so the final, sent name is the one checked, and before save so a
    // conflict writes nothing.
    refuse_taken_name(s, Named::project, p.workspace_id, p.name);
    p.created_at = p.updated_at = now_ms();
    save(s, p, true);
    return p;
  });
  return Response::json(to_json(created), 201);
}

// A partial update: fields absent from the body keep their stored values.
Response handle_update(Context& c) {
  const auto& params = c.params;
  const auto& body = c.json();
  auto updated = c.tx([&](soci::session& s) {
    auto caller = c.caller();
    bool renames = body.has("name");
    // Only a rename needs the workspace lock that guards names. The workspace row is taken before
    // the project row, and create takes only the workspace row.
    if (renames) c.db.lock_row(s, db::Table::workspaces, caller.access.workspace_id);
    // Locked before it is read, so two saves of different fields both stay.
    c.db.lock_row(s, db::Table::projects, params.at("id"));
    auto p = find_project(s, caller.access.workspace_id, params.at("id"));
    apply_fields(body, p);
    // The project itself is excluded, so saving its current name again is not a conflict.
    if (renames) refuse_taken_name(s, Named::project, p.workspace_id, p.name, p.id);
    p.updated_at = now_ms();
    save(s, p, false);
    return p;
  });
  return Response::json(to_json(updated));
}

// Deletes a project of the active workspace while its time entries stay.
Response handle_delete(Context& c) {
  const auto& params = c.params;
  c.tx([&](soci::session& s) {
    auto caller = c.caller();
    // The entries pointing at the project are locked before the project is read and deleted. The
    // flag tells the helper whether the database is PostgreSQL.
    tracking::lock_entries_of_project(s, c.db.dialect() == db::Dialect::postgresql, params.at("id"));
    auto p = find_project(s, caller.access.workspace_id, params.at("id"));
    // Entries keep their data and lose the link (ON DELETE SET NULL).
    s << "DELETE FROM projects WHERE id = :id", soci::use(p.id);
    // Called inside the same transaction, after the entries have lost their project.
    tracking::entries_changed(s, caller.access.workspace_id);
  });
  return Response::json(json::object{{"ok", true}});
}

}  // namespace

// Unlike handle_create, it takes no lock and checks no name, leaving both to the caller. The
// project gets no description and is not archived.
std::string create_named_project(soci::session& s, const std::string& workspace_id, const std::string& currency,
                                 const std::string& name) {
  Project p;
  p.id = crypto::uuid_v4();
  p.workspace_id = workspace_id;
  p.name = name;
  p.color = next_palette_color(s, "projects", workspace_id);
  p.currency = currency;
  p.created_at = p.updated_at = now_ms();
  save(s, p, true);
  return p.id;
}

// Members may read and editors may write. The workspace comes from the request header, and the
// write routes run in write transactions.
std::vector<RouteRule> project_routes() {
  using enum Who;
  constexpr auto header = WorkspaceFrom::header;
  std::vector<RouteRule> rules{
    {{"GET", "/api/projects", member, header, Tx::read}, handle_list},
    {{"POST", "/api/projects", editor, header, Tx::write}, handle_create},
    {{"GET", "/api/projects/:id", member, header, Tx::read}, handle_get},
    {{"PUT", "/api/projects/:id", editor, header, Tx::write}, handle_update},
    {{"DELETE", "/api/projects/:id", editor, header, Tx::write}, handle_delete},
  };
  return rules;
}

}  // namespace chronavel::catalog
