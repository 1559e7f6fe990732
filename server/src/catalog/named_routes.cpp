// Projects and tags of the active workspace: one set of handlers, told apart by the kind.
#include <boost/json.hpp>

#include "access/workspace_access.hpp"
#include "account/rules.hpp"
#include "catalog/budgets.hpp"
#include "catalog/client_store.hpp"
#include "catalog/routes.hpp"
#include "catalog/rules.hpp"
#include "catalog/store.hpp"
#include "core/clock.hpp"
#include "core/crypto.hpp"
#include "core/errors.hpp"
#include "core/json_body.hpp"
#include "pipeline/pipeline.hpp"
#include "tracking/entry_store.hpp"
#include "tracking/rounding.hpp"
#include "workspaces/rules.hpp"

namespace chronavel::catalog {

namespace json = boost::json;
using http::Response;

namespace {

// A project answers its rounding override beside its stored fields (`rounding` none: follows
// the workspace).
json::object to_json(Named kind, const NamedItem& item, json::storage_ptr sp = {},
                     const std::optional<tracking::ProjectRounding>& rounding = std::nullopt) {
  // When `sp` points at an arena, the object and its strings allocate there; the default storage
  // is used otherwise.
  json::object o(sp);
  o.reserve(10);
  o.emplace("id", item.id);
  o.emplace("workspaceId", item.workspace_id);
  o.emplace("name", item.name);
  o.emplace("color", item.color);
  // Only projects carry description, currency, archived, clientId and rounding; a tag answers just
  // id, workspaceId, name, color and the two timestamps.
  if (kind == Named::project) {
    if (item.description)
      o.emplace("description", *item.description);
    else
      o.emplace("description", nullptr);
    o.emplace("currency", item.currency);
    o.emplace("archived", item.archived);
    if (item.client_id)
      o.emplace("clientId", *item.client_id);
    else
      o.emplace("clientId", nullptr);
    o.emplace("rounding", tracking::to_json(rounding));
  }
  o.emplace("createdAt", format_iso8601(item.created_at));
  o.emplace("updatedAt", format_iso8601(item.updated_at));
  return o;
}

NamedItem find_item(soci::session& s, Named kind, const std::string& workspace_id, const std::string& id) {
  auto found = find_named(s, kind, workspace_id, id);
  if (!found) not_found(kind == Named::project ? "Project not found." : "Tag not found.");
  return *found;
}

std::string subject_of(Named kind) {
  return kind == Named::project ? "project" : "tag";
}

db::Table table_of(Named kind) {
  return kind == Named::project ? db::Table::projects : db::Table::tags;
}

// The project's rounding from a request: absent leaves it, null follows the workspace.
std::optional<std::optional<tracking::ProjectRounding>> read_rounding(const JsonBody& body) {
  // if_contains tells an absent key, which leaves the rounding untouched, apart from a sent one,
  // which is passed on whole to read_project_rounding.
  const auto* v = body.object().if_contains("rounding");
  if (!v) return std::nullopt;
  return tracking::read_project_rounding(*v);
}

// Tags never have a rounding, so no query runs for them.
std::optional<tracking::ProjectRounding> rounding_of(soci::session& s, Named kind, const NamedItem& item) {
  if (kind != Named::project) return std::nullopt;
  return tracking::project_rounding(s, item.id);
}

// A project's client must be one of the same workspace; null leaves the project without one.
void apply_project_client(soci::session& s, const JsonBody& body, NamedItem& p) {
  // An absent key changes nothing and null clears the client. An id must match a client found by
  // find_client within the project's own workspace.
  auto client = body.nullable_string("clientId");
  if (!client) return;
  if (*client && !find_client(s, p.workspace_id, **client))
    bad_request("clientId must name a client of this workspace.");
  p.client_id = *client;
}

void apply_project_fields(const JsonBody& body, NamedItem& p) {
  if (auto name = read_name(body, "Project")) p.name = *name;
  if (auto color = read_color(body)) p.color = *color;
  if (auto description = body.nullable_string("description")) {
    // Every member receives every description with each list: keep them short.
    if (*description && account::utf8_length(**description) > 2000)
      bad_request("The description must be at most 2000 characters.");
    // The description is stored as sent, without trimming, so an empty string is kept as "" and
    // only null clears it.
    p.description = *description;
  }
  // A project's currency can be replaced but not cleared, and a sent value must pass
  // valid_currency.
  if (auto currency = body.optional_string("currency")) {
    if (!workspaces::valid_currency(*currency))
      bad_request("currency must be a three-letter ISO 4217 code such as CZK.");
    p.currency = *currency;
  }
}

template <Named kind>
Response handle_list(Context& c) {
  return c.tx([&](soci::session& s) {
    auto caller = c.caller();
    // For tags, the budget and rounding maps stay empty, so every lookup below misses and gives
    // null.
    auto items = select_named(s, kind, caller.access.workspace_id);
    std::map<std::string, Budget> budgets;
    if constexpr (kind == Named::project) budgets = budgets_in(s, caller.access.workspace_id);
    sort_by_name(
        items, [](const NamedItem& i) -> const std::string& { return i.name; },
        [](const NamedItem& i) -> const std::string& { return i.id; });
    // One arena for the whole answer: a list is many small strings and objects.
    json::monotonic_resource arena;
    json::array out(&arena);
    out.reserve(items.size());
    tracking::ProjectRoundings rounding;
    if constexpr (kind == Named::project)
      rounding = tracking::Rounding::of_workspace(s, caller.access.workspace_id).overrides();
    for (const auto& item : items) {
      auto r = rounding.find(item.id);
      auto o =
          to_json(kind, item, &arena,
                  r == rounding.end() ? std::nullopt : std::optional<tracking::ProjectRounding>(r->second));
      if constexpr (kind == Named::project) {
        auto b = budgets.find(item.id);
        // A project without a budget answers "budget": null.
        o["budget"] = budget_json(b == budgets.end() ? std::nullopt : std::optional<Budget>(b->second));
      }
      out.push_back(std::move(o));
    }
    return Response::json(std::move(out));
  });
}

template <Named kind>
Response handle_get(Context& c) {
  return c.tx([&](soci::session& s) {
    auto caller = c.caller();
    auto item = find_item(s, kind, caller.access.workspace_id, c.params.at("id"));
    auto o = to_json(kind, item, {}, rounding_of(s, kind, item));
    if constexpr (kind == Named::project) {
      auto budget = budget_of(s, item.id);
      o["budget"] = budget_json(budget);
      // The usage is measured only when a budget exists; it uses c.now() and the project's
      // currency.
      o["budgetUsage"] = nullptr;
      if (budget) {
        BudgetMeter meter(s, item.workspace_id, c.now());
        o["budgetUsage"] = usage_json(meter.usage({item.id, item.name, item.currency, *budget}));
      }
    }
    return Response::json(std::move(o));
  });
}

template <Named kind>
Response handle_create(Context& c) {
  const auto& body = c.json();
  // A body without a name is refused before the transaction starts.
  body.required_string("name");
  // Rounding and budget are parsed before the transaction, so malformed values fail before any
  // lock is taken.
  auto rounding = kind == Named::project ? read_rounding(body) : std::nullopt;
  std::optional<Budget> budget;
  if constexpr (kind == Named::project)
    if (const auto* sent = body.object().if_contains("budget")) budget = read_budget(*sent);
  auto created = c.tx([&](soci::session& s) {
    auto caller = c.caller();
    // The workspace's names are read and claimed under its row lock: of two creates of one name
    // at the same moment, the second sees the first.
    c.db.lock_row(s, db::Table::workspaces, caller.access.workspace_id);
    NamedItem item;
    item.id = crypto::uuid_v4();
    item.workspace_id = caller.access.workspace_id;
    if constexpr (kind == Named::project) {
      // The palette colour is only a default; apply_project_fields replaces it when the body sends
      // a colour.
      item.color = next_palette_color(s, kind, item.workspace_id);
      item.currency = caller.access.currency;
      apply_project_fields(body, item);
      apply_project_client(s, body, item);
      // Checked after apply_project_fields has set the name from the body, while the workspace
      // lock is held.
      refuse_taken_name(s, kind, item.workspace_id, item.name);
    } else {
      // The dereference relies on required_string above, which ensures the key is present.
      item.name = *read_name(body, "Tag");
      refuse_taken_name(s, kind, item.workspace_id, item.name);
      auto color = read_color(body);
      // A tag takes the next palette colour only when no colour was sent.
      item.color = color ? *color : next_palette_color(s, kind, item.workspace_id);
    }
    item.created_at = item.updated_at = now_ms();
    insert_named(s, kind, item);
    // Saved after insert_named, because both refer to the new item's id.
    if (rounding) tracking::save_project_rounding(s, item.id, *rounding);
    if (budget) save_budget(s, item.id, budget);
    // The answer is built after saving, so it reports the stored rounding override.
    auto o = to_json(kind, item, {}, rounding_of(s, kind, item));
    if constexpr (kind == Named::project) o["budget"] = budget_json(budget);
    return o;
  });
  std::string id(created.at("id").as_string());
  // Reported after c.tx has returned, unlike the client handlers, which report inside the
  // transaction.
  c.changed({c.access.workspace_id, subject_of(kind) + ".created", subject_of(kind), id, nullptr, created});
  return Response::json(std::move(created), 201);
}

template <Named kind>
Response handle_update(Context& c) {
  const auto& id = c.params.at("id");
  const auto& body = c.json();
  auto rounding = kind == Named::project ? read_rounding(body) : std::nullopt;
  // The outer optional is empty when no "budget" key was sent, and save_budget runs only when one
  // was.
  std::optional<std::optional<Budget>> new_budget;
  if constexpr (kind == Named::project)
    if (const auto* sent = body.object().if_contains("budget")) new_budget = read_budget(*sent);
  std::optional<Budget> budget;
  json::value before;
  auto updated = c.tx([&](soci::session& s) {
    auto caller = c.caller();
    // A tag's new name is checked before anything is read; a project's with its other fields.
    std::optional<std::string> tag_name;
    if constexpr (kind == Named::tag) tag_name = read_name(body, "Tag");
    // A project counts as renamed whenever "name" is sent; a tag counts only when read_name gives
    // a value.
    bool renames = kind == Named::project ? body.has("name") : tag_name.has_value();
    // A new client is checked under the workspace's row lock too, which deleting a client holds.
    bool names_client = kind == Named::project && body.has("clientId");
    // Edits that neither rename nor change the client skip the workspace lock, so they do not wait
    // on other writes to the workspace. When taken, it comes before the item's row lock, in the
    // same order as create.
    if (renames || names_client) c.db.lock_row(s, db::Table::workspaces, caller.access.workspace_id);
    // Locked before it is read, so two saves of different fields both stay.
    c.db.lock_row(s, table_of(kind), id);
    auto item = find_item(s, kind, caller.access.workspace_id, id);
    // The snapshot includes rounding and budget, so "before" has the same shape as the answer.
    auto was = to_json(kind, item, {}, rounding_of(s, kind, item));
    if constexpr (kind == Named::project) was["budget"] = budget_json(budget_of(s, item.id));
    before = std::move(was);
    if constexpr (kind == Named::project) {
      apply_project_fields(body, item);
      apply_project_client(s, body, item);
      // The project's own id is excluded, so resending its current name does not conflict.
      if (renames) refuse_taken_name(s, kind, item.workspace_id, item.name, item.id);
    } else {
      if (tag_name) {
        // Checked before the name is assigned; the item's own id is excluded.
        refuse_taken_name(s, kind, item.workspace_id, *tag_name, item.id);
        item.name = *tag_name;
      }
      if (auto color = read_color(body)) item.color = *color;
    }
    item.updated_at = now_ms();
    update_named(s, kind, item);
    if (rounding) tracking::save_project_rounding(s, item.id, *rounding);
    if constexpr (kind == Named::project) {
      if (new_budget) save_budget(s, item.id, *new_budget);
      // Re-read after saving, so the answer shows what was stored.
      budget = budget_of(s, item.id);
    }
    auto o = to_json(kind, item, {}, rounding_of(s, kind, item));
    if constexpr (kind == Named::project) o["budget"] = budget_json(budget);
    return o;
  });
  c.changed({c.access.workspace_id, subject_of(kind) + ".updated", subject_of(kind), id, std::move(before),
             updated});
  return Response::json(std::move(updated));
}

template <Named kind>
Response handle_delete(Context& c) {
  const auto& id = c.params.at("id");
  c.tx([&](soci::session& s) {
    auto caller = c.caller();
    // Entries of the project or tag are locked first, before the item is looked up; an unknown id
    // still answers 404 from find_item.
    bool postgresql = c.db.dialect() == db::Dialect::postgresql;
    if constexpr (kind == Named::project)
      tracking::lock_entries_of_project(s, postgresql, id);
    else
      tracking::lock_entries_of_tag(s, postgresql, id);
    auto item = find_item(s, kind, caller.access.workspace_id, id);
    // Entries keep their data and lose the project (ON DELETE SET NULL); a tag leaves every
    // entry with it (ON DELETE CASCADE on the entry–tag links).
    delete_named(s, kind, item.id);
    // Reported after the delete, because the entries have just lost their project or tag.
    tracking::entries_changed(s, caller.access.workspace_id);
    // The snapshot has no rounding and no budget: to_json gets no rounding here, so "rounding"
    // goes out as null.
    c.changed({item.workspace_id, subject_of(kind) + ".deleted", subject_of(kind), item.id,
               to_json(kind, item), nullptr});
  });
  return Response::json(json::object{{"ok", true}});
}

template <Named kind>
std::vector<RouteRule> named_routes(const char* collection, const char* one) {
  using enum Who;
  constexpr auto header = WorkspaceFrom::header;
  // List and get are open to members, while the other three need an editor and a write
  // transaction; every route reads its workspace from the header.
  return {
      {{"GET", collection, member, header, Tx::read}, handle_list<kind>},
      {{"POST", collection, editor, header, Tx::write}, handle_create<kind>},
      {{"GET", one, member, header, Tx::read}, handle_get<kind>},
      {{"PUT", one, editor, header, Tx::write}, handle_update<kind>},
      {{"DELETE", one, editor, header, Tx::write}, handle_delete<kind>},
  };
}

}  // namespace

std::vector<RouteRule> project_routes() {
  return named_routes<Named::project>("/api/projects", "/api/projects/:id");
}

std::vector<RouteRule> tag_routes() {
  return named_routes<Named::tag>("/api/tags", "/api/tags/:id");
}

}  // namespace chronavel::catalog
