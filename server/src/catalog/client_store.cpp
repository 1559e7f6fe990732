/*
 * Stores and reads clients in the clients table through SOCI statements run in the caller's
 * session. Reads bind each row into one reused Client and copy it out per fetch, while the
 * optional text columns go through OptionalText so that SQL NULL stays apart from an empty string.
 * A lookup by id and the name check both walk every client of the workspace, so their cost grows
 * with the workspace's client count. Updates are scoped by id and workspace, deletes by id alone.
 */
#include "catalog/client_store.hpp"

#include "core/errors.hpp"
#include "core/text.hpp"

namespace chronavel::catalog {

namespace {

// Optional text columns: bound with an indicator each way.
struct OptionalText {
  // Meaningful only while `ind` is i_ok; for a NULL column it stays empty.
  std::string value;
  soci::indicator ind = soci::i_null;

  OptionalText() = default;
  // An absent optional becomes an empty value with i_null, so the database receives NULL rather
  // than an empty string.
  explicit OptionalText(const std::optional<std::string>& v)
      : value(v.value_or("")), ind(v ? soci::i_ok : soci::i_null) {}
  // Only an i_ok indicator yields a value; every other indicator reads back as absent.
  std::optional<std::string> get() const { return ind == soci::i_ok ? std::optional(value) : std::nullopt; }
};

}  // namespace

std::vector<Client> select_clients(soci::session& s, const std::string& workspace_id) {
  // Reused for every row: each fetch overwrites the fields bound with `into`, and the optional
  // fields and `archived` are copied in by hand below.
  Client c;
  OptionalText email, address, country, vat_id;
  // The column is read as an integer; any nonzero value reads back as true.
  int archived = 0;
  soci::statement st =
      (s.prepare << "SELECT id, workspace_id, name, email, address, country, vat_id, currency, archived, "
                    "created_at, updated_at FROM clients WHERE workspace_id = :w",
       soci::into(c.id), soci::into(c.workspace_id), soci::into(c.name), soci::into(email.value, email.ind),
       soci::into(address.value, address.ind), soci::into(country.value, country.ind),
       soci::into(vat_id.value, vat_id.ind), soci::into(c.currency), soci::into(archived),
       soci::into(c.created_at), soci::into(c.updated_at), soci::use(workspace_id));
  st.execute();
  std::vector<Client> out;
  while (st.fetch()) {
    c.email = email.get();
    c.address = address.get();
    c.country = country.get();
    c.vat_id = vat_id.get();
    c.archived = archived != 0;
    // Pushed as a copy, so the next fetch's overwrite of `c` leaves clients already collected
    // unchanged.
    out.push_back(c);
  }
  return out;
}

std::optional<Client> find_client(soci::session& s, const std::string& workspace_id, const std::string& id) {
  // Scans the workspace's list, so an id belonging to another workspace never matches and yields
  // nullopt.
  for (auto& c : select_clients(s, workspace_id))
    if (c.id == id) return std::move(c);
  return std::nullopt;
}

void insert_client(soci::session& s, const Client& c) {
  OptionalText email(c.email), address(c.address), country(c.country), vat_id(c.vat_id);
  int archived = c.archived ? 1 : 0;
  s << "INSERT INTO clients (id, workspace_id, name, email, address, country, vat_id, currency, archived, "
       "created_at, updated_at) VALUES (:id, :w, :n, :e, :a, :co, :v, :cur, :ar, :ca, :ua)",
      soci::use(c.id), soci::use(c.workspace_id), soci::use(c.name), soci::use(email.value, email.ind),
      soci::use(address.value, address.ind), soci::use(country.value, country.ind),
      soci::use(vat_id.value, vat_id.ind), soci::use(c.currency), soci::use(archived),
      soci::use(c.created_at), soci::use(c.updated_at);
}

void update_client(soci::session& s, const Client& c) {
  OptionalText email(c.email), address(c.address), country(c.country), vat_id(c.vat_id);
  int archived = c.archived ? 1 : 0;
  // Matching on workspace_id as well leaves another workspace's client untouched; id and
  // created_at are never rewritten.
  s << "UPDATE clients SET name = :n, email = :e, address = :a, country = :co, vat_id = :v, currency = :cur, "
       "archived = :ar, updated_at = :ua WHERE id = :id AND workspace_id = :w",
      soci::use(c.name), soci::use(email.value, email.ind), soci::use(address.value, address.ind),
      soci::use(country.value, country.ind), soci::use(vat_id.value, vat_id.ind), soci::use(c.currency),
      soci::use(archived), soci::use(c.updated_at), soci::use(c.id), soci::use(c.workspace_id);
}

// Runs in the caller's transaction and filters on the id only, so callers first find the client
// within their workspace, as handle_delete does.
void delete_client(soci::session& s, const std::string& id) {
  // Said here as well as by the foreign key, so it holds however the database was made.
  s << "UPDATE projects SET client_id = NULL WHERE client_id = :c", soci::use(id);
  s << "DELETE FROM clients WHERE id = :id", soci::use(id);
}

void refuse_taken_client_name(soci::session& s, const std::string& workspace_id, const std::string& name,
                              const std::string& except_id) {
  // The rows come oldest first, so when several names share the key, the conflict message quotes
  // the oldest one's stored name.
  auto key = text::name_key(name);
  std::string id, other;
  soci::statement st =
      (s.prepare << "SELECT id, name FROM clients WHERE workspace_id = :w ORDER BY created_at, id",
       soci::into(id), soci::into(other), soci::use(workspace_id));
  st.execute();
  while (st.fetch())
    if (id != except_id && text::name_key(other) == key)
      conflict("A client named \"" + other + "\" already exists.");
}

// Counts projects in every workspace that name this client id; a client with none gives 0.
int projects_of_client(soci::session& s, const std::string& client_id) {
  int n = 0;
  s << "SELECT COUNT(*) FROM projects WHERE client_id = :c", soci::into(n), soci::use(client_id);
  return n;
}

// Maps project id to client id; projects without a client are left out, so a lookup that misses
// means "no client".
std::map<std::string, std::string> client_of_projects(soci::session& s, const std::string& workspace_id) {
  std::map<std::string, std::string> out;
  std::string project, client;
  soci::statement st =
      (s.prepare << "SELECT id, client_id FROM projects WHERE workspace_id = :w AND client_id "
                    "IS NOT NULL",
       soci::into(project), soci::into(client), soci::use(workspace_id));
  st.execute();
  while (st.fetch()) out[project] = client;
  return out;
}

}  // namespace chronavel::catalog
