#pragma once
// Project budgets: what the pages send, how much of one is used in its current period, the
// alerts when a threshold is crossed, and the optional stop at 100 %.
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <soci/soci.h>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include "catalog/budget_store.hpp"
#include "core/clock.hpp"

namespace chronavel::catalog {

// Reads a project's `budget` as sent: an object, or null for none. 400 with the sentence the
// person reads on anything else.
std::optional<Budget> read_budget(const boost::json::value& v);
boost::json::value budget_json(const std::optional<Budget>& budget);

// How much of a budget its current period has used: seconds (hours budgets) or minor units of
// the project's currency (money budgets); `remaining` is negative once the budget is overrun.
struct BudgetUsage {
  long long used = 0, limit = 0, remaining = 0;
  double percent = 0;  // of the limit, to one decimal
  std::string period;
  std::optional<Millis> period_start;  // none for a budget over all time
};
boost::json::object usage_json(const BudgetUsage& u);

// The zone in which the workspace's months begin.
std::string workspace_time_zone(soci::session& s, const std::string& workspace_id);

// Figures the usage of several budgets of one workspace at one instant, reading the
// workspace's earnings once per period rather than once per project.
class BudgetMeter {
 public:
  BudgetMeter(soci::session& s, std::string workspace_id, Millis now);
  BudgetUsage usage(const BudgetedProject& p);

 private:
  soci::session& s_;
  std::string workspace_id_, time_zone_;
  Millis now_;
  // The workspace's earnings by project id, per period start.
  std::map<Millis, std::map<std::string, std::vector<std::pair<std::string, long long>>>> earned_;
};

// The usage of each budgeted project of the workspace, by project id.
std::map<std::string, BudgetUsage> budget_usages(soci::session& s, const std::string& workspace_id,
                                                 Millis now);

// Claims, on the change's transaction, every alert threshold the workspace's budgets have reached
// in their current period and not yet sent, and writes its in-app notification for each of the
// workspace's owners and admins. Its mail waits in the claim row for `take_unmailed_alerts`
// after the commit. Entry writes of one workspace run one after
// the other (they all raise its entries version), so each one sees the time of those before it
// and no crossing goes unseen between two writes at once.
// Answers whether it claimed any.
bool record_budget_alerts(soci::session& s, const std::string& workspace_id, Millis now);

// 409 "<project> has used its budget." when the project's budget stops bookings at 100 % and
// its current period has used it all. The caller decides whom the stop applies to.
void refuse_when_budget_used(soci::session& s, const std::string& workspace_id, const std::string& project_id,
                             Millis now);

// "12h 30m", "40h", "45m"; "€1,250", "€1,250.50", "1,250 CZK".
std::string budget_amount_text(const std::string& kind, long long amount, const std::string& currency);

}  // namespace chronavel::catalog
