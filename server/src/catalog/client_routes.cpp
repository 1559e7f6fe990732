// Clients of the active workspace: who pays for its projects. Owners and admins keep the list;
// every member reads it, with each client's hours and earnings of the caller's current month.
#include <boost/json.hpp>

#include "access/workspace_access.hpp"
#include "account/rules.hpp"
#include "catalog/client_store.hpp"
#include "catalog/routes.hpp"
#include "catalog/rules.hpp"
#include "catalog/store.hpp"
#include "core/clock.hpp"
#include "core/crypto.hpp"
#include "core/errors.hpp"
#include "core/json_body.hpp"
#include "core/local_time.hpp"
#include "pipeline/pipeline.hpp"
#include "reports/earnings.hpp"
#include "workspaces/rules.hpp"

namespace chronavel::catalog {

namespace json = boost::json;
using http::Response;

namespace {

// Limits are checked with account::utf8_length on the trimmed text; the country's limit of 64 is
// written inline in apply_fields.
constexpr std::size_t kMaxEmail = 254, kMaxAddress = 1000, kMaxVatId = 50;

// Absent values still appear as keys, holding null, so every client answer has the same set of
// fields.
json::value text_or_null(const std::optional<std::string>& text) {
  return text ? json::value(*text) : json::value(nullptr);
}

// Builds the shape used both for answers and for the before/after snapshots given to c.changed;
// the millisecond timestamps go out as ISO 8601 text.
json::object to_json(const Client& c) {
  return json::object{{"id", c.id},
                      {"workspaceId", c.workspace_id},
                      {"name", c.name},
                      {"email", text_or_null(c.email)},
                      {"address", text_or_null(c.address)},
                      {"country", text_or_null(c.country)},
                      {"vatId", text_or_null(c.vat_id)},
                      {"currency", c.currency},
                      {"archived", c.archived},
                      {"createdAt", format_iso8601(c.created_at)},
                      {"updatedAt", format_iso8601(c.updated_at)}};
}

// A present optional text field: null or blank clears it, otherwise trimmed and at most `limit`
// characters.
std::optional<std::optional<std::string>> read_text(const JsonBody& body, std::string_view key,
                                                    std::size_t limit, std::string_view label) {
  // Outer nullopt means the key was absent and the field stays as it is. An empty inner optional
  // means clear. For example, "  ab  " becomes "ab", and "   " clears the field.
  auto value = body.nullable_string(key);
  if (!value) return std::nullopt;
  if (!*value) return std::optional<std::string>();
  auto trimmed = account::trim(**value);
  if (trimmed.empty()) return std::optional<std::string>();
  // The length is measured after trimming, so surrounding spaces never count against the limit.
  if (account::utf8_length(trimmed) > limit)
    bad_request(std::string(label) + " must be at most " + std::to_string(limit) + " characters.");
  return std::optional(trimmed);
}

// Each field changes only when its key was sent. Create therefore applies the body over defaults,
// and update applies it over the stored row, with the same checks in both cases.
void apply_fields(const JsonBody& body, Client& c) {
  // The name is trimmed before it is stored, so the uniqueness check and the answer both see the
  // trimmed form.
  if (auto name = read_name(body, "Client")) c.name = account::trim(*name);
  if (auto email = read_text(body, "email", kMaxEmail, "The email address")) {
    // The format is checked only when a value remains; null or blank clears the email without any
    // check.
    if (*email && !account::valid_email(**email)) bad_request("Please enter a valid email address.");
    c.email = *email;
  }
  if (auto address = body.nullable_string("address")) {
    // Lines of an address keep their breaks; only the whole is trimmed.
    std::optional<std::string> kept;
    // Whitespace-only input clears the address, as read_text does for the other fields; the limit
    // applies to the trimmed text.
    if (*address && !account::trim(**address).empty()) kept = account::trim(**address);
    if (kept && account::utf8_length(*kept) > kMaxAddress)
      bad_request("The address must be at most " + std::to_string(kMaxAddress) + " characters.");
    c.address = kept;
  }
  if (auto country = read_text(body, "country", 64, "country")) {
    if (*country) {
      std::string code = **country;
      // Uppercased byte by byte before validation, so "cz" is accepted and stored as "CZ".
      for (auto& ch : code) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      if (!valid_country(code))
        bad_request("country must be a two-letter ISO 3166-1 country code such as CZ.");
      c.country = code;
    } else {
      c.country.reset();
    }
  }
  // The VAT ID is stored trimmed, with no check beyond its length.
  if (auto vat = read_text(body, "vatId", kMaxVatId, "The VAT ID")) c.vat_id = *vat;
  // Currency uses optional_string rather than nullable_string, so it can be replaced but never
  // cleared, and a sent value must pass valid_currency.
  if (auto currency = body.optional_string("currency")) {
    if (!workspaces::valid_currency(*currency))
      bad_request("currency must be a three-letter ISO 4217 code such as CZK.");
    c.currency = *currency;
  }
  // Archiving only sets the flag; handle_list still returns archived clients with "archived" set.
  if (auto archived = body.optional_bool("archived")) c.archived = *archived;
}

// The lookup is scoped to the workspace, so an id from another workspace answers 404, the same as
// an unknown id.
Client find_or_404(soci::session& s, const std::string& workspace_id, const std::string& id) {
  auto found = find_client(s, workspace_id, id);
  if (!found) not_found("Client not found.");
  return *found;
}

// Each client's seconds and earnings in the caller's current month, summed over its projects
// from the same figures the projects list shows, so the two lists agree.
struct MonthFigures {
  // Sum of the month seconds of every project that names this client.
  long long seconds = 0;
  // Totals are kept per currency and never converted; a client whose projects bill in CZK and EUR
  // gets two entries.
  std::map<std::string, long long> earned;  // by currency
};

// Month bounds come from the caller's own time zone, so members in different zones can see
// different figures. The map is keyed by client id, and projects without a client add nothing.
// When no project has a client, the two queries are skipped.
std::map<std::string, MonthFigures> month_figures(soci::session& s, const workspaces::Caller& caller) {
  const auto& w = caller.access.workspace_id;
  LocalTime local(caller.user.time_zone);
  auto now = now_ms();
  Millis month_start = local.start_of_month(now), month_end = local.start_of_next_month(now);
  auto client_of = client_of_projects(s, w);
  std::map<std::string, MonthFigures> out;
  if (client_of.empty()) return out;
  // For example, projects A (3600 s) and B (1800 s) of client X give X 5400 seconds.
  for (const auto& [project, d] : named_durations(s, Named::project, w, month_start, month_end))
    if (auto it = client_of.find(project); it != client_of.end()) out[it->second].seconds += d.month;
  reports::EntryScope scope{w, std::nullopt, month_start, month_end, caller.user.time_zone};
  // Earnings are grouped by project, and each project's per-currency amounts are added into its
  // client's entry for that currency.
  for (const auto& [project, amounts] : reports::earnings(s, scope, reports::GroupBy::project))
    if (auto it = client_of.find(project); it != client_of.end())
      for (const auto& a : amounts) out[it->second].earned[a.currency] += a.total;
  return out;
}

Response handle_list(Context& c) {
  return c.tx([&](soci::session& s) {
    auto caller = c.caller();
    auto clients = select_clients(s, caller.access.workspace_id);
    // The id breaks ties between equal names, so the order stays stable from one request to the
    // next.
    sort_by_name(
        clients, [](const Client& x) -> const std::string& { return x.name; },
        [](const Client& x) -> const std::string& { return x.id; });
    auto figures = month_figures(s, caller);
    json::array out;
    for (const auto& client : clients) {
      auto o = to_json(client);
      // operator[] inserts zero figures for a client with no tracked time, so every client answers
      // monthDuration 0 and an empty monthEarnings rather than missing keys.
      const auto& f = figures[client.id];
      json::array earned;
      for (const auto& [currency, total] : f.earned)
        earned.push_back({{"currency", currency}, {"total", total}});
      o["monthDuration"] = f.seconds;
      o["monthEarnings"] = std::move(earned);
      out.push_back(std::move(o));
    }
    return Response::json(std::move(out));
  });
}

// Answers only the stored fields; the month figures appear only in the list.
Response handle_get(Context& c) {
  return c.tx([&](soci::session& s) {
    return Response::json(to_json(find_or_404(s, c.access.workspace_id, c.params.at("id"))));
  });
}

Response handle_create(Context& c) {
  const auto& body = c.json();
  // A body without a name is rejected before any transaction or lock is taken.
  body.required_string("name");
  auto created = c.tx([&](soci::session& s) {
    const auto& w = c.access.workspace_id;
    // Names are read and claimed under the workspace's row lock: of two creates of one name at
    // the same moment, the second sees the first.
    c.db.lock_row(s, db::Table::workspaces, w);
    Client client;
    client.id = crypto::uuid_v4();
    client.workspace_id = w;
    // The workspace's currency is the default, and a currency in the body replaces it inside
    // apply_fields.
    client.currency = c.access.currency;
    apply_fields(body, client);
    // Checked after apply_fields, because the stored name is the trimmed one.
    refuse_taken_client_name(s, w, client.name);
    client.created_at = client.updated_at = now_ms();
    insert_client(s, client);
    // A creation is reported with a null "before" and the new client as "after", inside the
    // transaction.
    c.changed({w, "client.created", "client", client.id, nullptr, to_json(client)});
    return client;
  });
  return Response::json(to_json(created), 201);
}

Response handle_update(Context& c) {
  const auto& body = c.json();
  auto updated = c.tx([&](soci::session& s) {
    const auto& w = c.access.workspace_id;
    // Every change of a client holds the workspace's row, so two saves of different fields
    // both stay and a rename cannot meet another of the same name.
    c.db.lock_row(s, db::Table::workspaces, w);
    // The row is read after the lock is taken, so the fields applied below start from the latest
    // saved state.
    auto client = find_or_404(s, w, c.params.at("id"));
    // Taken before apply_fields changes the client, so the event records the previous state.
    auto before = to_json(client);
    apply_fields(body, client);
    // The check runs only when a name was sent, and the client's own id is excluded, so resending
    // the current name does not conflict with itself.
    if (body.has("name")) refuse_taken_client_name(s, w, client.name, client.id);
    client.updated_at = now_ms();
    update_client(s, client);
    c.changed({w, "client.updated", "client", client.id, std::move(before), to_json(client)});
    return client;
  });
  return Response::json(to_json(updated));
}

Response handle_delete(Context& c) {
  // Only the literal "true" forces the delete; an absent parameter counts as false and any other
  // text is refused.
  auto force = c.request.query_param("force");
  if (force && *force != "true" && *force != "false") bad_request("force must be true or false.");
  c.tx([&](soci::session& s) {
    const auto& w = c.access.workspace_id;
    c.db.lock_row(s, db::Table::workspaces, w);
    auto client = find_or_404(s, w, c.params.at("id"));
    // Without force, a client still named by projects answers 409. With force, delete_client first
    // detaches those projects, which then remain without a client.
    if (projects_of_client(s, client.id) > 0 && force != "true") conflict("Client has projects.");
    delete_client(s, client.id);
    c.changed({w, "client.deleted", "client", client.id, to_json(client), nullptr});
  });
  return Response::json(json::object{{"ok", true}});
}

}  // namespace

// List and get run in read transactions open to members; create, update and delete need an editor
// and a write transaction. Each route takes its workspace from the request header.
std::vector<RouteRule> client_routes() {
  using enum Who;
  constexpr auto header = WorkspaceFrom::header;
  return {
      {{"GET", "/api/clients", member, header, Tx::read}, handle_list},
      {{"POST", "/api/clients", editor, header, Tx::write}, handle_create},
      {{"GET", "/api/clients/:id", member, header, Tx::read}, handle_get},
      {{"PUT", "/api/clients/:id", editor, header, Tx::write}, handle_update},
      {{"DELETE", "/api/clients/:id", editor, header, Tx::write}, handle_delete},
  };
}

}  // namespace chronavel::catalog
