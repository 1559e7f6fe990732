// Real answers of a running service checked against the schemas its own document gives for them,
// so the document (and the page types generated from it) cannot drift from what is answered.
#include <regex>
#include <set>

#include "test_support.hpp"

namespace chronavel::testing {
namespace {

using boost::json::value;
namespace json = boost::json;

// A small JSON Schema check for the subset the document uses: type (a name or a list), enum,
// properties/required/additionalProperties, items, $ref, oneOf, allOf and the date formats.
// Stricter than JSON Schema in one way on purpose: an object schema that lists properties admits
// no others unless it says additionalProperties, so a field added to an answer must be described.
class SchemaCheck {
 public:
  // Keeps a reference to the document's components/schemas object, so the document must outlive
  // the checker. at() throws if either key is missing.
  explicit SchemaCheck(const json::object& document)
      : schemas_(document.at("components").at("schemas").as_object()) {}

  // An empty result means the value conforms. Each error starts with a path rooted at "$", such as
  // "$.role" or "$[2].id".
  std::vector<std::string> errors(const value& schema, const value& v) const {
    std::vector<std::string> out;
    check(schema, v, "$", out);
    return out;
  }

 private:
  // Follows $ref by the text after its last slash, so "#/components/schemas/Workspace" looks up
  // "Workspace". A reference to another reference is followed recursively. An unknown name throws,
  // which ends the test with an exception rather than a recorded error.
  const json::object& resolve(const value& schema) const {
    const auto& o = schema.as_object();
    if (const auto* r = o.if_contains("$ref")) {
      std::string name(r->as_string());
      name = name.substr(name.rfind('/') + 1);
      const auto* target = schemas_.if_contains(name);
      if (!target) throw std::runtime_error("unknown schema " + name);
      return resolve(*target);
    }
    return o;
  }

  // "integer" accepts only values held as signed or unsigned integers, so 1.0 parsed as a double
  // fails it while "number" accepts it. A type name outside this list never matches.
  static bool has_type(const value& v, std::string_view type) {
    if (type == "null") return v.is_null();
    if (type == "boolean") return v.is_bool();
    if (type == "integer") return v.is_int64() || v.is_uint64();
    if (type == "number") return v.is_number();
    if (type == "string") return v.is_string();
    if (type == "array") return v.is_array();
    if (type == "object") return v.is_object();
    return false;
  }

  // Properties, required names and the additionalProperties rule of an object schema, with the
  // parts of an allOf merged into one.
  struct Shape {
    // Points into the document, so these pointers live only as long as the document.
    std::map<std::string, const value*> properties;
    std::set<std::string> required;
    // Stays null when no part says additionalProperties, which check treats the same as false.
    const value* additional = nullptr;
  };
  // allOf parts are merged before the schema's own keywords, so a property the schema lists itself
  // replaces one of the same name from a part. Required names accumulate, and the last
  // additionalProperties seen wins.
  void collect(const json::object& s, Shape& shape) const {
    if (const auto* all = s.if_contains("allOf"))
      for (const auto& part : all->as_array()) collect(resolve(part), shape);
    if (const auto* props = s.if_contains("properties"))
      for (const auto& [k, p] : props->as_object()) shape.properties[std::string(k)] = &p;
    if (const auto* req = s.if_contains("required"))
      for (const auto& k : req->as_array()) shape.required.insert(std::string(k.as_string()));
    if (const auto* add = s.if_contains("additionalProperties")) shape.additional = add;
  }

  void check(const value& schema_value, const value& v, const std::string& at,
             std::vector<std::string>& out) const {
    const auto& s = resolve(schema_value);
    // Exactly one branch must pass. Two or more matches fail as surely as none. Only the first
    // error of the first failing branch is shown. Returning here means no keyword beside oneOf in
    // the same schema is checked.
    if (const auto* one = s.if_contains("oneOf")) {
      int matches = 0;
      std::vector<std::string> first;
      for (const auto& branch : one->as_array()) {
        std::vector<std::string> e;
        check(branch, v, at, e);
        if (e.empty())
          ++matches;
        else if (first.empty())
          first = e;
      }
      if (matches != 1)
        out.push_back(at + ": matches " + std::to_string(matches) + " of oneOf" +
                      (first.empty() ? "" : " (" + first[0] + ")"));
      return;
    }
    // A list of types passes if any one matches, so ["string","null"] admits both. On a mismatch
    // the check stops, so a wrong-typed value does not also produce enum, item or field errors;
    // the value is cut to 80 characters in the message.
    if (const auto* type = s.if_contains("type")) {
      bool ok = false;
      if (type->is_string()) {
        ok = has_type(v, type->as_string());
      } else {
        for (const auto& t : type->as_array()) ok = ok || has_type(v, t.as_string());
      }
      if (!ok) {
        out.push_back(at + ": " + json::serialize(v).substr(0, 80) + " is not " + json::serialize(*type));
        return;
      }
    }
    if (const auto* options = s.if_contains("enum")) {
      bool found = false;
      // Uses JSON value equality, so the string "1" does not match the number 1.
      for (const auto& o : options->as_array()) found = found || o == v;
      if (!found)
        out.push_back(at + ": " + json::serialize(v) + " is not one of " + json::serialize(*options));
    }
    // Formats are checked only on strings. date-time requires milliseconds and a Z suffix, as in
    // 2026-12-01T08:00:00.000Z, so 2026-12-01T08:00:00Z fails. The regexes are static, so they are
    // compiled once.
    if (const auto* format = s.if_contains("format"); format && v.is_string()) {
      static const std::regex instant(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z)"),
          day(R"(\d{4}-\d{2}-\d{2})");
      std::string text(v.as_string());
      if ((*format == "date-time" && !std::regex_match(text, instant)) ||
          (*format == "date" && !std::regex_match(text, day)))
        out.push_back(at + ": " + text + " is not a " + std::string(format->as_string()));
    }
    // Each array element is checked against items with its index in the path, as in "$[2]".
    if (v.is_array())
      if (const auto* items = s.if_contains("items"))
        for (std::size_t i = 0; i < v.as_array().size(); ++i)
          check(*items, v.as_array()[i], at + "[" + std::to_string(i) + "]", out);
    // Object rules apply only when the schema mentions properties, allOf or additionalProperties,
    // so a bare type object admits any fields. A missing required name is reported. An unlisted
    // field fails unless additionalProperties is true or a schema; true accepts it unchecked, and
    // a schema checks it.
    if (v.is_object() &&
        (s.contains("properties") || s.contains("allOf") || s.contains("additionalProperties"))) {
      Shape shape;
      collect(s, shape);
      for (const auto& name : shape.required)
        if (!v.as_object().contains(name)) out.push_back(at + ": lacks " + name);
      for (const auto& [k, field] : v.as_object()) {
        std::string key(k), where = at + "." + key;
        if (auto it = shape.properties.find(key); it != shape.properties.end())
          check(*it->second, field, where, out);
        else if (!shape.additional || *shape.additional == false)
          out.push_back(where + ": not in the document");
        else if (shape.additional->is_object())
          check(*shape.additional, field, where, out);
      }
    }
  }

  // Refers into the fixture's document_, which is filled before check_ is built.
  const json::object& schemas_;
};

// Parameterized by backend name. Each test gets its own service and database, so the administrator
// and flag changes do not leak into other tests.
class OpenApiAnswers : public ::testing::TestWithParam<std::string> {
 protected:
  // Its own database: an administrator and flag changes stay in it.
  void SetUp() override {
    svc_ = std::make_unique<TestService>(GetParam());
    auto doc = svc_->request("GET", "/api/openapi.json");
    ASSERT_EQ(doc.status, 200);
    // The document is copied into document_ before check_ is built, because SchemaCheck keeps a
    // reference into it.
    document_ = doc.json().as_object();
    check_ = std::make_unique<SchemaCheck>(document_);
  }

  // Sends a request and checks its answer against the document's schema for the route and the
  // status it answered; returns the answer for the next step.
  value call(const std::string& method, const std::string& target, const std::string& body,
             const Headers& headers, int expected_status = 0) {
    // Sends the request and looks up the operation and the response for the status actually
    // answered. It then checks the body against that response's application/json schema, records
    // the operation as covered and returns the parsed body.
    auto r = svc_->request(method, target, body, headers);
    std::string key = method + " " + target;
    // Any status of 300 or above fails the test. expected_status of 0 means any 2xx is accepted;
    // otherwise it must match exactly.
    EXPECT_LT(r.status, 300) << key << ": " << r.body;
    if (expected_status) {
      EXPECT_EQ(r.status, expected_status) << key;
    }
    // Failed calls return null, so id_of gives an empty id that later ASSERT_FALSE checks catch.
    if (r.status >= 300) return nullptr;
    const json::object* op = operation_of(method, target);
    if (!op) {
      ADD_FAILURE() << key << " is not in the document";
      return nullptr;
    }
    // Responses are keyed by the status as a string, so a 201 answer needs a "201" entry.
    const auto* answer = op->at("responses").as_object().if_contains(std::to_string(r.status));
    if (!answer) {
      ADD_FAILURE() << key << " answered " << r.status << ", which the document does not list";
      return nullptr;
    }
    value parsed = r.json();
    const auto* content = answer->as_object().if_contains("content");
    EXPECT_TRUE(content) << key << " answers a body the document does not describe";
    if (content) {
      const auto& schema = content->as_object().at("application/json").at("schema");
      for (const auto& e : check_->errors(schema, parsed)) ADD_FAILURE() << key << " " << e;
    }
    // Recorded even when the body had schema errors, so checked_ measures coverage rather than
    // success.
    checked_.insert(operation_key(method, target));
    return parsed;
  }
  // Lets a JSON value be passed as the body; it is serialized and handed to the string overload.
  // The constraint admits only an exact value, so string literals such as "{}" go to the string
  // overload directly.
  template <class Json>
  requires std::same_as<Json, value> value call(const std::string& method, const std::string& target,
                                                const Json& body, const Headers& headers,
                                                int expected_status = 0) {
    return call(method, target, json::serialize(body), headers, expected_status);
  }

  // "GET /api/projects/{id}" for "GET /api/projects/abc?x=1", preferring a literal path.
  std::string operation_key(const std::string& method, const std::string& target) const {
    std::string path = target.substr(0, target.find('?'));
    std::string lower(method);
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string found;
    for (const auto& [pattern, ops] : document_.at("paths").as_object()) {
      if (!ops.as_object().contains(lower)) continue;
      std::string p(pattern);
      if (p == path) return method + " " + p;
      std::regex re(std::regex_replace(p, std::regex(R"(\{[^}]+\})"), "[^/]+"));
      if (std::regex_match(path, re)) found = method + " " + p;
    }
    return found;
  }
  // Returns a pointer into document_ for the matched path and lowercased method, or null when
  // operation_key found nothing.
  const json::object* operation_of(const std::string& method, const std::string& target) const {
    auto key = operation_key(method, target);
    if (key.empty()) return nullptr;
    std::string path = key.substr(key.find(' ') + 1), lower(method);
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return &document_.at("paths").at(path).at(lower).as_object();
  }

  std::unique_ptr<TestService> svc_;
  json::object document_;
  std::unique_ptr<SchemaCheck> check_;
  // Distinct "METHOD /path/{template}" keys of every operation that answered below 300 and was
  // found in the document.
  std::set<std::string> checked_;
};

// Null or any non-object gives an empty id, so a failed create call shows up as an empty id.
std::string id_of(const value& v) {
  return v.is_object() ? std::string(v.at("id").as_string()) : std::string();
}

// One person's working week through the interface, with a teammate and an administrator, every
// answer checked: entries with and without project, tags, links, a running timer, plans, goals,
// the reports and figures of each page, workspaces, members, invitations and flags.
TEST_P(OpenApiAnswers, EveryAnswerOfAWorkingWeekMatchesTheDocument) {
  auto ann = sign_up(*svc_, "Ann");
  auto bob = sign_up(*svc_, "Bob");
  // Ann is made an administrator directly in the database so the admin routes answer her. The
  // token from the following login replaces her sign-up token, and the login answer is itself
  // checked.
  svc_->db().write(
      [&](soci::session& s) { s << "UPDATE users SET is_admin = 1 WHERE id = :id", soci::use(ann.id); });
  auto login =
      call("POST", "/api/auth/login", value{{"email", ann.email}, {"password", "correct horse"}}, {});
  ASSERT_TRUE(login.is_object());
  ann.token = std::string(login.at("token").as_string());
  // none sends no credentials, a sends Ann's credentials without a workspace, and the in(...)
  // headers below add the team workspace.
  const Headers none, a = ann.auth();

  call("POST", "/api/auth/register",
       value{{"name", "Cy"}, {"email", unique_email("cy")}, {"password", "correct horse"}}, none);
  call("GET", "/api/health", "", none);
  call("GET", "/api/auth/me", "", a);
  call("PUT", "/api/auth/me", value{{"name", "Ann B"}}, a);
  call("PUT", "/api/auth/consent", value{{"analytics", true}, {"ads", false}}, a);
  call("GET", "/api/auth/providers", "", none);
  call("GET", "/api/feature-flags", "", a);
  call("GET", "/api/workspaces", "", a);
  std::string team =
      id_of(call("POST", "/api/workspaces", value{{"name", "Team"}, {"slug", "team-answers"}}, a, 201));
  ASSERT_FALSE(team.empty());
  const Headers in = ann.in(team), bob_in = bob.in(team);
  call("GET", "/api/workspaces/" + team, "", a);
  call("PUT", "/api/workspaces/" + team, value{{"description", "Billing"}}, a);
  call("POST", "/api/workspaces/" + team + "/invitations", value{{"email", bob.email}, {"role", "member"}}, a,
       201);
  call("GET", "/api/workspaces/" + team + "/invitations", "", a);
  svc_->wait_for_mail();
  std::smatch link;
  std::string mail = last_mail_to(*svc_, bob.email);
  // The invitation token is taken from the mail: exactly 43 characters of letters, digits, '_' and
  // '-' after "/invite/".
  ASSERT_TRUE(std::regex_search(mail, link, std::regex("/invite/([A-Za-z0-9_-]{43})"))) << mail;
  std::string token = link[1].str();
  call("GET", "/api/invitations/" + token, "", none);
  call("POST", "/api/invitations/accept", value{{"token", token}}, bob.auth());
  call("GET", "/api/workspaces/" + team + "/members", "", a);
  call("PUT", "/api/workspaces/" + team + "/members/" + bob.id, value{{"role", "admin"}}, a);

  call("POST", "/api/workspaces/" + team + "/rates", value{{"rate", 5000}, {"effectiveFrom", "2020-01-01"}},
       in, 201);
  call("GET", "/api/workspaces/" + team + "/rates", "", in);
  std::string project =
      id_of(call("POST", "/api/projects", value{{"name", "Site"}, {"color", "#ff0000"}}, in, 201));
  std::string tag = id_of(call("POST", "/api/tags", value{{"name", "Design"}}, in, 201));
  std::string client = id_of(call(
      "POST", "/api/clients",
      value{
          {"name", "Acme"}, {"email", "ap@acme.example"}, {"address", "1 Main St\nTown"}, {"country", "CZ"}},
      in, 201));
  call("PUT", "/api/clients/" + client, value{{"vatId", "CZ123"}}, in);
  call("GET", "/api/clients/" + client, "", in);
  call("PUT", "/api/projects/" + project, value{{"clientId", client}}, in);
  call("GET", "/api/projects", "", in);
  call("GET", "/api/projects/" + project, "", in);
  call("PUT", "/api/projects/" + project, value{{"description", "The new site"}}, in);
  call("GET", "/api/tags", "", in);
  call("GET", "/api/tags/" + tag, "", in);
  call("PUT", "/api/tags/" + tag, value{{"color", "#00ff00"}}, in);
  call("POST", "/api/projects/" + project + "/rate", value{{"rate", 7000}, {"effectiveFrom", "2020-01-01"}},
       in, 201);
  call("GET", "/api/projects/" + project + "/rate", "", in);
  call("POST", "/api/projects/" + project + "/rates",
       value{{"tagId", tag}, {"rate", 9000}, {"effectiveFrom", "2020-01-01"}}, in, 201);
  call("GET", "/api/projects/" + project + "/rates", "", in);

  // The week: the first two days lie in the past month's last week or this month, whichever
  // today is; the figures must match the document either way.
  call("POST", "/api/time-entries",
       value{{"description", "Wireframes"},
             {"projectId", project},
             {"tagIds", json::array{value(tag)}},
             {"billable", true},
             {"startTime", "2026-12-01T08:00:00Z"},
             {"endTime", "2026-12-01T10:00:00Z"}},
       in, 201);
  std::string loose = id_of(call("POST", "/api/time-entries",
                                 value{{"description", "Mail"},
                                       {"startTime", "2026-12-02T08:00:00Z"},
                                       {"endTime", "2026-12-02T09:00:00Z"}},
                                 in, 201));
  call("PUT", "/api/time-entries/" + loose, value{{"description", "Mail and calls"}}, in);
  call("POST", "/api/time-entries/import",
       value{{"entries", json::array{value{{"description", "Imported"},
                                           {"startTime", "2026-11-30T08:00:00Z"},
                                           {"endTime", "2026-11-30T09:00:00Z"},
                                           {"projectName", "Old site"},
                                           {"tagNames", json::array{value("Review")}}}}}},
       in);
  call("GET", "/api/time-entries/current", "", in);  // nothing runs: null
  call("POST", "/api/time-entries/start", value{{"description", "Review"}, {"projectId", project}}, in);
  // Bob also starts a timer, with an empty description, so the running figures cover two people;
  // it is stopped at the call with bob_in further down.
  call("POST", "/api/time-entries/start", value{{"description", ""}}, bob_in);
  call("GET", "/api/time-entries/current", "", in);
  call("POST", "/api/goals", value{{"type", "daily"}, {"targetSeconds", 3600}}, in);
  call("POST", "/api/goals", value{{"type", "weekly"}, {"targetSeconds", 7200}, {"billable", true}}, in);
  call("POST", "/api/goals", value{{"type", "weekly"}, {"targetSeconds", 7200}, {"projectId", project}}, in);
  std::string goal =
      id_of(call("POST", "/api/goals", value{{"type", "daily"}, {"targetSeconds", 60}, {"tagId", tag}}, in));
  // These reads run while both timers are going, so answers that include running entries are
  // checked too.
  for (const char* read : {"/api/projects/stats", "/api/tags/stats", "/api/reports/summary", "/api/goals",
                           "/api/goals/progress", "/api/streak/current", "/api/integrations",
                           "/api/time-entries?limit=10", "/api/time-entries/suggestions?q=m",
                           "/api/time-entries/daily-totals?from=2026-11-01T00:00:00Z&to=2026-12-31T00:00:00Z",
                           "/api/reports/calendar?year=2026&month=12"})
    call("GET", read, "", in);
  call("GET", "/api/workspaces/" + team + "/dashboard", "", in);
  call("POST", "/api/time-entries/stop", "{}", in);
  call("POST", "/api/time-entries/stop", "{}", bob_in);

  std::string range =
      "/api/reports/detailed?from=2026-11-01T00:00:00Z&to=2026-12-31T00:00:00Z&entriesLimit=1";
  auto first = call("GET", range, "", in);
  ASSERT_TRUE(first.is_object() && first.at("nextCursor").is_string()) << json::serialize(first);
  call("GET", range + "&cursor=" + std::string(first.at("nextCursor").as_string()), "", in);

  std::string plan = id_of(call("POST", "/api/scheduled-entries",
                                value{{"description", "Workshop"},
                                      {"projectId", project},
                                      {"startTime", "2026-12-03T08:00:00Z"},
                                      {"endTime", "2026-12-03T09:00:00Z"}},
                                in, 201));
  call("GET", "/api/scheduled-entries?from=2026-12-01T00:00:00Z&to=2026-12-31T00:00:00Z", "", in);
  call("PUT", "/api/scheduled-entries/" + plan, value{{"description", "Workshop day"}}, in);
  call("GET", "/api/reports/calendar?year=2026&month=12", "", in);
  call("DELETE", "/api/scheduled-entries/" + plan, "", in);
  call("DELETE", "/api/goals/" + goal, "", in);
  call("DELETE", "/api/time-entries/" + loose, "", in);
  // limit=2 forces a cursor in the audit log, required just below.
  auto log = call("GET", "/api/workspaces/" + team + "/audit?limit=2", "", a);
  ASSERT_TRUE(log.is_object() && log.at("nextCursor").is_string()) << json::serialize(log);
  // Filters the audit log by the time entry deleted just above, so its entries are checked too.
  call("GET", "/api/workspaces/" + team + "/audit?subjectType=time_entry&subjectId=" + loose, "", in);

  call("POST", "/api/bug-reports",
       value{{"description", "The chart is empty"}, {"pageUrl", "http://127.0.0.1/reports"}}, a, 201);
  auto flags = call("GET", "/api/admin/feature-flags", "", a);
  // At least one flag must exist, because the first one is edited and given an override.
  ASSERT_TRUE(flags.is_array() && !flags.as_array().empty());
  std::string flag = id_of(flags.as_array()[0]);
  call("PUT", "/api/admin/feature-flags/" + flag, value{{"enabled", true}}, a);
  std::string override_id = id_of(call("POST", "/api/admin/feature-flags/" + flag + "/overrides",
                                       value{{"userId", bob.id}, {"enabled", true}}, a, 201));
  call("GET", "/api/admin/feature-flags/" + flag + "/overrides", "", a);
  call("GET", "/api/admin/feature-flags", "", a);
  call("GET", "/api/admin/bug-reports", "", a);
  call("DELETE", "/api/admin/feature-flags/" + flag + "/overrides/" + override_id, "", a);
  call("POST", "/api/workspaces/" + team + "/leave", "{}", bob.auth());
  call("GET", "/api/clients", "", in);
  // force=true is passed when deleting the client, which the project still refers to.
  call("DELETE", "/api/clients/" + client + "?force=true", "", in);
  call("DELETE", "/api/projects/" + project, "", in);
  call("POST", "/api/auth/logout", "{}", bob.auth());

  // The walk above reaches most of the interface; a route left out of it is named here.
  EXPECT_GE(checked_.size(), 60u) << ::testing::PrintToString(checked_);
}

// The checker itself refuses what the document does not allow: an unknown field, a missing
// one, a wrong type, a value outside the enum and a malformed instant.
TEST_P(OpenApiAnswers, TheCheckRefusesAnswersTheDocumentDoesNotDescribe) {
  // Uses the document's own Workspace schema. The good value must pass, so each failure below
  // comes from the single change made to it.
  auto workspace = json::parse(R"({"$ref":"#/components/schemas/Workspace"})");
  auto good =
      json::parse(R"({"id":"w","name":"n","slug":"s","description":null,"personal":true,"role":"owner",
                              "memberCount":1,"currency":"EUR","timeZone":"UTC","rounding":null,
                              "lockedBefore":"2024-03-01","autoLock":{"afterDays":5},"effectiveLockedBefore":"2024-03-01"})");
  EXPECT_TRUE(check_->errors(workspace, good).empty())
      << ::testing::PrintToString(check_->errors(workspace, good));
  struct Case {
    const char* what;
    const char* field;
    value replacement;
  };
  // "1" is a string where memberCount needs an integer, and "guest" is outside the role enum. The
  // other cases add an unknown field and put null in a field that does not admit it.
  std::vector<Case> cases = {{"an unknown field", "colour", "red"},
                             {"a wrong type", "memberCount", "1"},
                             {"a role outside the list", "role", "guest"},
                             {"a null where none is allowed", "name", nullptr}};
  for (const auto& c : cases) {
    // Each case starts from a fresh copy of the good value, so exactly one field differs.
    auto bad = good;
    bad.as_object()[c.field] = c.replacement;
    EXPECT_FALSE(check_->errors(workspace, bad).empty()) << c.what;
  }
  auto missing = good;
  missing.as_object().erase("slug");
  EXPECT_FALSE(check_->errors(workspace, missing).empty()) << "a missing field";
  auto entry = json::parse(R"({"$ref":"#/components/schemas/Invitation"})");
  // expiresAt holds a date, which fails the date-time pattern.
  auto invitation = json::parse(R"({"id":"i","email":"e","role":"member","expiresAt":"2026-12-01"})");
  EXPECT_FALSE(check_->errors(entry, invitation).empty()) << "a day where an instant belongs";
}

// Runs both tests once for each backend name that backends() returns.
INSTANTIATE_TEST_SUITE_P(Backends, OpenApiAnswers, ::testing::ValuesIn(backends()));

}  // namespace
}  // namespace chronavel::testing
