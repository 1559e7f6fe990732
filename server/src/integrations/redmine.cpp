// Redmine's REST API (JSON), authenticated by the user's API key.
#include <algorithm>

#include <boost/json.hpp>
#include <boost/url/encode.hpp>
#include <boost/url/rfc/unreserved_chars.hpp>

#include "integrations/adapter.hpp"
#include "integrations/outbound.hpp"

namespace chronavel::integrations {

namespace json = boost::json;
namespace urls = boost::urls;

namespace {

// The address the API paths are appended to. A fragment means nothing to a server and is
// dropped; a query would swallow the paths after it, so it is refused.
std::string base_of(const Settings& s) {
  // A missing "url" becomes the empty string and then fails the scheme check below. The fragment
  // is cut before trailing slashes are trimmed, so a value ending in "/redmine/#top" gives
  // "…/redmine", and every path appended afterwards starts with its own "/".
  auto it = s.find("url");
  std::string url = it == s.end() ? "" : it->second;
  if (auto hash = url.find('#'); hash != std::string::npos) url.erase(hash);
  while (!url.empty() && url.back() == '/') url.pop_back();
  if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0)
    throw TrackerError("The server address must start with http:// or https://.");
  if (url.find('?') != std::string::npos) throw TrackerError("The server address must not have a query (?).");
  return url;
}

std::vector<std::string> headers_of(const Settings& s) {
  auto it = s.find("apiKey");
  std::string key = it == s.end() ? "" : it->second;
  // An absent key and an empty key are refused alike, before any request is made.
  if (key.empty()) throw TrackerError("The API key is missing.");
  // The key is written into a header line, and a CR or LF would end that line and start another
  // header.
  for (char ch : key)
    if (ch == '\r' || ch == '\n') throw TrackerError("The API key is not valid.");
  return {"X-Redmine-API-Key: " + key, "Accept: application/json", "Content-Type: application/json"};
}

// Redmine answers 401/403/404 without a body; 422 lists its refusals.
[[noreturn]] void refuse(const OutboundAnswer& a) {
  // Each status maps to one fixed sentence, and every path throws, so callers can treat a call to
  // refuse as the end of the request.
  switch (a.status) {
    case 401:
      throw TrackerError("Redmine refused the API key.");
    case 403:
      throw TrackerError("This API key may not do that in Redmine.");
    case 404:
      throw TrackerError("Redmine does not know that issue or project.");
    case 422: {
      // Only string items of "errors" are kept. For ["Hours is invalid","Activity cannot be
      // blank"] the message reads "Redmine refused the time entry: Hours is invalid; Activity
      // cannot be blank.", and an unreadable or empty body leaves just the trailing period.
      std::string text;
      json::error_code ec;
      auto v = json::parse(a.body, ec);
      if (!ec && v.is_object())
        if (const auto* errors = v.as_object().if_contains("errors"); errors && errors->is_array())
          for (const auto& e : errors->as_array())
            if (e.is_string()) text += (text.empty() ? "" : "; ") + std::string(e.as_string());
      throw TrackerError("Redmine refused the time entry" +
                         (text.empty() ? std::string(".") : ": " + text + "."));
    }
    default:
      throw TrackerError("Redmine answered with status " + std::to_string(a.status) + ".");
  }
}

json::object get_json(const OutboundRules& r, const Settings& s, const std::string& path) {
  // The base address and the headers are checked before the call, so bad settings throw
  // TrackerError without any network traffic.
  auto a = call("GET", base_of(s) + path, headers_of(s), {}, r);
  if (a.status != 200) refuse(a);
  json::error_code ec;
  auto v = json::parse(a.body, ec);
  // A 200 whose body is not a JSON object is treated as a failure, so callers can index the result
  // without further checks.
  if (ec || !v.is_object()) throw TrackerError("Redmine's answer could not be read.");
  return v.as_object();
}

std::string text_of(const json::object& o, const char* key) {
  // Redmine sends ids as JSON integers and names as strings; both come back as text here, and any
  // other type, or a missing key, yields the empty string.
  const auto* v = o.if_contains(key);
  if (!v) return {};
  if (v->is_string()) return std::string(v->as_string());
  if (v->is_int64()) return std::to_string(v->as_int64());
  return {};
}

const json::array& array_of(const json::object& o, const char* key) {
  // A static empty array lets the function return a reference in every case; the reference stays
  // valid only as long as `o`.
  static const json::array empty;
  const auto* v = o.if_contains(key);
  return v && v->is_array() ? v->as_array() : empty;
}

bool all_digits(const std::string& s) {
  // With at most nine digits the value is below 10^9, so std::stoll in push_time and the issue
  // path built in search_issues get a plain positive number; the empty string and any sign are
  // refused.
  return !s.empty() && s.size() < 10 &&
         std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

class Redmine final : public Adapter {
 public:
  std::string id() const override { return "redmine"; }
  std::string name() const override { return "Redmine"; }
  Capabilities capabilities() const override { return {true, true, true, true, true}; }
  std::vector<SettingsField> settings_fields() const override {
    return {{"url", "Server URL", "url", "https://redmine.example.com", "The address of your Redmine", true},
            {"apiKey", "API key", "password", "", "My account → API access key", true}};
  }

  void test(const OutboundRules& r, const Settings& s) const override {
    // The body of the current-user answer is not used: a 200 with a JSON object is the whole test,
    // and anything else throws.
    get_json(r, s, "/users/current.json");
  }

  std::vector<Issue> search_issues(const OutboundRules& r, const Settings& s, const std::string& query,
                                   const std::optional<std::string>& project_id) const override {
    std::string base = base_of(s);
    std::vector<Issue> out;
    std::string q = query;
    // A leading "#" is stripped so "#42" finds issue 42 directly, in the same form as the key that
    // issue_of builds.
    if (!q.empty() && q.front() == '#') q.erase(0, 1);
    // A number finds that issue directly as well as by its subject.
    if (all_digits(q)) {
      // 404 and 403 on the direct lookup mean "no such visible issue" and only skip the direct
      // hit, while other statuses abort the whole search.
      auto a = call("GET", base + "/issues/" + q + ".json", headers_of(s), {}, r);
      if (a.status == 200) {
        json::error_code ec;
        auto v = json::parse(a.body, ec);
        if (!ec && v.is_object())
          if (const auto* i = v.as_object().if_contains("issue"); i && i->is_object())
            out.push_back(issue_of(base, i->as_object()));
      } else if (a.status != 404 && a.status != 403) {
        refuse(a);
      }
    }
    std::string path =
        "/issues.json?status_id=*&limit=25&subject=~" + urls::encode(query, urls::unreserved_chars);
    if (project_id) path += "&project_id=" + urls::encode(*project_id, urls::unreserved_chars);
    auto answer = get_json(r, s, path);
    for (const auto& i : array_of(answer, "issues"))
      if (i.is_object()) {
        auto issue = issue_of(base, i.as_object());
        // Only the first result can be the direct hit, so comparing against out.front() is enough
        // to keep that issue from appearing twice.
        if (out.empty() || out.front().id != issue.id) out.push_back(std::move(issue));
      }
    return out;
  }

  std::vector<TrackerProject> list_projects(const OutboundRules& r, const Settings& s) const override {
    std::string base = base_of(s);
    std::vector<TrackerProject> out;
    // A single request is made, so no more than the first 100 projects are listed.
    auto answer = get_json(r, s, "/projects.json?limit=100");
    for (const auto& p : array_of(answer, "projects"))
      if (p.is_object()) {
        const auto& o = p.as_object();
        std::string identifier = text_of(o, "identifier");
        // The project's page address is built from its text identifier, while the id keeps the
        // numeric value used for booking time.
        out.push_back({text_of(o, "id"), text_of(o, "name"), identifier, base + "/projects/" + identifier});
      }
    return out;
  }

  std::vector<Activity> list_activities(const OutboundRules& r, const Settings& s) const override {
    std::vector<Activity> out;
    auto answer = get_json(r, s, "/enumerations/time_entry_activities.json");
    for (const auto& a : array_of(answer, "time_entry_activities"))
      if (a.is_object()) {
        const auto& o = a.as_object();
        const auto* active = o.if_contains("active");
        // Entries without an "active" flag are kept; only an explicit false drops them, as does a
        // non-integer id on the next line.
        if (active && active->is_bool() && !active->as_bool()) continue;
        if (const auto* id = o.if_contains("id"); id && id->is_int64())
          out.push_back({id->as_int64(), text_of(o, "name")});
      }
    return out;
  }

  void push_time(const OutboundRules& r, const Settings& s, const TimePush& p) const override {
    // all_digits also guarantees that std::stoll below cannot throw or overflow.
    if (!all_digits(p.target_id)) throw TrackerError("The linked Redmine target has no numeric id.");
    json::object entry{{"hours", p.hours}, {"spent_on", p.spent_on}, {"comments", p.comments}};
    // Redmine books a project by its numeric id only.
    entry[p.link_type == "project" ? "project_id" : "issue_id"] = std::stoll(p.target_id);
    if (p.activity_id) entry["activity_id"] = *p.activity_id;
    auto a = call("POST", base_of(s) + "/time_entries.json", headers_of(s),
                  json::serialize(json::object{{"time_entry", std::move(entry)}}), r);
    // 201 is the usual answer for a created entry, and 200 is accepted as success too; any other
    // status throws through refuse.
    if (a.status != 201 && a.status != 200) refuse(a);
  }

 private:
  static Issue issue_of(const std::string& base, const json::object& o) {
    Issue i;
    i.id = text_of(o, "id");
    // The key shows the number with a "#", the same form search_issues strips from a query.
    i.key = "#" + i.id;
    i.title = text_of(o, "subject");
    i.url = base + "/issues/" + i.id;
    if (const auto* p = o.if_contains("project"); p && p->is_object()) {
      i.project_name = text_of(p->as_object(), "name");
      i.project_id = text_of(p->as_object(), "id");
    }
    return i;
  }
};

}  // namespace

std::unique_ptr<Adapter> make_redmine_adapter() {
  // Each call returns a new, stateless adapter.
  return std::make_unique<Redmine>();
}

}  // namespace chronavel::integrations
