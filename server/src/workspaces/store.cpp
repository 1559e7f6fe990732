/*
 * Reads and writes workspace rows and their memberships through SOCI. Listing and finding share
 * one query, kSelect, which joins each workspace to the caller's own membership. Only workspaces
 * the caller belongs to come back, each with the caller's role and a count of all members. Row
 * holds the bound columns, and take turns them into a Workspace. Creating a workspace inserts the
 * row and then the owner's membership; create_personal_workspace builds on insert. Nothing here
 * opens a transaction or takes locks, so that is left to callers.
 */
#include "workspaces/store.hpp"

#include "core/clock.hpp"
#include "core/crypto.hpp"
#include "core/time_zones.hpp"

namespace chronavel::workspaces {

namespace json = boost::json;

namespace {
// The text ends in a space so callers can append a WHERE or ORDER BY clause directly. :u must
// always be bound.
constexpr const char* kSelect =
    "SELECT w.id, w.name, w.slug, w.description, w.personal, w.currency, w.time_zone, m.role, "
    "(SELECT COUNT(*) FROM workspace_members c WHERE c.workspace_id = w.id) "
    "FROM workspaces w JOIN workspace_members m ON m.workspace_id = w.id AND m.user_id = :u ";

// One set of targets is reused for every fetched row. Each fetch overwrites the fields, and take
// copies them out.
struct Row {
  Workspace w;
  std::string description, role;
  soci::indicator description_ind = soci::i_null;
  int personal = 0;
  long long members = 0;

  Workspace take() {
    // description_ind tells a NULL description from an empty one; NULL becomes nullopt.
    w.description = description_ind == soci::i_ok ? std::optional(description) : std::nullopt;
    w.personal = personal != 0;
    parse_role(role, w.role);
    // COUNT(*) arrives as long long and is narrowed to int.
    w.member_count = static_cast<int>(members);
    return w;
  }
};

// Targets are bound in kSelect's column order, so a new column must be added here at the same
// place.
void bind_row(soci::statement& st, Row& r) {
  st.exchange(soci::into(r.w.id));
  st.exchange(soci::into(r.w.name));
  st.exchange(soci::into(r.w.slug));
  st.exchange(soci::into(r.description, r.description_ind));
  st.exchange(soci::into(r.personal));
  st.exchange(soci::into(r.w.currency));
  st.exchange(soci::into(r.w.time_zone));
  st.exchange(soci::into(r.role));
  st.exchange(soci::into(r.members));
}
}  // namespace

json::object to_json(const Workspace& w) {
  json::object o;
  o["id"] = w.id;
  o["name"] = w.name;
  o["slug"] = w.slug;
  o["description"] = w.description ? json::value(*w.description) : json::value(nullptr);
  o["personal"] = w.personal;
  o["role"] = role_name(w.role);
  o["memberCount"] = w.member_count;
  o["currency"] = w.currency;
  o["timeZone"] = w.time_zone;
  return o;
}

std::vector<Workspace> list_for_user(soci::session& s, const std::string& user_id) {
  Row r;
  soci::statement st(s);
  bind_row(st, r);
  st.exchange(soci::use(user_id, "u"));
  // SOCI's low-level statement needs alloc, prepare, define_and_bind and execute in this order,
  // after the exchanges.
  st.alloc();
  // DESC puts personal workspaces (stored 1) before team ones (0), then sorts by name, with id
  // settling equal names.
  st.prepare(std::string(kSelect) + "ORDER BY w.personal DESC, w.name, w.id");
  st.define_and_bind();
  st.execute();
  std::vector<Workspace> out;
  while (st.fetch()) out.push_back(r.take());
  return out;
}

std::optional<Workspace> find_for_user(soci::session& s, const std::string& workspace_id,
                                       const std::string& user_id) {
  Row r;
  soci::statement st(s);
  bind_row(st, r);
  st.exchange(soci::use(user_id, "u"));
  st.exchange(soci::use(workspace_id, "id"));
  st.alloc();
  st.prepare(std::string(kSelect) + "WHERE w.id = :id");
  st.define_and_bind();
  st.execute();
  // No row means either that the workspace does not exist or that the user is not a member; both
  // give none.
  if (!st.fetch()) return std::nullopt;
  return r.take();
}

bool exists(soci::session& s, const std::string& workspace_id) {
  int n = 0;
  s << "SELECT COUNT(*) FROM workspaces WHERE id = :id", soci::into(n), soci::use(workspace_id);
  return n > 0;
}

std::string time_zone_of(soci::session& s, const std::string& workspace_id) {
  std::string zone;
  s << "SELECT time_zone FROM workspaces WHERE id = :id", soci::into(zone), soci::use(workspace_id);
  // An unknown workspace and a stored empty zone both give UTC.
  return s.got_data() && !zone.empty() ? zone : "UTC";
}

void insert(soci::session& s, const Workspace& w, const std::string& owner_id) {
  // created_at, updated_at and the owner's joined_at all get this one timestamp.
  long long now = now_ms();
  int personal = w.personal ? 1 : 0;
  // A missing description is written as NULL through the indicator; desc is then only a
  // placeholder.
  soci::indicator desc_ind = w.description ? soci::i_ok : soci::i_null;
  std::string desc = w.description.value_or("");
  s << "INSERT INTO workspaces (id, name, slug, description, personal, currency, time_zone, created_at, "
       "updated_at) VALUES (:id, :n, :s, :d, :p, :c, :z, :t, :t2)",
      soci::use(w.id), soci::use(w.name), soci::use(w.slug), soci::use(desc, desc_ind), soci::use(personal),
      soci::use(w.currency), soci::use(w.time_zone), soci::use(now), soci::use(now);
  add_member(s, w.id, owner_id, role_name(Role::owner), now);
}

// Writes every editable field from w and refreshes updated_at. The personal flag, created_at and
// memberships are left as they are.
void update(soci::session& s, const Workspace& w) {
  long long now = now_ms();
  soci::indicator desc_ind = w.description ? soci::i_ok : soci::i_null;
  std::string desc = w.description.value_or("");
  s << "UPDATE workspaces SET name = :n, slug = :s, description = :d, currency = :c, time_zone = :z, "
       "updated_at = :t WHERE id = :id",
      soci::use(w.name), soci::use(w.slug), soci::use(desc, desc_ind), soci::use(w.currency),
      soci::use(w.time_zone), soci::use(now), soci::use(w.id);
}

void remove(soci::session& s, const std::string& workspace_id) {
  s << "DELETE FROM workspaces WHERE id = :id", soci::use(workspace_id);
  // Last, as the entries version is the last row in the lock order.
  s << "DELETE FROM entries_versions WHERE workspace_id = :w", soci::use(workspace_id);
}

std::string workspace_name(soci::session& s, const std::string& workspace_id) {
  std::string name;
  s << "SELECT name FROM workspaces WHERE id = :w", soci::into(name), soci::use(workspace_id);
  // Empty when there is no such workspace, since name stays as initialised.
  return name;
}

std::vector<Member> members_of(soci::session& s, const std::string& workspace_id) {
  std::string id, name, email, role;
  soci::statement st =
      (s.prepare << "SELECT u.id, u.name, u.email, m.role FROM workspace_members m "
                    "JOIN users u ON u.id = m.user_id WHERE m.workspace_id = :w "
                    "ORDER BY u.name, u.id",
       soci::into(id), soci::into(name), soci::into(email), soci::into(role), soci::use(workspace_id));
  st.execute();
  std::vector<Member> members;
  while (st.fetch()) {
    // A role that does not parse stays viewer.
    Member m{id, name, email, Role::viewer};
    parse_role(role, m.role);
    members.push_back(m);
  }
  return members;
}

std::optional<std::string> member_role(soci::session& s, const std::string& workspace_id,
                                       const std::string& user_id) {
  std::string role;
  s << "SELECT role FROM workspace_members WHERE workspace_id = :w AND user_id = :u", soci::into(role),
      soci::use(workspace_id), soci::use(user_id);
  // got_data is false when there is no membership row, which gives none rather than an empty role.
  if (!s.got_data()) return std::nullopt;
  return role;
}

bool is_member(soci::session& s, const std::string& workspace_id, const std::string& user_id) {
  int n = 0;
  s << "SELECT COUNT(*) FROM workspace_members WHERE workspace_id = :w AND user_id = :u", soci::into(n),
      soci::use(workspace_id), soci::use(user_id);
  return n > 0;
}

int owner_count(soci::session& s, const std::string& workspace_id) {
  int owners = 0;
  // Compared with the literal text owner, which has to match what insert stores through
  // role_name(Role::owner).
  std::string owner = "owner";
  s << "SELECT COUNT(*) FROM workspace_members WHERE workspace_id = :w AND role = :r", soci::into(owners),
      soci::use(workspace_id), soci::use(owner);
  return owners;
}

void add_member(soci::session& s, const std::string& workspace_id, const std::string& user_id,
                std::string_view role, long long joined_at) {
  // Copied into a std::string to bind it, since the role arrives as a string_view.
  std::string name(role);
  s << "INSERT INTO workspace_members (workspace_id, user_id, role, joined_at) VALUES (:w, :u, :r, :t)",
      soci::use(workspace_id), soci::use(user_id), soci::use(name), soci::use(joined_at);
}

void set_member_role(soci::session& s, const std::string& workspace_id, const std::string& user_id,
                     Role role) {
  std::string name(role_name(role));
  s << "UPDATE workspace_members SET role = :r WHERE workspace_id = :w AND user_id = :u", soci::use(name),
      soci::use(workspace_id), soci::use(user_id);
}

void remove_member(soci::session& s, const std::string& workspace_id, const std::string& user_id) {
  s << "DELETE FROM workspace_members WHERE workspace_id = :w AND user_id = :u", soci::use(workspace_id),
      soci::use(user_id);
}

std::string create_personal_workspace(soci::session& s, const std::string& user_id,
                                      const std::string& user_name) {
  Workspace w;
  w.id = crypto::uuid_v4();
  // A person with no name gets Personal; someone named Ana gets "Ana's workspace".
  w.name = user_name.empty() ? "Personal" : user_name + "'s workspace";
  // A random suffix keeps personal slugs out of the way of team slugs people choose.
  w.slug = "personal-" + crypto::uuid_v4().substr(0, 8) + crypto::uuid_v4().substr(0, 4);
  w.personal = true;
  std::string zone;
  soci::indicator zone_ind = soci::i_null;
  s << "SELECT time_zone FROM users WHERE id = :u", soci::into(zone, zone_ind), soci::use(user_id);
  // The stored zone is used only when the row exists, the column is not NULL and the name is a
  // valid zone; otherwise Workspace's UTC default stays.
  if (s.got_data() && zone_ind == soci::i_ok && valid_time_zone(zone)) w.time_zone = zone;
  insert(s, w, user_id);
  return w.id;
}

}  // namespace chronavel::workspaces
