/*
 * Builds the OpenAPI 3.1 document from the registered routes, merged with a JSON description text
 * parsed once. Each route's colon path becomes a templated path, and its access, headers and body
 * limit become one operation. Summaries, query names, request body, success status and answer
 * schema come from the description found under "METHOD /path". `api_drift` compares the same keys
 * both ways to find routes and descriptions that lack a partner.
 */
#include "pipeline/openapi.hpp"

#include <set>
#include <string_view>

#include <boost/json.hpp>

namespace chronavel {

// Read only through `descriptions()`.
extern const std::string_view kApiDescriptions;

namespace json = boost::json;

namespace {

const json::object& descriptions() {
  // A function-local static is parsed on the first call only, and C++ makes that initialization
  // thread-safe. A text that is not a JSON object throws there.
  static const json::object parsed = json::parse(kApiDescriptions).as_object();
  return parsed;
}

// Keys use the route's own path form, such as "GET /api/projects/:id", not the templated OpenAPI
// form.
std::string key_of(const RouteInfo& r) {
  return std::string(r.method) + " " + r.path;
}

const char* who_name(Who who) {
  switch (who) {
    case Who::anyone:
      return "anyone";
    case Who::signed_in:
      return "signed_in";
    case Who::member:
      return "member";
    case Who::tracker:
      return "tracker";
    case Who::editor:
      return "editor";
    case Who::owner:
      return "owner";
    case Who::administrator:
      return "administrator";
  }
  // Reached only by a value outside the listed enumerators.
  return "unknown";
}

const char* who_text(Who who) {
  switch (who) {
    case Who::anyone:
      return "Anyone; no sign-in.";
    case Who::signed_in:
      return "Any signed-in user.";
    case Who::member:
      return "Members of the workspace, viewers included.";
    case Who::tracker:
      return "Owners, admins and members of the workspace (not viewers).";
    case Who::editor:
      return "Owners and admins of the workspace.";
    case Who::owner:
      return "The workspace's owner.";
    case Who::administrator:
      return "Service administrators.";
  }
  return "";
}

// "/api/projects/:id" → "/api/projects/{id}", and the names of its path parameters.
std::string openapi_path(const std::string& path, std::vector<std::string>& params) {
  std::string out;
  std::size_t i = 0;
  // Example: "/api/projects/:id/tasks" has ':' at index 14 and the next '/' at 17. That yields the
  // parameter "id" (length 17-14-1 = 2), then "{id}", and copying resumes at "/tasks". A parameter
  // in the last segment runs to the end.
  while (i < path.size()) {
    if (path[i] == ':') {
      std::size_t end = path.find('/', i);
      if (end == std::string::npos) end = path.size();
      params.push_back(path.substr(i + 1, end - i - 1));
      out += "{" + params.back() + "}";
      i = end;
    } else {
      out += path[i++];
    }
  }
  return out;
}

json::object json_content(const json::value& schema, std::string_view type = "application/json") {
  return json::object{{type, json::object{{"schema", schema}}}};
}

json::object operation(const RouteInfo& r, const json::object* d, std::vector<std::string>& path_params) {
  json::object op;
  // Without a description the summary is empty and no query, body or answer schema is emitted.
  op["summary"] = d ? d->at("summary") : json::value("");
  op["x-access"] = who_name(r.who);
  op["description"] = who_text(r.who);
  op["x-body-limit"] = static_cast<std::uint64_t>(r.body_limit);
  if (r.sessions_only) op["x-sessions-only"] = true;
  json::array params;
  for (const auto& p : path_params)
    params.push_back(
        json::object{{"in", "path"}, {"name", p}, {"required", true}, {"schema", {{"type", "string"}}}});
  if (r.workspace == WorkspaceFrom::header)
    params.push_back(
        json::object{{"in", "header"},
                     {"name", "X-Workspace-Id"},
                     {"description", "The workspace acted in; the personal workspace when absent."},
                     {"schema", {{"type", "string"}}}});
  // Every operation lists X-Time-Zone, whatever its workspace source.
  params.push_back(
      json::object{{"in", "header"},
                   {"name", "X-Time-Zone"},
                   {"description", "IANA zone of local days; else the user's last known, else UTC."},
                   {"schema", {{"type", "string"}}}});
  if (keyed_write(r))
    params.push_back(json::object{
        {"in", "header"},
        {"name", "Idempotency-Key"},
        {"description",
         "1 to 200 printable ASCII characters chosen by the client for this one change. The first successful "
         "answer is kept for the signed-in user for 24 hours; the same key again gets that answer (with "
         "Idempotent-Replayed: true) and changes nothing, the same key with a different method, path, "
         "workspace "
         "or body gets 422. Failed answers are not kept."},
        {"schema", {{"type", "string"}, {"minLength", 1}, {"maxLength", 200}}}});
  if (d && d->contains("query"))
    for (const auto& q : d->at("query").as_array())
      params.push_back(json::object{{"in", "query"}, {"name", q}, {"schema", {{"type", "string"}}}});
  op["parameters"] = std::move(params);
  // Two separate objects in the array mean either scheme alone suffices.
  if (r.who != Who::anyone)
    op["security"] =
        json::array{json::object{{"bearer", json::array{}}}, json::object{{"cookie", json::array{}}}};
  if (d && d->contains("body"))
    op["requestBody"] = json::object{{"required", true}, {"content", json_content(d->at("body"))}};
  json::object responses;
  // A route with a description must give "status"; `at` throws when it is missing.
  std::string status = d ? std::to_string(d->at("status").as_int64()) : "200";
  json::object ok{{"description", "Success."}};
  if (d && d->contains("answer"))
    ok["content"] = d->contains("answerType") ? json_content(d->at("answer"), d->at("answerType").as_string())
                                              : json_content(d->at("answer"));
  responses[status] = std::move(ok);
  // Failures point at the Error schema, which must exist among the description's components.
  responses["default"] =
      json::object{{"description", "A failure, with a sentence a person can read."},
                   {"content", json_content(json::object{{"$ref", "#/components/schemas/Error"}})}};
  op["responses"] = std::move(responses);
  return op;
}

}  // namespace

json::object openapi_document(const std::vector<RouteInfo>& routes) {
  const auto& desc = descriptions();
  const auto& ops = desc.at("operations").as_object();
  json::object paths;
  for (const auto& r : routes) {
    std::vector<std::string> path_params;
    std::string path = openapi_path(r.path, path_params);
    std::string method(r.method);
    // OpenAPI path items key their operations by lowercase method.
    for (auto& c : method) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const auto* d = ops.if_contains(key_of(r));
    auto& entry = paths[path];
    // The first method seen for a path creates its object, and later methods join it. The same
    // method and path twice keeps the last.
    if (!entry.is_object()) entry.emplace_object();
    entry.as_object()[method] = operation(r, d ? &d->as_object() : nullptr, path_params);
  }
  // A copy, so adding security schemes leaves the parsed description untouched.
  json::object components = desc.at("components").as_object();
  components["securitySchemes"] = json::object{
      {"bearer",
       {{"type", "http"},
        {"scheme", "bearer"},
        {"description", "The token of a sign-in (desktop), or a personal API token (chv_…)."}}},
      {"cookie",
       {{"type", "apiKey"}, {"in", "cookie"}, {"name", "chronavel_session"}, {"description", "Browsers."}}}};
  return json::object{{"openapi", "3.1.0"},
                      {"info", desc.at("info")},
                      {"paths", std::move(paths)},
                      {"components", std::move(components)}};
}

ApiDrift api_drift(const std::vector<RouteInfo>& routes) {
  ApiDrift drift;
  const auto& ops = descriptions().at("operations").as_object();
  std::set<std::string> routed;
  for (const auto& r : routes) {
    routed.insert(key_of(r));
    // A route registered twice without a description is listed twice. Undocumented keys follow
    // route order, and unknown ones follow the description's order.
    if (!ops.contains(key_of(r))) drift.undocumented.push_back(key_of(r));
  }
  for (const auto& [key, value] : ops)
    if (!routed.count(std::string(key))) drift.unknown.emplace_back(key);
  return drift;
}

}  // namespace chronavel
