/*
 * Builds the answer to a data-protection request and erases an account, each inside one database
 * call: export_user runs its queries through db.read and delete_user runs its checks and deletes
 * through db.write. Both begin by resolving the e-mail to a user id and then work only through
 * that id. Export rows pass through rows() and cell(), which give each column a camelCase JSON
 * key, turn integer instants into ISO 8601 text and flag integers into booleans. The optional
 * per-person tables are read or cleared only when table_exists finds them in the live schema.
 */
#include "operations/user_data.hpp"

#include <algorithm>
#include <stdexcept>
#include <string_view>
#include <vector>

#include <boost/json.hpp>

#include "account/rules.hpp"
#include "core/clock.hpp"
#include "tracking/entry_store.hpp"

namespace chronavel::operations {

namespace json = boost::json;

namespace {

// Each underscore is dropped and makes the next character upper case, so "created_at" becomes
// "createdAt" and "tag_id" becomes "tagId"; a run of underscores acts as one, and a trailing one
// vanishes.
std::string camel_case(std::string_view snake) {
  std::string out;
  bool upper = false;
  for (char c : snake) {
    if (c == '_') {
      upper = true;
      continue;
    }
    out += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
    upper = false;
  }
  return out;
}

// Matches by name only; cell() consults it just for integer columns, so a text column ending in
// "_at" stays text.
bool is_instant_column(std::string_view name) {
  return name.ends_with("_at") || name.ends_with("_ms");
}

// Yes/no columns are stored as 0 and 1 on both databases; the export says true and false.
bool is_flag_column(std::string_view name) {
  static constexpr std::string_view kFlags[] = {"is_admin", "consent_analytics", "consent_ads", "personal",
                                                "archived", "billable",          "active",      "enabled"};
  // Exact name match only; a flag column read under another alias stays a plain number.
  return std::find(std::begin(kFlags), std::end(kFlags), name) != std::end(kFlags);
}

// Any column whose name contains "hash" anywhere, such as a password hash, counts as secret and is
// skipped by rows().
bool is_secret_column(std::string_view name) {
  return name.find("hash") != std::string_view::npos;
}

// SQL NULL becomes JSON null before the type is looked at. Text and doubles pass through
// unchanged; the three integer widths are widened to long long and then checked by column name,
// instant before flag. Any other type the driver reports yields null.
json::value cell(const soci::row& row, std::size_t i) {
  if (row.get_indicator(i) == soci::i_null) return nullptr;
  const auto& props = row.get_properties(i);
  long long number = 0;
  switch (props.get_data_type()) {
    case soci::dt_string:
      return json::value(row.get<std::string>(i));
    case soci::dt_double:
      return json::value(row.get<double>(i));
    case soci::dt_integer:
      number = row.get<int>(i);
      break;
    case soci::dt_long_long:
      number = row.get<long long>(i);
      break;
    case soci::dt_unsigned_long_long:
      number = static_cast<long long>(row.get<unsigned long long>(i));
      break;
    default:
      return nullptr;
  }
  if (is_instant_column(props.get_name())) return json::value(format_iso8601(number));
  if (is_flag_column(props.get_name())) return json::value(number != 0);
  return json::value(number);
}

// Every row of a query as an object with camelCase keys; instants as ISO 8601, secrets left out.
json::array rows(soci::session& s, const std::string& sql, const std::string& id) {
  json::array out;
  // Every query passed here must have exactly one placeholder, because only id is bound to it.
  soci::rowset<soci::row> rs = (s.prepare << sql, soci::use(id));
  for (const auto& row : rs) {
    json::object o;
    for (std::size_t i = 0; i < row.size(); ++i) {
      const auto& name = row.get_properties(i).get_name();
      if (is_secret_column(name)) continue;
      // Keys come from the column name or its AS alias; two columns mapping to the same camelCase
      // key leave only the later value.
      o[camel_case(name)] = cell(row, i);
    }
    out.push_back(std::move(o));
  }
  return out;
}

// Looks in sqlite_master on SQLite and in the current schema's information_schema otherwise; a
// count above zero means the table exists.
bool table_exists(soci::session& s, db::Dialect dialect, const std::string& table) {
  int n = 0;
  if (dialect == db::Dialect::sqlite) {
    s << "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = :t", soci::into(n),
        soci::use(table);
  } else {
    s << "SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = current_schema() AND "
         "table_name = :t",
        soci::into(n), soci::use(table);
  }
  return n > 0;
}

// Records that belong to one person in every workspace; some areas add their tables later.
constexpr std::string_view kPersonalTables[] = {"scheduled_entries", "goals"};

std::string user_id_of(soci::session& s, const std::string& email) {
  // Addresses are compared through account::email_key, so the lookup matches the stored key rather
  // than the text as typed.
  std::string key = account::email_key(email);
  std::string id;
  s << "SELECT id FROM users WHERE email_key = :k", soci::into(id), soci::use(key);
  // got_data() is false when no row came back; the whole read or write stops here.
  if (!s.got_data()) throw std::runtime_error("there is no account with the e-mail address " + email);
  return id;
}

// Workspaces where the user is the only member: theirs alone, gone with them.
std::vector<std::string> sole_workspaces(soci::session& s, const std::string& user_id) {
  std::vector<std::string> ids;
  std::string id;
  // The NOT EXISTS keeps only workspaces with no membership row for anyone else; ordering by id
  // makes the list and the deletion order stable.
  soci::statement st =
      (s.prepare << "SELECT m.workspace_id FROM workspace_members m WHERE m.user_id = :u AND "
                    "NOT EXISTS (SELECT 1 FROM workspace_members o WHERE o.workspace_id = "
                    "m.workspace_id AND o.user_id <> m.user_id) ORDER BY m.workspace_id",
       soci::use(user_id), soci::into(id));
  st.execute();
  while (st.fetch()) ids.push_back(id);
  return ids;
}

}  // namespace

json::object export_user(db::Database& db, const std::string& email) {
  // All queries below share the one session that db.read hands in.
  return db.read([&](soci::session& s) {
    std::string uid = user_id_of(s, email);
    json::object out;
    out["exportedAt"] = format_iso8601(now_ms());
    auto profile =
        rows(s,
             "SELECT id, name, email, is_admin, consent_analytics, consent_ads, time_zone, created_at, "
             "updated_at FROM users WHERE id = :u",
             uid);
    // The id was just found in users, so the profile query returns its row and at(0) holds.
    out["user"] = profile.at(0);
    out["memberships"] =
        rows(s,
             "SELECT m.workspace_id, w.name AS workspace_name, m.role, m.joined_at FROM "
             "workspace_members m JOIN workspaces w ON w.id = m.workspace_id WHERE m.user_id = :u "
             "ORDER BY m.joined_at",
             uid);
    json::array owned;
    // Takes every workspace where the user's membership role is "owner", then nests that
    // workspace's projects, tags and three rate tables into its object.
    for (auto& w : rows(
             s,
             "SELECT w.id, w.name, w.slug, w.description, w.personal, w.currency, w.time_zone, w.created_at, "
             "w.updated_at FROM workspaces w JOIN workspace_members m ON m.workspace_id = w.id WHERE "
             "m.user_id = :u AND m.role = 'owner' ORDER BY w.created_at",
             uid)) {
      auto& o = w.as_object();
      // "id" stays "id" after camel_case, so the workspace's id is read back from the row just
      // built.
      std::string wid(o.at("id").as_string());
      o["projects"] =
          rows(s,
               "SELECT id, name, color, description, currency, archived, created_at, updated_at FROM "
               "projects WHERE workspace_id = :w ORDER BY created_at",
               wid);
      o["tags"] = rows(s,
                       "SELECT id, name, color, created_at, updated_at FROM tags WHERE workspace_id = :w "
                       "ORDER BY created_at",
                       wid);
      o["workspaceRates"] = rows(s,
                                 "SELECT id, rate, effective_from, created_at FROM workspace_rates WHERE "
                                 "workspace_id = :w ORDER BY effective_from",
                                 wid);
      o["projectRates"] =
          rows(s,
               "SELECT r.id, r.project_id, r.rate, r.effective_from, r.created_at FROM "
               "project_rates r JOIN projects p ON p.id = r.project_id WHERE p.workspace_id = :w "
               "ORDER BY r.effective_from",
               wid);
      o["projectTagRates"] =
          rows(s,
               "SELECT r.id, r.project_id, r.tag_id, r.rate, r.effective_from, r.created_at "
               "FROM project_tag_rates r JOIN projects p ON p.id = r.project_id WHERE "
               "p.workspace_id = :w ORDER BY r.effective_from",
               wid);
      owned.push_back(std::move(w));
    }
    out["ownedWorkspaces"] = std::move(owned);
    // start_ms and end_ms are renamed start_at and end_at so the keys read startAt and endAt; both
    // suffixes count as instants, so the values are dates either way. Ordering by start_ms keeps
    // entries chronological.
    auto entries =
        rows(s,
             "SELECT id, workspace_id, description, project_id, billable, start_ms AS start_at, end_ms AS "
             "end_at, created_at, updated_at FROM time_entries WHERE user_id = :u ORDER BY start_ms",
             uid);
    for (auto& e : entries) {
      auto& o = e.as_object();
      json::array tag_ids;
      std::string eid(o.at("id").as_string());
      // One query per entry gathers its tag ids; the single column tag_id arrives under the key
      // "tagId".
      for (auto& t :
           rows(s, "SELECT tag_id FROM time_entry_tags WHERE time_entry_id = :e ORDER BY tag_id", eid))
        tag_ids.push_back(t.as_object().at("tagId"));
      o["tagIds"] = std::move(tag_ids);
    }
    out["timeEntries"] = std::move(entries);
    for (auto table : kPersonalTables) {
      std::string name(table);
      if (!table_exists(s, db.dialect(), name)) continue;
      // Table names come only from the fixed list above, so the concatenated SQL takes no outside
      // text; SELECT * exports every column except those rows() treats as secret.
      out[camel_case(name)] = rows(s, "SELECT * FROM " + name + " WHERE user_id = :u", uid);
    }
    return out;
  });
}

DeletedUser delete_user(db::Database& db, const std::string& email) {
  return db.write([&](soci::session& s) {
    DeletedUser result;
    result.user_id = user_id_of(s, email);
    const std::string& uid = result.user_id;
    // Team workspaces that would be left without an owner while others still work in them.
    std::string orphaned;
    soci::indicator ind;
    // MIN over the matches always yields one row: NULL when no workspace qualifies, otherwise the
    // alphabetically first name, so ind is i_ok exactly when a blocking workspace exists. A
    // workspace blocks when the user owns it, no other member owns it, and some other member
    // exists.
    s << "SELECT MIN(w.name) FROM workspaces w JOIN workspace_members m ON m.workspace_id = w.id WHERE "
         "m.user_id = :u AND m.role = 'owner' AND NOT EXISTS (SELECT 1 FROM workspace_members o WHERE "
         "o.workspace_id = w.id AND o.user_id <> :u2 AND o.role = 'owner') AND EXISTS (SELECT 1 FROM "
         "workspace_members o WHERE o.workspace_id = w.id AND o.user_id <> :u3)",
        soci::into(orphaned, ind), soci::use(uid), soci::use(uid), soci::use(uid);
    if (ind == soci::i_ok)
      throw std::runtime_error("the account is the only owner of the team workspace \"" + orphaned +
                               "\", where others still work; make another member its owner first");

    // Counted before any delete, so the number includes entries in workspaces removed below.
    s << "SELECT COUNT(*) FROM time_entries WHERE user_id = :u", soci::into(result.entries_deleted),
        soci::use(uid);
    // Entry counts are cached per workspace version, so every workspace that loses entries moves on.
    std::vector<std::string> touched;
    {
      std::string wid;
      // Gathered before the deletes, while the entries still record which workspace they were in.
      soci::statement st = (s.prepare << "SELECT DISTINCT workspace_id FROM time_entries WHERE user_id = :u",
                            soci::use(uid), soci::into(wid));
      st.execute();
      while (st.fetch()) touched.push_back(wid);
    }
    auto sole = sole_workspaces(s, uid);
    // Workspaces where the user is the only member are deleted before the user row itself.
    for (const auto& wid : sole) s << "DELETE FROM workspaces WHERE id = :w", soci::use(wid);
    result.workspaces_deleted = static_cast<int>(sole.size());
    for (auto table : kPersonalTables) {
      std::string name(table);
      if (table_exists(s, db.dialect(), name))
        s << "DELETE FROM " + name + " WHERE user_id = :u", soci::use(uid);
    }
    // Sessions, reset links, memberships, entries and flag overrides go with the row.
    s << "DELETE FROM time_entries WHERE user_id = :u", soci::use(uid);
    s << "DELETE FROM users WHERE id = :u", soci::use(uid);
    // Workspaces deleted above need no bump: with touched {A, B} and sole {B}, entries_changed
    // runs only for A.
    for (const auto& wid : touched) {
      bool gone = std::find(sole.begin(), sole.end(), wid) != sole.end();
      if (!gone) tracking::entries_changed(s, wid);
    }
    return result;
  });
}

}  // namespace chronavel::operations
