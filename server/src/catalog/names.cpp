/*
 * Reads a workspace's project or tag names oldest first and compares them by text::name_key,
 * either to map each key to one id or to refuse a name that is already taken.
 */
#include <string>
#include <vector>

#include "catalog/records.hpp"
#include "core/errors.hpp"
#include "core/text.hpp"

namespace chronavel::catalog {

namespace {

struct NamedRow {
  std::string id, name;
};

// Oldest first, so the record that keeps a shared name is the one people have used longest.
std::vector<NamedRow> named_rows(soci::session& s, Named kind, const std::string& workspace_id) {
  std::string sql = kind == Named::project
                        ? "SELECT id, name FROM projects WHERE workspace_id = :w ORDER BY created_at, id"
                        : "SELECT id, name FROM tags WHERE workspace_id = :w ORDER BY created_at, id";
  std::vector<NamedRow> out;
  NamedRow row;
  // One statement serves both kinds; only the table in the SQL differs.
  soci::statement st = (s.prepare << sql, soci::into(row.id), soci::into(row.name), soci::use(workspace_id));
  st.execute();
  while (st.fetch()) out.push_back(row);
  return out;
}

}  // namespace

std::map<std::string, std::string> ids_by_name(soci::session& s, Named kind, const std::string& workspace_id) {
  std::map<std::string, std::string> out;
  // emplace keeps the first entry for each key, so when two rows share a key, the oldest row's id
  // wins.
  for (const auto& r : named_rows(s, kind, workspace_id)) out.emplace(text::name_key(r.name), r.id);
  return out;
}

void refuse_taken_name(soci::session& s, Named kind, const std::string& workspace_id, const std::string& name,
                       const std::string& except_id) {
  auto key = text::name_key(name);
  // Each row is compared by key, skipping `except_id`, and the message quotes the oldest matching
  // row's stored name.
  for (const auto& r : named_rows(s, kind, workspace_id))
    if (r.id != except_id && text::name_key(r.name) == key)
      conflict(std::string(kind == Named::project ? "A project" : "A tag") + " named \"" + r.name +
               "\" already exists.");
}

}  // namespace chronavel::catalog
