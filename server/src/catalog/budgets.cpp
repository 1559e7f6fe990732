/*
 * Converts budgets between JSON and Budget and measures how much of each budget its current period
 * has used. It acts on that measure in two ways: claiming threshold alerts with their
 * notifications, and refusing bookings once a hard-limited budget is spent. BudgetMeter fixes one
 * workspace, zone and instant, and caches money earnings per period start so several projects
 * share one earnings read. Hours usage comes from budget_seconds; money usage counts only earnings
 * in the project's currency.
 */
#include "catalog/budgets.hpp"

#include <algorithm>

#include <boost/json.hpp>

#include "core/errors.hpp"
#include "core/local_time.hpp"
#include "notifications/store.hpp"
#include "reports/earnings.hpp"
#include "workspaces/store.hpp"

namespace chronavel::catalog {

namespace json = boost::json;

namespace {

// Far beyond any real budget, and small enough that used × 100 never overflows.
constexpr long long kMaxBudgetSeconds = 100'000LL * 3600;
constexpr long long kMaxBudgetMoney = 10'000'000'000'000LL;
// These match the numbers in read_budget's messages: up to 10 thresholds, each from 1 to 1000 %.
constexpr int kMaxAlerts = 10, kMaxAlertPercent = 1000;

struct Period {
  // By default a period covers all time; the end is one past the latest instant because ends are
  // exclusive.
  Millis start = kEarliestInstant, end = kLatestInstant + 1;
  bool total = true;
};

Period period_of(const Budget& b, const std::string& time_zone, Millis now) {
  if (b.period != "month") return {};
  LocalTime local(time_zone);
  // The workspace zone's month that contains now, as [its start, the next month's start).
  return {local.start_of_month(now), local.start_of_next_month(now), false};
}

// Groups digits by three from the right: 1250 gives "1,250" and 1234567 gives "1,234,567".
std::string with_thousands(long long n) {
  std::string digits = std::to_string(n), out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

}  // namespace

std::optional<Budget> read_budget(const json::value& v) {
  if (v.is_null()) return std::nullopt;
  if (!v.is_object()) bad_request("budget must be an object or null.");
  const auto& o = v.as_object();
  Budget b;
  const auto* kind = o.if_contains("kind");
  // kind is required and checked first, because it picks the amount's upper bound.
  if (!kind || !kind->is_string() || (kind->as_string() != "hours" && kind->as_string() != "money"))
    bad_request("budget.kind must be \"hours\" or \"money\".");
  b.kind = std::string(kind->as_string());
  const auto* amount = o.if_contains("amount");
  long long most = b.kind == "hours" ? kMaxBudgetSeconds : kMaxBudgetMoney;
  // A number with a fraction is not int64 and is refused; an hours amount may be at most
  // 360,000,000 seconds.
  if (!amount || !amount->is_int64() || amount->as_int64() <= 0 || amount->as_int64() > most)
    bad_request(b.kind == "hours"
                    ? "budget.amount must be a whole number of seconds above 0 and at most 100000 hours."
                    : "budget.amount must be a whole number of minor units above 0.");
  b.amount = amount->as_int64();
  if (const auto* period = o.if_contains("period")) {
    if (!period->is_string() || (period->as_string() != "total" && period->as_string() != "month"))
      bad_request("budget.period must be \"total\" or \"month\".");
    b.period = std::string(period->as_string());
  }
  // Omitting alertAt keeps the default 50, 80, 100; an empty list means no alerts.
  if (const auto* alerts = o.if_contains("alertAt")) {
    if (!alerts->is_array() || alerts->as_array().size() > kMaxAlerts)
      bad_request("budget.alertAt must be a list of at most 10 percentages.");
    b.alert_at.clear();
    for (const auto& a : alerts->as_array()) {
      if (!a.is_int64() || a.as_int64() < 1 || a.as_int64() > kMaxAlertPercent)
        bad_request("Each of budget.alertAt must be a whole percentage from 1 to 1000.");
      b.alert_at.push_back(static_cast<int>(a.as_int64()));
    }
    // Sorting and removing duplicates turns [100, 50, 50] into [50, 100]; record_budget_alerts
    // relies on this ascending order.
    std::sort(b.alert_at.begin(), b.alert_at.end());
    b.alert_at.erase(std::unique(b.alert_at.begin(), b.alert_at.end()), b.alert_at.end());
  }
  if (const auto* hard = o.if_contains("hardLimit")) {
    if (!hard->is_bool()) bad_request("budget.hardLimit must be true or false.");
    b.hard_limit = hard->as_bool();
  }
  return b;
}

json::value budget_json(const std::optional<Budget>& budget) {
  if (!budget) return nullptr;
  json::array alerts;
  for (int a : budget->alert_at) alerts.push_back(a);
  return json::object{{"kind", budget->kind},
                      {"amount", budget->amount},
                      {"period", budget->period},
                      {"alertAt", std::move(alerts)},
                      {"hardLimit", budget->hard_limit}};
}

json::object usage_json(const BudgetUsage& u) {
  return {
      {"used", u.used},
      {"limit", u.limit},
      {"percent", u.percent},
      {"remaining", u.remaining},
      {"period", u.period},
      {"periodStart", u.period_start ? json::value(format_iso8601(*u.period_start)) : json::value(nullptr)}};
}

std::string workspace_time_zone(soci::session& s, const std::string& workspace_id) {
  return workspaces::time_zone_of(s, workspace_id);
}

// time_zone_ is read through workspace_id_, not the parameter, because the parameter has been
// moved from. This works because workspace_id_ is declared, and so initialized, before time_zone_.
BudgetMeter::BudgetMeter(soci::session& s, std::string workspace_id, Millis now)
    : s_(s),
      workspace_id_(std::move(workspace_id)),
      time_zone_(workspace_time_zone(s, workspace_id_)),
      now_(now) {}

BudgetUsage BudgetMeter::usage(const BudgetedProject& p) {
  auto period = period_of(p.budget, time_zone_, now_);
  BudgetUsage u;
  u.limit = p.budget.amount;
  u.period = p.budget.period;
  if (!period.total) u.period_start = period.start;
  if (p.budget.kind == "hours") {
    u.used = budget_seconds(s_, p.id, period.start, period.end);
  } else {
    // A period's earnings are read once for every project of the workspace and cached under the
    // period start; all-time budgets share the key kEarliestInstant.
    auto found = earned_.find(period.start);
    if (found == earned_.end()) {
      reports::EntryScope scope{workspace_id_, std::nullopt, period.start, period.end, time_zone_};
      std::map<std::string, std::vector<std::pair<std::string, long long>>> by_project;
      for (const auto& [id, amounts] : reports::earnings(s_, scope, reports::GroupBy::project))
        for (const auto& a : amounts) by_project[id].emplace_back(a.currency, a.total);
      found = earned_.emplace(period.start, std::move(by_project)).first;
    }
    // The budget is in the project's currency; money earned at a rate in another currency
    // cannot be added to it.
    if (auto it = found->second.find(p.id); it != found->second.end())
      for (const auto& [currency, total] : it->second)
        if (currency == p.currency) u.used += total;
  }
  u.remaining = u.limit - u.used;
  // Percent is rounded half up to one decimal in integers: used 1234 and limit 5000 give
  // (1,234,000 + 2,500) / 5,000 = 247, so 24.7. The limit must be above 0, as read_budget
  // requires.
  u.percent = static_cast<double>((u.used * 1000 + u.limit / 2) / u.limit) / 10.0;
  return u;
}

std::map<std::string, BudgetUsage> budget_usages(soci::session& s, const std::string& workspace_id,
                                                 Millis now) {
  std::map<std::string, BudgetUsage> out;
  BudgetMeter meter(s, workspace_id, now);
  // One meter serves all projects, so money budgets of the same period share one earnings read.
  for (const auto& p : budgeted_projects(s, workspace_id)) out.emplace(p.id, meter.usage(p));
  return out;
}

std::string budget_amount_text(const std::string& kind, long long amount, const std::string& currency) {
  if (kind == "hours") {
    // Leftover seconds are dropped: 45,000 gives "12h 30m" and 59 gives "0m".
    long long h = amount / 3600, m = amount % 3600 / 60;
    if (h && m) return std::to_string(h) + "h " + std::to_string(m) + "m";
    if (h) return std::to_string(h) + "h";
    return std::to_string(m) + "m";
  }
  std::string number = with_thousands(amount / 100);
  // Minor units always take two digits: 125,005 gives "1,250.05", and 125,000 gives "1,250" with
  // no decimals.
  if (long long cents = amount % 100) number += (cents < 10 ? ".0" : ".") + std::to_string(cents);
  if (currency == "EUR") return "€" + number;
  if (currency == "USD") return "$" + number;
  if (currency == "GBP") return "£" + number;
  return number + " " + currency;
}

bool record_budget_alerts(soci::session& s, const std::string& workspace_id, Millis now) {
  auto projects = budgeted_projects(s, workspace_id);
  bool claimed_any = false;
  if (projects.empty()) return claimed_any;
  BudgetMeter meter(s, workspace_id, now);
  std::optional<std::vector<Recipient>> recipients;
  for (const auto& p : projects) {
    const auto& alerts = p.budget.alert_at;
    if (alerts.empty()) continue;
    auto u = meter.usage(p);
    // Finds the last threshold in alert_at that usage reached, compared in integers. With limit
    // 36,000 and used 29,000, 80 is reached (2,900,000 ≥ 2,880,000) but 100 is not (3,600,000).
    auto reached = std::find_if(alerts.rbegin(), alerts.rend(),
                                [&](int t) { return u.used * 100 >= static_cast<long long>(t) * u.limit; });
    if (reached == alerts.rend()) continue;
    auto budget_text = budget_amount_text(p.budget.kind, p.budget.amount, p.currency);
    Millis period_start = u.period_start.value_or(0);
    // Every threshold up to the one reached is claimed, not only the highest, so a threshold
    // passed in one jump still gets its row. A threshold claimed before returns false and sends
    // nothing again.
    for (int t : alerts) {
      if (t > *reached) break;
      auto text = p.name + " has used " + std::to_string(t) + "% of its " + budget_text + " budget";
      if (!claim_budget_alert(s, workspace_id, p.id, period_start, t, text, now)) continue;
      claimed_any = true;
      // Recipients are read once, and only after some threshold was claimed.
      if (!recipients) recipients = budget_recipients(s, workspace_id);
      for (const auto& r : *recipients)
        notifications::add(s, {r.user_id, workspace_id, "budget", text, "/projects/" + p.id}, now);
    }
  }
  return claimed_any;
}

void refuse_when_budget_used(soci::session& s, const std::string& workspace_id, const std::string& project_id,
                             Millis now) {
  auto budget = budget_of(s, project_id);
  // Returns before any usage is measured when there is no budget or it does not stop bookings.
  if (!budget || !budget->hard_limit) return;
  for (const auto& p : budgeted_projects(s, workspace_id)) {
    if (p.id != project_id) continue;
    BudgetMeter meter(s, workspace_id, now);
    // A remaining of 0 already refuses: a 36,000-second budget with 36,000 used stops further
    // bookings.
    if (meter.usage(p).remaining <= 0) conflict(p.name + " has used its budget.");
  }
}

}  // namespace chronavel::catalog
