#include "integrations/store.hpp"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "core/errors.hpp"
#include "db/query.hpp"
#include "tracking/links.hpp"

namespace chronavel::integrations {

namespace json = boost::json;

namespace {

json::object parse_object(const std::string& text) {
  json::error_code ec;
  auto v = json::parse(text, ec);
  return !ec && v.is_object() ? v.as_object() : json::object{};
}

bool is_password(const Adapter& adapter, const std::string& key) {
  for (const auto& f : adapter.settings_fields())
    if (f.key == key) return f.type == "password";
  return false;
}

constexpr const char* kInstanceColumns =
    "SELECT id, workspace_id, adapter_id, name, enabled, settings, tag_mappings, project_mappings "
    "FROM integration_instances ";

std::vector<Instance> run(soci::session& s, db::Query& q) {
  std::vector<Instance> out;
  Instance i;
  std::string name, settings, tags, projects;
  soci::indicator name_ind = soci::i_ok;
  int enabled = 0;
  soci::statement st(s);
  st.exchange(soci::into(i.id));
  st.exchange(soci::into(i.workspace_id));
  st.exchange(soci::into(i.adapter_id));
  st.exchange(soci::into(name, name_ind));
  st.exchange(soci::into(enabled));
  st.exchange(soci::into(settings));
  st.exchange(soci::into(tags));
  st.exchange(soci::into(projects));
  q.prepare(st);
  st.execute();
  while (st.fetch()) {
    Instance row = i;
    row.name = name_ind == soci::i_null ? std::nullopt : std::optional<std::string>(name);
    row.enabled = enabled != 0;
    row.settings = parse_object(settings);
    row.tag_mappings = parse_object(tags);
    row.project_mappings = parse_object(projects);
    out.push_back(std::move(row));
  }
  return out;
}

}  // namespace

std::vector<Instance> instances_of(soci::session& s, const std::string& workspace_id) {
  db::Query q(kInstanceColumns);
  q.append("WHERE workspace_id = ").append(q.bind(workspace_id)).append(" ORDER BY created_at, id");
  return run(s, q);
}

std::optional<Instance> find_instance(soci::session& s, const std::string& workspace_id,
                                      const std::string& id) {
  db::Query q(kInstanceColumns);
  q.append("WHERE workspace_id = ").append(q.bind(workspace_id)).append(" AND id = ").append(q.bind(id));
  auto found = run(s, q);
  if (found.empty()) return std::nullopt;
  return found.front();
}

namespace {

// An instance's stored columns as they are bound.
struct InstanceColumns {
  explicit InstanceColumns(const Instance& i)
      : settings(json::serialize(i.settings)),
        tags(json::serialize(i.tag_mappings)),
        projects(json::serialize(i.project_mappings)),
        name(i.name.value_or("")),
        name_ind(i.name ? soci::i_ok : soci::i_null),
        enabled(i.enabled ? 1 : 0) {}
  std::string settings, tags, projects, name;
  soci::indicator name_ind;
  int enabled;
};

}  // namespace

void insert_instance(soci::session& s, const Instance& i) {
  InstanceColumns c(i);
  long long now = now_ms();
  s << "INSERT INTO integration_instances (id, workspace_id, adapter_id, name, enabled, settings, "
       "tag_mappings, "
       "project_mappings, created_at) VALUES (:id, :w, :a, :n, :e, :s, :t, :p, :c)",
      soci::use(i.id), soci::use(i.workspace_id), soci::use(i.adapter_id), soci::use(c.name, c.name_ind),
      soci::use(c.enabled), soci::use(c.settings), soci::use(c.tags), soci::use(c.projects), soci::use(now);
}

void update_instance(soci::session& s, const Instance& i) {
  InstanceColumns c(i);
  s << "UPDATE integration_instances SET name = :n, enabled = :e, settings = :s, tag_mappings = :t, "
       "project_mappings = :p WHERE id = :id AND workspace_id = :w",
      soci::use(c.name, c.name_ind), soci::use(c.enabled), soci::use(c.settings), soci::use(c.tags),
      soci::use(c.projects), soci::use(i.id), soci::use(i.workspace_id);
}

json::object to_json(const Instance& i, const Adapter& adapter) {
  json::object settings;
  for (const auto& [key, value] : i.settings)
    settings[key] = is_password(adapter, std::string(key)) ? json::value("") : value;
  return json::object{{"instanceId", i.id},
                      {"name", i.name ? json::value(*i.name) : json::value(nullptr)},
                      {"enabled", i.enabled},
                      {"settings", std::move(settings)},
                      {"tagMappings", i.tag_mappings},
                      {"projectMappings", i.project_mappings}};
}

Settings open_settings(Secrets& secrets, const Adapter& adapter, const json::object& stored) {
  Settings out;
  for (const auto& [key, value] : stored) {
    if (!value.is_string()) continue;
    std::string text(value.as_string());
    if (is_password(adapter, std::string(key)) && Secrets::is_sealed(text)) text = secrets.open(text);
    out[std::string(key)] = text;
  }
  return out;
}

json::object seal_settings(Secrets& secrets, const Adapter& adapter, const json::value& incoming,
                           const json::object* previous) {
  if (!incoming.is_object()) bad_request("settings must be an object of texts.");
  const auto& in = incoming.as_object();
  json::object out;
  // A stored secret was given for one address: once any other setting changes it is not sent on
  // unless typed again, or whoever may edit the connection could point it at a server of theirs.
  bool others_kept = true;
  std::vector<std::string> secrets_left;
  for (const auto& f : adapter.settings_fields()) {
    const auto* v = in.if_contains(f.key);
    std::string text;
    if (v && v->is_string()) {
      text = std::string(v->as_string());
    } else if (v && (v->is_int64() || v->is_uint64() || v->is_double())) {
      text = json::serialize(*v);
    } else if (v && !v->is_null()) {
      bad_request("settings." + f.key + " must be a text.");
    }
    if (text.size() > 2000) bad_request("settings." + f.key + " must be at most 2000 characters.");
    if (f.type == "password") {
      // Pages get password values back empty: an empty value means "keep what is stored".
      if (text.empty())
        secrets_left.push_back(f.key);
      else
        out[f.key] = secrets.seal(text);
      continue;
    }
    if (v) {
      out[f.key] = text;
    } else if (previous) {
      if (const auto* old = previous->if_contains(f.key)) out[f.key] = *old;
    }
    if (previous) {
      const auto* old = previous->if_contains(f.key);
      const auto* now = out.if_contains(f.key);
      if ((old == nullptr) != (now == nullptr) || (old && *old != *now)) others_kept = false;
    }
  }
  if (previous && others_kept)
    for (const auto& key : secrets_left)
      if (const auto* old = previous->if_contains(key)) out[key] = *old;
  return out;
}

std::string missing_field(const Adapter& adapter, const Settings& settings) {
  for (const auto& f : adapter.settings_fields()) {
    if (!f.required) continue;
    auto it = settings.find(f.key);
    if (it == settings.end() || it->second.empty()) return f.label + " is required.";
  }
  return {};
}

void delete_instance(soci::session& s, const std::string& workspace_id, const std::string& id) {
  tracking::delete_links_to(s, workspace_id, id);
  s << "DELETE FROM integration_instances WHERE id = :id AND workspace_id = :w", soci::use(id),
      soci::use(workspace_id);
}

}  // namespace chronavel::integrations
