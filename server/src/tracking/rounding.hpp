#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include <soci/soci.h>
#include <boost/json/value.hpp>

#include "db/query.hpp"

namespace chronavel::tracking {

// How billed time is rounded: each entry's duration on its own, to a step of whole minutes.
enum class RoundingMode { up, down, nearest };
struct RoundingRule {
  RoundingMode mode = RoundingMode::up;
  int minutes = 1;
  bool operator==(const RoundingRule&) const = default;
};

// The duration an entry bills under `rule` (none: as tracked). Nearest rounds halves up.
long long round_seconds(long long seconds, const std::optional<RoundingRule>& rule);

// The same as an SQL expression over `seconds`, an SQL expression of an entry's whole seconds.
std::string round_seconds_sql(const std::string& seconds, const std::optional<RoundingRule>& rule);

// "Rounded up to 15 min per entry", as reports and the PDF name the rule.
std::string describe(const RoundingRule& rule);

// {"mode":"up","minutes":15}; a workspace without a rule answers null.
boost::json::value to_json(const std::optional<RoundingRule>& rule);
// A workspace's rule from a request: null clears it; anything else must be a valid rule (400).
std::optional<RoundingRule> read_rule(const boost::json::value& v);

// What a project says: follow the workspace (absent), no rounding, or a rule of its own.
struct ProjectRounding {
  bool none = false;  // {"mode":"none"}: this project's time is never rounded
  std::optional<RoundingRule> rule;
};
// null → follows the workspace (nullopt); {"mode":"none"}; or a rule (400 otherwise).
std::optional<ProjectRounding> read_project_rounding(const boost::json::value& v);
boost::json::value to_json(const std::optional<ProjectRounding>& r);

// Looked up by views of ids, so a row's id is never copied to find its rule.
struct IdHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view id) const { return std::hash<std::string_view>{}(id); }
};
using ProjectRoundings = std::unordered_map<std::string, ProjectRounding, IdHash, std::equal_to<>>;

// The rules of one workspace: its own and its projects' overrides, read once per request.
class Rounding {
 public:
  Rounding() = default;
  static Rounding of_workspace(soci::session& s, const std::string& workspace_id);

  // The rule that applies to an entry of the project (none for entries without one: the workspace's).
  std::optional<RoundingRule> rule_for(const std::optional<std::string>& project_id) const;
  std::optional<RoundingRule> rule_for(std::string_view project_id) const;
  long long seconds(const std::optional<std::string>& project_id, long long tracked) const {
    return round_seconds(tracked, rule_for(project_id));
  }
  // Whether any entry of the workspace can be rounded: reports round by default then.
  bool any() const;
  const std::optional<RoundingRule>& workspace_rule() const { return workspace_; }
  const ProjectRoundings& overrides() const { return projects_; }
  // The words under a rounded total: the workspace's rule, or that projects round their own way.
  std::string description() const;

  // An SQL expression of the seconds a finished entry `e` (with `e.start_ms`, `e.end_ms` and
  // `e.project_id`) bills: the same arithmetic as round_seconds, in one CASE over the rules in
  // use, identical on SQLite and PostgreSQL. Project ids go through `bind`, which answers the
  // placeholder of a value, in the order they appear in the text.
  std::string sql(const std::function<std::string(const std::string&)>& bind) const;
  std::string sql(db::Query& q) const {
    return sql([&](const std::string& v) { return q.bind(v); });
  }

 private:
  std::optional<RoundingRule> workspace_;
  ProjectRoundings projects_;  // only projects that override
};

// Stored columns: mode ('up', 'down', 'nearest'; projects also 'none') and minutes.
void save_workspace_rounding(soci::session& s, const std::string& workspace_id,
                             const std::optional<RoundingRule>& rule);
std::optional<RoundingRule> workspace_rounding(soci::session& s, const std::string& workspace_id);
void save_project_rounding(soci::session& s, const std::string& project_id,
                           const std::optional<ProjectRounding>& r);
std::optional<ProjectRounding> project_rounding(soci::session& s, const std::string& project_id);

}  // namespace chronavel::tracking
