#pragma once
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <soci/soci.h>

namespace chronavel::catalog {

// A project's budget as stored and as the pages send it.
struct Budget {
  std::string kind = "hours";  // "hours": amount in seconds; "money": minor units of the project's currency
  long long amount = 0;
  std::string period = "total";  // "total" or "month" (calendar months of the workspace's zone)
  std::vector<int> alert_at{50, 80, 100};
  bool hard_limit = false;
  bool operator==(const Budget&) const = default;
};

// A budgeted project of a workspace, with what its figures need.
struct BudgetedProject {
  std::string id, name, currency;
  Budget budget;
};

std::optional<Budget> budget_of(soci::session& s, const std::string& project_id);
// The budgets of the workspace's projects by project id (projects without one are absent).
std::map<std::string, Budget> budgets_in(soci::session& s, const std::string& workspace_id);
std::vector<BudgetedProject> budgeted_projects(soci::session& s, const std::string& workspace_id);
// Sets (or, with none, removes) the project's budget. A budget whose kind, amount or period
// changes alerts anew: the thresholds already sent under the old one are forgotten.
void save_budget(soci::session& s, const std::string& project_id, const std::optional<Budget>& budget);

// Seconds of the project's finished entries starting in [from, to): what an hours budget counts.
// Every hours figure of a budget comes from here.
long long budget_seconds(soci::session& s, const std::string& project_id, long long from, long long to);

// Claims one threshold of one period of a project's budget. Of all transactions that try, on
// any copy of the service, exactly one gets true (the others find the row and get false). The
// row then waits for the mail worker.
bool claim_budget_alert(soci::session& s, const std::string& workspace_id, const std::string& project_id,
                        long long period_start, int threshold, const std::string& text, long long now);

// The workspace's owners and admins: who budget alerts go to.
struct Recipient {
  std::string user_id, email;
};
std::vector<Recipient> budget_recipients(soci::session& s, const std::string& workspace_id);

// Takes every claimed alert of the workspace that still waits for its mail and marks it taken,
// in one statement: of two workers at once, each row goes to one.
struct AlertMail {
  std::string project_id, text;
};
std::vector<AlertMail> take_unmailed_alerts(soci::session& s, const std::string& workspace_id, long long now);

}  // namespace chronavel::catalog
