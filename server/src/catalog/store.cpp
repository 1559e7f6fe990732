/*
 * Shared storage for the projects and tags of a workspace: reading, writing and deleting records,
 * keeping names unique by name key, picking a palette colour and summing tracked time. One
 * NamedItem type serves both kinds. Project-only columns (description, currency, archived, client)
 * are read and written only when kind is project. Table names come from table_of and are spliced
 * into the SQL, while all values are bound. refuse_taken_name and ids_by_name both read
 * named_rows, so both see records oldest first.
 */
#include "catalog/store.hpp"

#include <deque>

#include <string>
#include <vector>

#include "catalog/rules.hpp"
#include "core/clock.hpp"
#include "core/crypto.hpp"
#include "core/errors.hpp"
#include "core/text.hpp"
#include "tracking/rounding.hpp"

namespace chronavel::catalog {

namespace {

// Fixed names, never taken from a request.
std::string table_of(Named kind) {
  // Any kind other than project maps to the tags table.
  return kind == Named::project ? "projects" : "tags";
}

struct NamedRow {
  std::string id, name;
};

// Oldest first, so the record that keeps a shared name is the one people have used longest.
std::vector<NamedRow> named_rows(soci::session& s, Named kind, const std::string& workspace_id) {
  // Ordering by created_at and then id gives a fixed order even for records created in the same
  // millisecond.
  std::string sql =
      "SELECT id, name FROM " + table_of(kind) + " WHERE workspace_id = :w ORDER BY created_at, id";
  std::vector<NamedRow> out;
  NamedRow row;
  soci::statement st = (s.prepare << sql, soci::into(row.id), soci::into(row.name), soci::use(workspace_id));
  st.execute();
  while (st.fetch()) out.push_back(row);
  return out;
}

}  // namespace

// A null id reads the whole workspace; otherwise at most the one record inside it. Tag rows never
// bind the project columns, so their indicators stay null and archived stays 0.
std::vector<NamedItem> select_named(soci::session& s, Named kind, const std::string& workspace_id,
                                    const std::string* id) {
  bool project = kind == Named::project;
  NamedItem item;
  std::string description;
  soci::indicator description_ind = soci::i_null;
  int archived = 0;
  std::string client_id;
  soci::indicator client_ind = soci::i_null;
  std::string sql =
      project ? "SELECT id, workspace_id, name, color, created_at, updated_at, description, currency, "
                "archived, client_id FROM projects WHERE workspace_id = :w"
              : "SELECT id, workspace_id, name, color, created_at, updated_at FROM tags "
                "WHERE workspace_id = :w";
  if (id) sql += " AND id = :id";
  soci::statement st(s);
  st.exchange(soci::into(item.id));
  st.exchange(soci::into(item.workspace_id));
  st.exchange(soci::into(item.name));
  st.exchange(soci::into(item.color));
  st.exchange(soci::into(item.created_at));
  st.exchange(soci::into(item.updated_at));
  if (project) {
    st.exchange(soci::into(description, description_ind));
    st.exchange(soci::into(item.currency));
    st.exchange(soci::into(archived));
    st.exchange(soci::into(client_id, client_ind));
  }
  st.exchange(soci::use(workspace_id, "w"));
  if (id) st.exchange(soci::use(*id, "id"));
  st.alloc();
  st.prepare(sql);
  st.define_and_bind();
  st.execute();
  std::vector<NamedItem> out;
  // item and the bound locals are reused for every row, so each optional is rebuilt from its
  // indicator before the copy is pushed.
  while (st.fetch()) {
    item.description = description_ind == soci::i_ok ? std::optional(description) : std::nullopt;
    item.archived = archived != 0;
    item.client_id = project && client_ind == soci::i_ok ? std::optional(client_id) : std::nullopt;
    out.push_back(item);
  }
  return out;
}

std::optional<NamedItem> find_named(soci::session& s, Named kind, const std::string& workspace_id,
                                    const std::string& id) {
  auto found = select_named(s, kind, workspace_id, &id);
  if (found.empty()) return std::nullopt;
  return found.front();
}

// Counts matches within the workspace, so an id of another workspace reads as absent.
bool named_exists(soci::session& s, Named kind, const std::string& workspace_id, const std::string& id) {
  int found = 0;
  s << "SELECT COUNT(*) FROM " + table_of(kind) + " WHERE id = :id AND workspace_id = :w", soci::into(found),
      soci::use(id), soci::use(workspace_id);
  return found != 0;
}

// A tag row stores only id, workspace, name, colour and times; the item's project fields are
// ignored.
void insert_named(soci::session& s, Named kind, const NamedItem& item) {
  if (kind == Named::tag) {
    s << "INSERT INTO tags (id, workspace_id, name, color, created_at, updated_at) VALUES (:id, :w, :n, :c, "
         ":ca, :ua)",
        soci::use(item.id), soci::use(item.workspace_id), soci::use(item.name), soci::use(item.color),
        soci::use(item.created_at), soci::use(item.updated_at);
    return;
  }
  std::string description = item.description.value_or("");
  soci::indicator description_ind = item.description ? soci::i_ok : soci::i_null;
  int archived = item.archived ? 1 : 0;
  std::string client_id = item.client_id.value_or("");
  soci::indicator client_ind = item.client_id ? soci::i_ok : soci::i_null;
  s << "INSERT INTO projects (id, workspace_id, name, color, description, currency, archived, client_id, "
       "created_at, updated_at) VALUES (:id, :w, :n, :c, :d, :cur, :a, :cl, :ca, :ua)",
      soci::use(item.id), soci::use(item.workspace_id), soci::use(item.name), soci::use(item.color),
      soci::use(description, description_ind), soci::use(item.currency), soci::use(archived),
      soci::use(client_id, client_ind), soci::use(item.created_at), soci::use(item.updated_at);
}

// Also matches on workspace, so an item of another workspace updates nothing. Project updates
// write client_id as well, but not the archived flag.
void update_named(soci::session& s, Named kind, const NamedItem& item) {
  if (kind == Named::tag) {
    s << "UPDATE tags SET name = :n, color = :c, updated_at = :u WHERE id = :id AND workspace_id = :w",
        soci::use(item.name), soci::use(item.color), soci::use(item.updated_at), soci::use(item.id),
        soci::use(item.workspace_id);
    return;
  }
  std::string description = item.description.value_or("");
  soci::indicator description_ind = item.description ? soci::i_ok : soci::i_null;
  std::string client_id = item.client_id.value_or("");
  soci::indicator client_ind = item.client_id ? soci::i_ok : soci::i_null;
  s << "UPDATE projects SET name = :n, color = :c, description = :d, currency = :cur, client_id = :cl, "
       "updated_at = :ua WHERE id = :id AND workspace_id = :w",
      soci::use(item.name), soci::use(item.color), soci::use(description, description_ind),
      soci::use(item.currency), soci::use(client_id, client_ind), soci::use(item.updated_at),
      soci::use(item.id), soci::use(item.workspace_id);
}

// Matches on id alone, so callers confirm the workspace first.
void delete_named(soci::session& s, Named kind, const std::string& id) {
  s << "DELETE FROM " + table_of(kind) + " WHERE id = :id", soci::use(id);
}

// Colour, id and times are chosen here, and the name is inserted as given, unchecked. The currency
// is stored only for projects.
std::string create_named(soci::session& s, Named kind, const std::string& workspace_id,
                         const std::string& name, const std::string& currency) {
  NamedItem item;
  item.id = crypto::uuid_v4();
  item.workspace_id = workspace_id;
  item.name = name;
  item.color = next_palette_color(s, kind, workspace_id);
  item.currency = currency;
  item.created_at = item.updated_at = now_ms();
  insert_named(s, kind, item);
  return item.id;
}

// emplace keeps the first id for a key, and named_rows yields rows oldest first. Of records
// sharing a key, the oldest therefore wins.
std::map<std::string, std::string> ids_by_name(soci::session& s, Named kind,
                                               const std::string& workspace_id) {
  std::map<std::string, std::string> out;
  for (const auto& r : named_rows(s, kind, workspace_id)) out.emplace(text::name_key(r.name), r.id);
  return out;
}

void refuse_taken_name(soci::session& s, Named kind, const std::string& workspace_id, const std::string& name,
                       const std::string& except_id) {
  // Compares name keys rather than raw names, so two names with one key collide. The message
  // quotes the stored name.
  auto key = text::name_key(name);
  for (const auto& r : named_rows(s, kind, workspace_id))
    if (r.id != except_id && text::name_key(r.name) == key)
      conflict(std::string(kind == Named::project ? "A project" : "A tag") + " named \"" + r.name +
               "\" already exists.");
}

// NULL colours are read as empty text, so they match no swatch and add to no count.
std::string next_palette_color(soci::session& s, Named kind, const std::string& workspace_id) {
  std::vector<std::string> used;
  soci::rowset<std::string> colors =
      (s.prepare << "SELECT COALESCE(color, '') FROM " << table_of(kind) << " WHERE workspace_id = :w",
       soci::use(workspace_id));
  for (const auto& color : colors) used.push_back(color);
  return std::string(palette_color(used));
}

std::map<std::string, Durations> named_durations(soci::session& s, Named kind,
                                                 const std::string& workspace_id, long long month_start,
                                                 long long month_end) {
  // Seconds of an entry: what it bills, each entry rounded by its project's rule as every
  // report counts it.
  auto rounding = tracking::Rounding::of_workspace(s, workspace_id);
  std::deque<std::string> rounding_values;
  // The rounding rule yields an SQL expression. Each value it needs is collected in order and
  // named by its position: the first becomes :rp0, the second :rp1, and so on. The sum is cast to
  // BIGINT.
  const std::string sum = "CAST(SUM(" + rounding.sql([&](const std::string& v) {
    rounding_values.push_back(v);
    return ":rp" + std::to_string(rounding_values.size() - 1);
  }) + ") AS BIGINT)";
  // "{range}" becomes the month's bounds in the second pass. Two statements beat one with a
  // conditional sum: the month's rows are found through the start index.
  std::string sums_sql =
      kind == Named::project
          ? "SELECT e.project_id, " + sum +
                " FROM time_entries e WHERE e.workspace_id = :w AND e.end_ms IS NOT NULL "
                "AND e.project_id IS NOT NULL{range} GROUP BY e.project_id"
          : "SELECT t.tag_id, " + sum +
                " FROM time_entry_tags t JOIN time_entries e ON e.id = t.time_entry_id "
                "WHERE e.workspace_id = :w AND e.end_ms IS NOT NULL{range} GROUP BY t.tag_id";
  // Every record of the kind first gets a default-constructed Durations, so records with no
  // finished entries still appear in the answer.
  std::map<std::string, Durations> out;
  std::string id;
  {
    soci::statement st = (s.prepare << "SELECT id FROM " + table_of(kind) + " WHERE workspace_id = :w",
                          soci::into(id), soci::use(workspace_id));
    st.execute();
    while (st.fetch()) out[id];
  }
  // Both statements come from one template. The total removes the marker, and the month version
  // puts a start_ms range in its place, so an entry counts in the month it starts even if it ends
  // later.
  const std::string marker = "{range}";
  auto at = sums_sql.find(marker);
  std::string all_sql = sums_sql, month_sql = sums_sql;
  all_sql.replace(at, marker.size(), "");
  month_sql.replace(at, marker.size(), " AND e.start_ms >= :ms AND e.start_ms < :me");
  long long seconds = 0;
  // Both runs share the binding variables, and id also serves as the key of each fetched row.
  auto run = [&](const std::string& sql, bool month) {
    soci::statement st(s);
    st.exchange(soci::into(id));
    st.exchange(soci::into(seconds));
    st.exchange(soci::use(workspace_id, "w"));
    if (month) {
      st.exchange(soci::use(month_start, "ms"));
      st.exchange(soci::use(month_end, "me"));
    }
    for (std::size_t i = 0; i < rounding_values.size(); ++i)
      st.exchange(soci::use(rounding_values[i], "rp" + std::to_string(i)));
    st.alloc();
    st.prepare(sql);
    st.define_and_bind();
    st.execute();
    // Only ids seeded above are filled, so a sum for any other id is skipped.
    while (st.fetch())
      if (auto it = out.find(id); it != out.end()) (month ? it->second.month : it->second.total) = seconds;
  };
  // Totals run first and month sums second. Each writes its own field, so the order does not
  // change the result.
  run(all_sql, false);
  run(month_sql, true);
  return out;
}

}  // namespace chronavel::catalog
