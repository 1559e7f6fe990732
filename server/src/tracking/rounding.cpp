/*
 * Parses, stores and applies per-entry rounding of billed time: a workspace may have one rule, and
 * each project may follow it, turn rounding off, or use a rule of its own. Requests enter through
 * read_rule and read_project_rounding, are saved as a mode text plus a minutes number, and come
 * back through workspace_rounding, project_rounding or, for a whole workspace at once,
 * Rounding::of_workspace. A Rounding then picks each entry's rule with rule_for and seconds, emits
 * the same arithmetic as one SQL CASE with sql, and words the rules for reports with description.
 */
#include "tracking/rounding.hpp"

#include <algorithm>
#include <map>
#include <vector>

#include <boost/json.hpp>

#include "core/errors.hpp"

namespace chronavel::tracking {

namespace json = boost::json;

namespace {

// The only step sizes accepted, from requests and from stored columns alike; valid_step checks
// against this list.
constexpr int kSteps[] = {1, 5, 6, 10, 15, 30, 60};

const char* mode_name(RoundingMode m) {
  switch (m) {
    case RoundingMode::up:
      return "up";
    case RoundingMode::down:
      return "down";
    case RoundingMode::nearest:
      return "nearest";
  }
  // Reached only for a value outside the three enumerators.
  return "up";
}

std::optional<RoundingMode> mode_named(std::string_view name) {
  if (name == "up") return RoundingMode::up;
  if (name == "down") return RoundingMode::down;
  if (name == "nearest") return RoundingMode::nearest;
  return std::nullopt;
}

bool valid_step(long long minutes) {
  for (int m : kSteps)
    if (m == minutes) return true;
  return false;
}

[[noreturn]] void refuse_rule(bool project) {
  bad_request(std::string("rounding must be ") +
              (project ? "null (follow the workspace), {\"mode\": \"none\"} or " : "null or ") +
              "{\"mode\": \"up\" | \"down\" | \"nearest\", \"minutes\": 1 | 5 | 6 | 10 | 15 | 30 | 60}.");
}

// `none` is set only for a project's {"mode":"none"}; it is how callers tell that apart from null,
// since both return nullopt.
std::optional<RoundingRule> parse_rule(const json::value& v, bool project, bool& none) {
  none = false;
  if (v.is_null()) return std::nullopt;
  const auto* o = v.if_object();
  if (!o) refuse_rule(project);
  const auto* mode = o->if_contains("mode");
  if (!mode || !mode->is_string()) refuse_rule(project);
  // "none" is accepted alone or with a null minutes: {"mode":"none","minutes":null} passes,
  // {"mode":"none","minutes":5} is refused.
  if (project && mode->as_string() == "none") {
    if (o->size() != 1 && !(o->size() == 2 && o->contains("minutes") && o->at("minutes").is_null()))
      refuse_rule(project);
    none = true;
    return std::nullopt;
  }
  auto m = mode_named(mode->as_string());
  const auto* minutes = o->if_contains("minutes");
  // Exactly two keys are required, so with mode and minutes present no other key fits;
  // {"mode":"up","minutes":7} is refused because 7 is not a step.
  if (!m || !minutes || !minutes->is_int64() || !valid_step(minutes->as_int64()) || o->size() != 2)
    refuse_rule(project);
  return RoundingRule{*m, static_cast<int>(minutes->as_int64())};
}

std::optional<RoundingRule> rule_of_columns(const std::string& mode, soci::indicator mode_ind, int minutes,
                                            soci::indicator minutes_ind) {
  // A NULL in either column means no rule, and stored values that fail the checks also read as no
  // rule rather than an error.
  if (mode_ind != soci::i_ok || minutes_ind != soci::i_ok) return std::nullopt;
  auto m = mode_named(mode);
  if (!m || !valid_step(minutes)) return std::nullopt;
  return RoundingRule{*m, minutes};
}

}  // namespace

std::string round_seconds_sql(const std::string& d, const std::optional<RoundingRule>& rule) {
  // A zero step returns the expression unchanged rather than dividing by zero.
  if (!rule || rule->minutes == 0) return d;
  // Integer division does the rounding. At 15 minutes the step is 900: up gives ((d + 899) / 900)
  // * 900, so 901 seconds bill 1800; nearest adds 450, so 450 bills 900 and 449 bills 0.
  auto step = std::to_string(rule->minutes * 60);
  switch (rule->mode) {
    case RoundingMode::up:
      return "((" + d + " + " + std::to_string(rule->minutes * 60 - 1) + ") / " + step + ") * " + step;
    case RoundingMode::down:
      return "(" + d + " / " + step + ") * " + step;
    case RoundingMode::nearest:
      return "((" + d + " + " + std::to_string(rule->minutes * 30) + ") / " + step + ") * " + step;
  }
  return d;
}

long long round_seconds(long long seconds, const std::optional<RoundingRule>& rule) {
  // Zero and negative durations always bill 0, with or without a rule.
  if (!rule || seconds <= 0) return seconds > 0 ? seconds : 0;
  long long step = static_cast<long long>(rule->minutes) * 60;
  switch (rule->mode) {
    case RoundingMode::up:
      // Same arithmetic as round_seconds_sql: at 5 minutes (300 s) up turns 301 into 600, down
      // turns 599 into 300, nearest turns 150 into 300.
      return (seconds + step - 1) / step * step;
    case RoundingMode::down:
      return seconds / step * step;
    case RoundingMode::nearest:
      return (seconds + step / 2) / step * step;
  }
  return seconds;
}

std::string describe(const RoundingRule& rule) {
  std::string step = rule.minutes == 60 ? "1 hour" : std::to_string(rule.minutes) + " min";
  switch (rule.mode) {
    case RoundingMode::up:
      return "Rounded up to " + step + " per entry";
    case RoundingMode::down:
      return "Rounded down to " + step + " per entry";
    case RoundingMode::nearest:
      return "Rounded to the nearest " + step + " per entry";
  }
  return {};
}

json::value to_json(const std::optional<RoundingRule>& rule) {
  if (!rule) return nullptr;
  return json::object{{"mode", mode_name(rule->mode)}, {"minutes", rule->minutes}};
}

std::optional<RoundingRule> read_rule(const json::value& v) {
  bool none = false;
  return parse_rule(v, false, none);
}

std::optional<ProjectRounding> read_project_rounding(const json::value& v) {
  bool none = false;
  auto rule = parse_rule(v, true, none);
  // Null returns nullopt (follow the workspace); "none" or a rule returns a ProjectRounding.
  if (!rule && !none) return std::nullopt;
  return ProjectRounding{none, rule};
}

json::value to_json(const std::optional<ProjectRounding>& r) {
  if (!r) return nullptr;
  if (r->none) return json::object{{"mode", "none"}};
  return to_json(r->rule);
}

Rounding Rounding::of_workspace(soci::session& s, const std::string& workspace_id) {
  Rounding r;
  // The workspace's own rule is read first; rule_for falls back to it.
  r.workspace_ = workspace_rounding(s, workspace_id);
  std::string id, mode;
  int minutes = 0;
  soci::indicator minutes_ind = soci::i_null;
  soci::statement st =
      (s.prepare << "SELECT id, rounding_mode, rounding_minutes FROM projects "
                    "WHERE workspace_id = :w AND rounding_mode IS NOT NULL",
       soci::into(id), soci::into(mode), soci::into(minutes, minutes_ind), soci::use(workspace_id));
  st.execute();
  while (st.fetch()) {
    // "none" needs no minutes; for other modes the WHERE guarantees a non-null mode, and a row
    // with an unknown mode or step is skipped, so that project follows the workspace.
    if (mode == "none")
      r.projects_[id] = ProjectRounding{true, std::nullopt};
    else if (auto rule = rule_of_columns(mode, soci::i_ok, minutes, minutes_ind))
      r.projects_[id] = ProjectRounding{false, rule};
  }
  return r;
}

std::optional<RoundingRule> Rounding::rule_for(std::string_view project_id) const {
  if (projects_.empty()) return workspace_;
  auto it = projects_.find(project_id);
  if (it == projects_.end()) return workspace_;
  // A "none" override yields no rule even when the workspace has one.
  return it->second.none ? std::nullopt : it->second.rule;
}

std::optional<RoundingRule> Rounding::rule_for(const std::optional<std::string>& project_id) const {
  // An entry without a project always takes the workspace's rule.
  return project_id ? rule_for(std::string_view(*project_id)) : workspace_;
}

bool Rounding::any() const {
  // A project set to "none" cannot make anything rounded, so only a workspace rule or a real
  // project rule counts.
  if (workspace_) return true;
  for (const auto& [_, p] : projects_)
    if (!p.none) return true;
  return false;
}

std::string Rounding::description() const {
  // The rules in use: the workspace's, and the projects' own where they differ from it.
  std::vector<RoundingRule> rules;
  if (workspace_) rules.push_back(*workspace_);
  bool unrounded = false;
  for (const auto& [_, p] : projects_) {
    if (p.none) {
      // Unrounded projects are only worth naming when the workspace itself rounds.
      unrounded = unrounded || workspace_.has_value();
    } else if (p.rule && std::find(rules.begin(), rules.end(), *p.rule) == rules.end()) {
      rules.push_back(*p.rule);
    }
  }
  if (rules.empty()) return "";
  // Workspace up 15 with one project set to none gives "Rounded up to 15 min per entry; some
  // projects are not rounded"; no workspace rule and two projects both on down 5 gives "Rounded
  // down to 5 min per entry".
  if (rules.size() == 1)
    return describe(rules.front()) + (unrounded ? "; some projects are not rounded" : "");
  if (workspace_) return describe(*workspace_) + "; some projects round their own way";
  return "Rounded per entry by each project's own rule";
}

std::string Rounding::sql(const std::function<std::string(const std::string&)>& bind) const {
  const std::string d = "((e.end_ms - e.start_ms) / 1000)";
  // Projects grouped by the rule they apply; those that apply the workspace's fall to ELSE.
  std::map<std::pair<int, int>, std::vector<const std::string*>> groups;  // (mode or -1, minutes)
  for (const auto& [id, p] : projects_) {
    std::optional<RoundingRule> rule = p.none ? std::nullopt : p.rule;
    // Overrides equal to the workspace's rule, including "none" when the workspace has no rule,
    // need no branch of their own.
    if (rule == workspace_) continue;
    // Key -1 stands for no rounding, so all "none" projects share one WHEN; std::map keeps the
    // WHEN order, and so the bind order, stable.
    groups[rule ? std::pair{static_cast<int>(rule->mode), rule->minutes} : std::pair{-1, 0}].push_back(&id);
  }
  // With no differing override the expression has no CASE at all.
  if (groups.empty()) return round_seconds_sql(d, workspace_);
  std::string out = "(CASE";
  // Workspace up 15 and projects A and B on down 5 give (CASE WHEN e.project_id IN (<A>, <B>) THEN
  // (d / 300) * 300 ELSE ((d + 899) / 900) * 900 END); entries of other projects or with no
  // project fall to ELSE.
  for (const auto& [key, ids] : groups) {
    out += " WHEN e.project_id IN (";
    for (std::size_t i = 0; i < ids.size(); ++i) out += (i ? ", " : "") + bind(*ids[i]);
    std::optional<RoundingRule> rule;
    if (key.first >= 0) rule = RoundingRule{static_cast<RoundingMode>(key.first), key.second};
    out += ") THEN " + round_seconds_sql(d, rule);
  }
  out += " ELSE " + round_seconds_sql(d, workspace_) + " END)";
  return out;
}

void save_workspace_rounding(soci::session& s, const std::string& workspace_id,
                             const std::optional<RoundingRule>& rule) {
  // Without a rule the shared indicator writes both columns as NULL; the empty mode and 0 minutes
  // are never stored.
  std::string mode = rule ? mode_name(rule->mode) : "";
  int minutes = rule ? rule->minutes : 0;
  soci::indicator ind = rule ? soci::i_ok : soci::i_null;
  s << "UPDATE workspaces SET rounding_mode = :m, rounding_minutes = :n WHERE id = :w", soci::use(mode, ind),
      soci::use(minutes, ind), soci::use(workspace_id);
}

std::optional<RoundingRule> workspace_rounding(soci::session& s, const std::string& workspace_id) {
  std::string mode;
  int minutes = 0;
  soci::indicator mode_ind = soci::i_null, minutes_ind = soci::i_null;
  s << "SELECT rounding_mode, rounding_minutes FROM workspaces WHERE id = :w", soci::into(mode, mode_ind),
      soci::into(minutes, minutes_ind), soci::use(workspace_id);
  if (!s.got_data()) return std::nullopt;
  return rule_of_columns(mode, mode_ind, minutes, minutes_ind);
}

void save_project_rounding(soci::session& s, const std::string& project_id,
                           const std::optional<ProjectRounding>& r) {
  // Three stored forms: NULL and NULL follows the workspace, 'none' and NULL turns rounding off,
  // mode and minutes holds the project's rule.
  std::string mode = !r ? "" : r->none ? "none" : mode_name(r->rule->mode);
  int minutes = r && !r->none ? r->rule->minutes : 0;
  soci::indicator mode_ind = r ? soci::i_ok : soci::i_null;
  soci::indicator minutes_ind = r && !r->none ? soci::i_ok : soci::i_null;
  s << "UPDATE projects SET rounding_mode = :m, rounding_minutes = :n WHERE id = :p",
      soci::use(mode, mode_ind), soci::use(minutes, minutes_ind), soci::use(project_id);
}

std::optional<ProjectRounding> project_rounding(soci::session& s, const std::string& project_id) {
  std::string mode;
  int minutes = 0;
  soci::indicator mode_ind = soci::i_null, minutes_ind = soci::i_null;
  s << "SELECT rounding_mode, rounding_minutes FROM projects WHERE id = :p", soci::into(mode, mode_ind),
      soci::into(minutes, minutes_ind), soci::use(project_id);
  // No row, or a NULL mode, reads as following the workspace.
  if (!s.got_data() || mode_ind != soci::i_ok) return std::nullopt;
  if (mode == "none") return ProjectRounding{true, std::nullopt};
  auto rule = rule_of_columns(mode, mode_ind, minutes, minutes_ind);
  // A stored rule that fails the checks also reads as following the workspace.
  if (!rule) return std::nullopt;
  return ProjectRounding{false, rule};
}

}  // namespace chronavel::tracking
