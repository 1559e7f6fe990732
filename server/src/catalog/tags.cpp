// Tags of the active workspace.
#include <algorithm>

#include <boost/json.hpp>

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

namespace chronavel::catalog {

namespace json = boost::json;
using http::PathParams;
using http::Request;
using http::Response;

namespace {

struct Tag {
  std::string id, workspace_id, name, color;
  long long created_at = 0, updated_at = 0;
};

// Instants are sent as ISO 8601 text with milliseconds; ids and names are sent as stored.
json::object to_json(const Tag& t) {
  return {{"id", t.id},
          {"workspaceId", t.workspace_id},
          {"name", t.name},
          {"color", t.color},
          {"createdAt", format_iso8601(t.created_at)},
          {"updatedAt", format_iso8601(t.updated_at)}};
}

// Answers the workspace's tags, or only the one with `id` when it is given. Every fetch overwrites
// `t`, and a copy is pushed each time. The database gives no order.
std::vector<Tag> select_tags(soci::session& s, const std::string& workspace_id, const std::string* id) {
  Tag t;
  std::string sql = "SELECT id, workspace_id, name, color, created_at, updated_at FROM tags WHERE workspace_id = :w";
  if (id) sql += " AND id = :id";
  soci::statement st(s);
  st.exchange(soci::into(t.id));
  st.exchange(soci::into(t.workspace_id));
  st.exchange(soci::into(t.name));
  st.exchange(soci::into(t.color));
  st.exchange(soci::into(t.created_at));
  st.exchange(soci::into(t.updated_at));
  st.exchange(soci::use(workspace_id, "w"));
  if (id) st.exchange(soci::use(*id, "id"));
  st.alloc();
  st.prepare(sql);
  st.define_and_bind();
  st.execute();
  std::vector<Tag> out;
  while (st.fetch()) out.push_back(t);
  return out;
}

// The workspace filter means a tag that belongs to another workspace also answers 404.
Tag find_tag(soci::session& s, const std::string& workspace_id, const std::string& id) {
  auto found = select_tags(s, workspace_id, &id);
  if (found.empty()) not_found("Tag not found.");
  return found.front();
}

Response handle_list(Context& c) {
  return c.tx([&](soci::session& s) {
    auto caller = c.caller();
    auto tags = select_tags(s, caller.access.workspace_id, nullptr);
    // Sorted with the name as the key and the id as the second key.
    sort_by_name(tags, [](const Tag& t) -> const std::string& { return t.name; },
                 [](const Tag& t) -> const std::string& { return t.id; });
    json::array out;
    for (const auto& t : tags) out.push_back(to_json(t));
    return Response::json(std::move(out));
  });
}

Response handle_get(Context& c) {
  const auto& params = c.params;
  return c.tx([&](soci::session& s) {
    auto caller = c.caller();
    return Response::json(to_json(find_tag(s, caller.access.workspace_id, params.at("id"))));
  });
}

Response handle_create(Context& c) {
  const auto& body = c.json();
  // Checked before the transaction opens, so a missing or non-string name fails without touching
  // the database.
  body.required_string("name");
  auto created = c.tx([&](soci::session& s) {
    auto caller = c.caller();
    // Names are read and claimed under the workspace's row lock (see the projects).
    c.db.lock_row(s, db::Table::workspaces, caller.access.workspace_id);
    Tag t;
    t.id = crypto::uuid_v4();
    t.workspace_id = caller.access.workspace_id;
    t.name = *read_name(body, "Tag");
    // Runs under the lock taken above, so two creations cannot both claim the same name.
    refuse_taken_name(s, Named::tag, t.workspace_id, t.name);
    auto color = read_color(body);
    // A colour in the body wins; otherwise the palette chooses one from the workspace's used
    // colours.
    t.color = color ? *color : next_palette_color(s, "tags", t.workspace_id);
    t.created_at = t.updated_at = now_ms();
    s << "INSERT INTO tags (id, workspace_id, name, color, created_at, updated_at) VALUES (:id, :w, :n, :c, :ca, :ua)",
        soci::use(t.id), soci::use(t.workspace_id), soci::use(t.name), soci::use(t.color), soci::use(t.created_at),
        soci::use(t.updated_at);
    return t;
  });
  return Response::json(to_json(created), 201);
}

Response handle_update(Context& c) {
  const auto& params = c.params;
  const auto& body = c.json();
  auto updated = c.tx([&](soci::session& s) {
    auto caller = c.caller();
    auto name = read_name(body, "Tag");
    // Only a rename takes the workspace lock, since only names must be unique. It is taken before
    // the tag row, the same order that creation uses.
    if (name) c.db.lock_row(s, db::Table::workspaces, caller.access.workspace_id);
    // Locked before it is read, so two saves of different fields both stay.
    c.db.lock_row(s, db::Table::tags, params.at("id"));
    auto t = find_tag(s, caller.access.workspace_id, params.at("id"));
    if (name) {
      // Passing the tag's own id lets a save that keeps the name pass.
      refuse_taken_name(s, Named::tag, t.workspace_id, *name, t.id);
      t.name = *name;
    }
    if (auto color = read_color(body)) t.color = *color;
    // Changed on every save, even when no field changed.
    t.updated_at = now_ms();
    s << "UPDATE tags SET name = :n, color = :c, updated_at = :u WHERE id = :id", soci::use(t.name),
        soci::use(t.color), soci::use(t.updated_at), soci::use(t.id);
    return t;
  });
  return Response::json(to_json(updated));
}

Response handle_delete(Context& c) {
  const auto& params = c.params;
  c.tx([&](soci::session& s) {
    auto caller = c.caller();
    // Runs before the tag is read or deleted. It is told whether the dialect is PostgreSQL.
    tracking::lock_entries_of_tag(s, c.db.dialect() == db::Dialect::postgresql, params.at("id"));
    auto t = find_tag(s, caller.access.workspace_id, params.at("id"));
    // The tag leaves every entry with it (ON DELETE CASCADE on the entry–tag links).
    s << "DELETE FROM tags WHERE id = :id", soci::use(t.id);
    // Called after the delete, inside the same transaction.
    tracking::entries_changed(s, caller.access.workspace_id);
  });
  return Response::json(json::object{{"ok", true}});
}

}  // namespace

// Collects every colour already used by the table's rows in the workspace, with a missing colour
// read as an empty string, and lets palette_color choose from that list.
std::string next_palette_color(soci::session& s, std::string_view table, const std::string& workspace_id) {
  // `table` is one of this area's two literals, never outside text.
  std::vector<std::string> used;
  soci::rowset<std::string> colors =
      (s.prepare << "SELECT COALESCE(color, '') FROM " << std::string(table) << " WHERE workspace_id = :w",
       soci::use(workspace_id));
  for (const auto& color : colors) used.push_back(color);
  return std::string(palette_color(used));
}

// Takes the name exactly as given. It takes no lock and runs no name check of its own.
std::string create_named_tag(soci::session& s, const std::string& workspace_id, const std::string& name) {
  Tag t;
  t.id = crypto::uuid_v4();
  t.workspace_id = workspace_id;
  t.name = name;
  t.color = next_palette_color(s, "tags", workspace_id);
  t.created_at = t.updated_at = now_ms();
  s << "INSERT INTO tags (id, workspace_id, name, color, created_at, updated_at) VALUES (:id, :w, :n, :c, :ca, :ua)",
      soci::use(t.id), soci::use(t.workspace_id), soci::use(t.name), soci::use(t.color), soci::use(t.created_at),
      soci::use(t.updated_at);
  return t.id;
}

// Reads need a member and writes need an editor; every route takes its workspace from a header.
std::vector<RouteRule> tag_routes() {
  using enum Who;
  constexpr auto header = WorkspaceFrom::header;
  std::vector<RouteRule> rules{
    {{"GET", "/api/tags", member, header, Tx::read}, handle_list},
    {{"POST", "/api/tags", editor, header, Tx::write}, handle_create},
    {{"GET", "/api/tags/:id", member, header, Tx::read}, handle_get},
    {{"PUT", "/api/tags/:id", editor, header, Tx::write}, handle_update},
    {{"DELETE", "/api/tags/:id", editor, header, Tx::write}, handle_delete},
  };
  return rules;
}

}  // namespace chronavel::catalog
