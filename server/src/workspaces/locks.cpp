// The dates before which a workspace's entries are closed to its members.
#include "workspaces/locks.hpp"

#include <boost/json.hpp>

#include "core/errors.hpp"
#include "core/local_time.hpp"
#include "workspaces/store.hpp"

namespace chronavel::workspaces {

namespace json = boost::json;

// NULL columns leave the matching field unset. A stored day key that parse_day_key cannot read
// also leaves locked_before unset.
LockSettings read_lock_settings(soci::session& s, const std::string& workspace_id) {
  std::string before;
  int days = 0;
  soci::indicator before_ind = soci::i_null, days_ind = soci::i_null;
  s << "SELECT locked_before, auto_lock_days FROM workspaces WHERE id = :w", soci::into(before, before_ind),
      soci::into(days, days_ind), soci::use(workspace_id);
  LockSettings l;
  if (before_ind == soci::i_ok) l.locked_before = parse_day_key(before);
  if (days_ind == soci::i_ok) l.auto_lock_days = days;
  return l;
}

// Unset fields are written as NULL; the empty string and zero are placeholders that the null
// indicator makes the database ignore.
void save_lock_settings(soci::session& s, const std::string& workspace_id, const LockSettings& l) {
  std::string before = l.locked_before ? format_day_key(*l.locked_before) : std::string();
  int days = l.auto_lock_days.value_or(0);
  soci::indicator before_ind = l.locked_before ? soci::i_ok : soci::i_null;
  soci::indicator days_ind = l.auto_lock_days ? soci::i_ok : soci::i_null;
  s << "UPDATE workspaces SET locked_before = :b, auto_lock_days = :d WHERE id = :w",
      soci::use(before, before_ind), soci::use(days, days_ind), soci::use(workspace_id);
}

bool names_lock_fields(const JsonBody& body) {
  return body.has("lockedBefore") || body.has("autoLock");
}

// A partial update: a field absent from the body leaves l unchanged, null clears it, and anything
// else is validated and set.
void apply_lock_fields(const JsonBody& body, LockSettings& l) {
  if (body.has("lockedBefore")) {
    const auto& v = body.object().at("lockedBefore");
    if (v.is_null()) {
      l.locked_before.reset();
    } else {
      auto day = v.is_string() ? parse_day_key(std::string(v.as_string())) : std::nullopt;
      if (!day) bad_request("lockedBefore must be a date as YYYY-MM-DD, or null.");
      l.locked_before = day;
    }
  }
  if (body.has("autoLock")) {
    const auto& v = body.object().at("autoLock");
    const std::string rule_error = "autoLock must be { \"afterDays\": N } with N from 0 to " +
                                   std::to_string(kMaxAutoLockDays) + ", or null.";
    if (v.is_null()) {
      l.auto_lock_days.reset();
    } else {
      if (!v.is_object()) bad_request(rule_error);
      const auto* days = v.as_object().if_contains("afterDays");
      // Only integers are accepted, so 3.0 or "3" is rejected; uint64 covers values too large for
      // int64, which the range check then rejects.
      if (!days || !(days->is_int64() || days->is_uint64())) bad_request(rule_error);
      auto n = days->is_int64() ? days->as_int64() : static_cast<std::int64_t>(days->as_uint64());
      // Extra keys beside afterDays are rejected too.
      if (n < 0 || n > kMaxAutoLockDays || v.as_object().size() != 1) bad_request(rule_error);
      l.auto_lock_days = static_cast<int>(n);
    }
  }
}

// The later of the manual date and the automatic one wins. With afterDays 5 on the 3rd, the first
// of this month plus five days lies after today, so the loop steps back one month and entries
// before the previous month are closed. On the 10th the loop does not step, so the previous month
// is closed. With 0 the result is always the first of the current month.
std::optional<date::year_month_day> effective_lock_date(const LockSettings& l, date::year_month_day today) {
  std::optional<date::year_month_day> out = l.locked_before;
  if (l.auto_lock_days) {
    // A month is closed once `days` days have passed since the first day of the next one.
    date::year_month month{today.year(), today.month()};
    while (date::sys_days{month / date::day{1}} + date::days{*l.auto_lock_days} > date::sys_days{today})
      month -= date::months{1};
    date::year_month_day automatic = month / date::day{1};
    if (!out || automatic > *out) out = automatic;
  }
  return out;
}

// The day is taken in the workspace's time zone, not the user's. The result carries both the date
// and the instant its day starts in that zone.
std::optional<EffectiveLock> effective_lock(soci::session& s, const std::string& workspace_id, Millis now) {
  auto settings = read_lock_settings(s, workspace_id);
  if (!settings.locked_before && !settings.auto_lock_days) return std::nullopt;
  LocalTime zone(time_zone_of(s, workspace_id));
  auto day = effective_lock_date(settings, zone.date_of(now));
  if (!day) return std::nullopt;
  return EffectiveLock{*day, zone.start_of(*day)};
}

json::object lock_json(const LockSettings& l) {
  json::object out;
  out["lockedBefore"] =
      l.locked_before ? json::value(format_day_key(*l.locked_before)) : json::value(nullptr);
  out["autoLock"] =
      l.auto_lock_days ? json::value(json::object{{"afterDays", *l.auto_lock_days}}) : json::value(nullptr);
  return out;
}

// Writes the stored settings as lock_json gives them, plus the effective date or null.
void add_lock_json(json::object& out, const LockSettings& l, const std::optional<EffectiveLock>& effective) {
  for (auto& [key, value] : lock_json(l)) out[key] = value;
  out["effectiveLockedBefore"] =
      effective ? json::value(format_day_key(effective->date)) : json::value(nullptr);
}

}  // namespace chronavel::workspaces
