#pragma once
#include <optional>
#include <string>

#include <date/date.h>
#include <soci/soci.h>
#include <boost/json/object.hpp>

#include "core/clock.hpp"
#include "core/json_body.hpp"

namespace chronavel::workspaces {

// A workspace's closed past: a fixed date, and a rule that closes each month some days after
// it ends.
struct LockSettings {
  std::optional<date::year_month_day> locked_before;
  std::optional<int> auto_lock_days;
};

inline constexpr int kMaxAutoLockDays = 366;

LockSettings read_lock_settings(soci::session& s, const std::string& workspace_id);
void save_lock_settings(soci::session& s, const std::string& workspace_id, const LockSettings& l);
// Takes `lockedBefore` and `autoLock` from a settings write; 400 on a bad value.
void apply_lock_fields(const JsonBody& body, LockSettings& l);
// Whether a settings write names either.
bool names_lock_fields(const JsonBody& body);

// The first local day not closed on `today`: the later of the fixed date and the first day of
// the latest month whose `auto_lock_days` have passed. None when nothing is closed.
std::optional<date::year_month_day> effective_lock_date(const LockSettings& l, date::year_month_day today);

// The effective lock as it stands at `now`, as a local date and the instant it starts.
struct EffectiveLock {
  date::year_month_day date;
  Millis starts_at = 0;
};
std::optional<EffectiveLock> effective_lock(soci::session& s, const std::string& workspace_id, Millis now);

// `lockedBefore` and `autoLock` as stored.
boost::json::object lock_json(const LockSettings& l);
// `lockedBefore`, `autoLock` and `effectiveLockedBefore` as a workspace's answer shows them.
void add_lock_json(boost::json::object& out, const LockSettings& l,
                   const std::optional<EffectiveLock>& effective);

}  // namespace chronavel::workspaces
