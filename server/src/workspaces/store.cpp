#include "workspaces/store.hpp"

#include "core/clock.hpp"
#include "core/crypto.hpp"

namespace chronavel::workspaces {

namespace json = boost::json;

namespace {
constexpr const char* kSelect =
    "SELECT w.id, w.name, w.slug, w.description, w.personal, w.currency, m.role, "
    "(SELECT COUNT(*) FROM workspace_members c WHERE c.workspace_id = w.id) "
    "FROM workspaces w JOIN workspace_members m ON m.workspace_id = w.id AND m.user_id = :u ";

struct Row {
  Workspace w;
  std::string description, role;
  soci::indicator description_ind = soci::i_null;
  int personal = 0;
  long long members = 0;

  Workspace take() {
    w.description = description_ind == soci::i_ok ? std::optional(description) : std::nullopt;
    w.personal = personal != 0;
    parse_role(role, w.role);
    w.member_count = static_cast<int>(members);
    return w;
  }
};

void bind_row(soci::statement& st, Row& r) {
  st.exchange(soci::into(r.w.id));
  st.exchange(soci::into(r.w.name));
  st.exchange(soci::into(r.w.slug));
  st.exchange(soci::into(r.description, r.description_ind));
  st.exchange(soci::into(r.personal));
  st.exchange(soci::into(r.w.currency));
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
  return o;
}

std::vector<Workspace> list_for_user(soci::session& s, const std::string& user_id) {
  Row r;
  soci::statement st(s);
  bind_row(st, r);
  st.exchange(soci::use(user_id, "u"));
  st.alloc();
  st.prepare(std::string(kSelect) + "ORDER BY w.personal DESC, w.name, w.id");
  st.define_and_bind();
  st.execute();
  std::vector<Workspace> out;
  while (st.fetch()) out.push_back(r.take());
  return out;
}

std::optional<Workspace> find_for_user(soci::session& s, const std::string& workspace_id, const std::string& user_id) {
  Row r;
  soci::statement st(s);
  bind_row(st, r);
  st.exchange(soci::use(user_id, "u"));
  st.exchange(soci::use(workspace_id, "id"));
  st.alloc();
  st.prepare(std::string(kSelect) + "WHERE w.id = :id");
  st.define_and_bind();
  st.execute();
  if (!st.fetch()) return std::nullopt;
  return r.take();
}

bool exists(soci::session& s, const std::string& workspace_id) {
  int n = 0;
  s << "SELECT COUNT(*) FROM workspaces WHERE id = :id", soci::into(n), soci::use(workspace_id);
  return n > 0;
}

void insert(soci::session& s, const Workspace& w, const std::string& owner_id) {
  long long now = now_ms();
  int personal = w.personal ? 1 : 0;
  soci::indicator desc_ind = w.description ? soci::i_ok : soci::i_null;
  std::string desc = w.description.value_or("");
  s << "INSERT INTO workspaces (id, name, slug, description, personal, currency, created_at, updated_at) "
       "VALUES (:id, :n, :s, :d, :p, :c, :t, :t2)",
      soci::use(w.id), soci::use(w.name), soci::use(w.slug), soci::use(desc, desc_ind), soci::use(personal),
      soci::use(w.currency), soci::use(now), soci::use(now);
  std::string role = "owner";
  s << "INSERT INTO workspace_members (workspace_id, user_id, role, joined_at) VALUES (:w, :u, :r, :t)",
      soci::use(w.id), soci::use(owner_id), soci::use(role), soci::use(now);
}

void update(soci::session& s, const Workspace& w) {
  long long now = now_ms();
  soci::indicator desc_ind = w.description ? soci::i_ok : soci::i_null;
  std::string desc = w.description.value_or("");
  s << "UPDATE workspaces SET name = :n, slug = :s, description = :d, currency = :c, updated_at = :t WHERE id = :id",
      soci::use(w.name), soci::use(w.slug), soci::use(desc, desc_ind), soci::use(w.currency), soci::use(now),
      soci::use(w.id);
}

void remove(soci::session& s, const std::string& workspace_id) {
  s << "DELETE FROM workspaces WHERE id = :id", soci::use(workspace_id);
}

std::string create_personal_workspace(soci::session& s, const std::string& user_id, const std::string& user_name) {
  Workspace w;
  w.id = crypto::uuid_v4();
  w.name = user_name.empty() ? "Personal" : user_name + "'s workspace";
  // A random suffix keeps personal slugs out of the way of team slugs people choose.
  w.slug = "personal-" + crypto::uuid_v4().substr(0, 8) + crypto::uuid_v4().substr(0, 4);
  w.personal = true;
  insert(s, w, user_id);
  return w.id;
}

}  // namespace chronavel::workspaces
