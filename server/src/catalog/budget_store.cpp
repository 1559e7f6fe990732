/*
 * Persists project budgets and the alert rows that record which thresholds were claimed. The alert
 * list is stored as a comma-separated string that join and split convert. budget_of and
 * budgeted_projects read through one shared row buffer. budget_seconds gives the hours figure
 * under the workspace's rounding rule. Alerts are claimed once per project, period and threshold,
 * and later taken for mailing.
 */
#include "catalog/budget_store.hpp"

#include <sstream>

#include "tracking/rounding.hpp"

namespace chronavel::catalog {

namespace {

// {50, 80, 100} becomes "50,80,100"; an empty list becomes an empty string.
std::string join(const std::vector<int>& values) {
  std::string out;
  for (std::size_t i = 0; i < values.size(); ++i) out += (i ? "," : "") + std::to_string(values[i]);
  return out;
}

// Empty parts are skipped, so an empty string reads back as no thresholds.
std::vector<int> split(const std::string& text) {
  std::vector<int> out;
  std::stringstream in(text);
  std::string part;
  while (std::getline(in, part, ','))
    if (!part.empty()) out.push_back(std::stoi(part));
  return out;
}

constexpr const char* kBudgetColumns = "b.kind, b.amount, b.period, b.alert_at, b.hard_limit";

struct BudgetRow {
  std::string kind, period, alert_at;
  long long amount = 0;
  int hard_limit = 0;
  Budget budget() const { return {kind, amount, period, split(alert_at), hard_limit != 0}; }
};

// Binds the five budget columns in kBudgetColumns order; callers must exchange any earlier columns
// first.
void into_row(soci::statement& st, BudgetRow& r) {
  st.exchange(soci::into(r.kind));
  st.exchange(soci::into(r.amount));
  st.exchange(soci::into(r.period));
  st.exchange(soci::into(r.alert_at));
  st.exchange(soci::into(r.hard_limit));
}

}  // namespace

std::optional<Budget> budget_of(soci::session& s, const std::string& project_id) {
  BudgetRow r;
  soci::statement st(s);
  into_row(st, r);
  st.exchange(soci::use(project_id));
  // The low-level API needs this order: exchange intos and uses, then alloc, prepare and
  // define_and_bind, before executing.
  st.alloc();
  st.prepare(std::string("SELECT ") + kBudgetColumns + " FROM project_budgets b WHERE b.project_id = :p");
  st.define_and_bind();
  // execute(true) fetches the first row and answers false when there is none.
  if (!st.execute(true)) return std::nullopt;
  return r.budget();
}

std::vector<BudgetedProject> budgeted_projects(soci::session& s, const std::string& workspace_id) {
  BudgetRow r;
  BudgetedProject p;
  soci::statement st(s);
  st.exchange(soci::into(p.id));
  st.exchange(soci::into(p.name));
  st.exchange(soci::into(p.currency));
  into_row(st, r);
  st.exchange(soci::use(workspace_id));
  st.alloc();
  st.prepare(std::string("SELECT p.id, p.name, p.currency, ") + kBudgetColumns +
             " FROM project_budgets b JOIN projects p ON p.id = b.project_id WHERE p.workspace_id = :w "
             "ORDER BY p.id");
  st.define_and_bind();
  std::vector<BudgetedProject> out;
  // execute(true) already fetched the first row, so the loop stores it before fetching again. p
  // and r are overwritten by each fetch, so p is copied into out.
  if (!st.execute(true)) return out;
  do {
    p.budget = r.budget();
    out.push_back(p);
  } while (st.fetch());
  return out;
}

std::map<std::string, Budget> budgets_in(soci::session& s, const std::string& workspace_id) {
  std::map<std::string, Budget> out;
  for (auto& p : budgeted_projects(s, workspace_id)) out.emplace(p.id, std::move(p.budget));
  return out;
}

void save_budget(soci::session& s, const std::string& project_id, const std::optional<Budget>& budget) {
  auto before = budget_of(s, project_id);
  // Changing only alert_at or hard_limit keeps the claimed alerts, so thresholds already sent stay
  // sent. A new kind, amount or period, a first budget, or a removed one clears them. For example,
  // raising 36,000 s to 72,000 s lets the 50 % alert be claimed again.
  bool measure_changed = !before || !budget || before->kind != budget->kind ||
                         before->amount != budget->amount || before->period != budget->period;
  if (measure_changed) s << "DELETE FROM budget_alerts WHERE project_id = :p", soci::use(project_id);
  if (!budget) {
    s << "DELETE FROM project_budgets WHERE project_id = :p", soci::use(project_id);
    return;
  }
  std::string alert_at = join(budget->alert_at);
  int hard = budget->hard_limit ? 1 : 0;
  // An upsert keyed by project_id, so saving twice leaves one row.
  s << "INSERT INTO project_budgets (project_id, kind, amount, period, alert_at, hard_limit) "
       "VALUES (:p, :k, :a, :pe, :al, :h) ON CONFLICT (project_id) DO UPDATE SET kind = excluded.kind, "
       "amount = excluded.amount, period = excluded.period, alert_at = excluded.alert_at, "
       "hard_limit = excluded.hard_limit",
      soci::use(project_id), soci::use(budget->kind), soci::use(budget->amount), soci::use(budget->period),
      soci::use(alert_at), soci::use(hard);
}

long long budget_seconds(soci::session& s, const std::string& project_id, long long from, long long to) {
  // An hours budget is spent by the time the project bills: each entry rounded by its rule.
  std::string workspace_id;
  // The project's workspace supplies the rounding rule, which is then chosen for this project.
  s << "SELECT workspace_id FROM projects WHERE id = :p", soci::into(workspace_id), soci::use(project_id);
  auto rule = tracking::Rounding::of_workspace(s, workspace_id).rule_for(std::string_view(project_id));
  long long seconds = 0;
  // The rounding SQL wraps each entry's duration inside SUM, so rounding applies per entry.
  // Entries with a NULL end_ms are left out, and no matching rows sum to 0.
  s << "SELECT CAST(COALESCE(SUM(" + tracking::round_seconds_sql("((e.end_ms - e.start_ms) / 1000)", rule) +
           "), 0) AS BIGINT) FROM time_entries e "
           "WHERE e.project_id = :p AND e.end_ms IS NOT NULL AND e.start_ms >= :f AND e.start_ms < :t",
      soci::into(seconds), soci::use(project_id), soci::use(from), soci::use(to);
  return seconds;
}

bool claim_budget_alert(soci::session& s, const std::string& workspace_id, const std::string& project_id,
                        long long period_start, int threshold, const std::string& text, long long now) {
  // ON CONFLICT needs a unique key on (project_id, period_start, threshold). A conflicting insert
  // changes no row, so only the transaction whose insert lands sees one affected row.
  soci::statement st =
      (s.prepare << "INSERT INTO budget_alerts (project_id, period_start, threshold, workspace_id, text, "
                    "created_at) VALUES (:p, :ps, :t, :w, :x, :c) "
                    "ON CONFLICT (project_id, period_start, threshold) DO NOTHING",
       soci::use(project_id), soci::use(period_start), soci::use(threshold), soci::use(workspace_id),
       soci::use(text), soci::use(now));
  st.execute(true);
  return st.get_affected_rows() == 1;
}

std::vector<Recipient> budget_recipients(soci::session& s, const std::string& workspace_id) {
  std::vector<Recipient> out;
  Recipient r;
  // Ordered by user id, so recipients come in a fixed order.
  soci::statement st = (s.prepare << "SELECT u.id, u.email FROM workspace_members m JOIN users u "
                                     "ON u.id = m.user_id WHERE m.workspace_id = :w AND m.role IN "
                                     "('owner', 'admin') ORDER BY u.id",
                        soci::into(r.user_id), soci::into(r.email), soci::use(workspace_id));
  st.execute();
  while (st.fetch()) out.push_back(r);
  return out;
}

std::vector<AlertMail> take_unmailed_alerts(soci::session& s, const std::string& workspace_id,
                                            long long now) {
  std::vector<AlertMail> out;
  AlertMail row;
  // Marking and returning in one UPDATE ... RETURNING means a row already marked by another worker
  // no longer matches mailed_at IS NULL.
  soci::statement st =
      (s.prepare << "UPDATE budget_alerts SET mailed_at = :n WHERE workspace_id = :w AND "
                    "mailed_at IS NULL RETURNING project_id, text",
       soci::into(row.project_id), soci::into(row.text), soci::use(now), soci::use(workspace_id));
  st.execute();
  while (st.fetch()) out.push_back(row);
  return out;
}

}  // namespace chronavel::catalog
