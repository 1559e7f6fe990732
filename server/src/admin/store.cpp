/*
 * SQL access for feature flags, their overrides and bug reports over a soci::session the caller
 * supplies, so each function runs inside the caller's transaction. Reads bind into local variables
 * and indicators and copy each fetched row out. Nullable columns become empty strings or empty
 * optionals. An override targets either a user or a workspace, chosen by which of its optionals is
 * set.
 */
#include "admin/store.hpp"

#include "core/crypto.hpp"

namespace chronavel::admin {

std::vector<StoredFlag> stored_flags(soci::session& s) {
  StoredFlag f;
  std::string description;
  soci::indicator description_ind = soci::i_null;
  int enabled = 0;
  // The correlated subquery counts overrides for each flag, so a flag that has none reports 0.
  soci::statement st =
      (s.prepare << "SELECT f.id, f.flag_key, f.description, f.enabled, f.rollout_percentage, "
                    "(SELECT COUNT(*) FROM feature_flag_overrides o WHERE o.flag_id = f.id) "
                    "FROM feature_flags f",
       soci::into(f.id), soci::into(f.key), soci::into(description, description_ind), soci::into(enabled),
       soci::into(f.rollout), soci::into(f.overrides));
  st.execute();
  std::vector<StoredFlag> out;
  while (st.fetch()) {
    // f is reused across fetches, so description is set on every row; otherwise a NULL would keep
    // the previous row's text.
    f.description = description_ind == soci::i_ok ? description : std::string();
    f.enabled = enabled != 0;
    out.push_back(f);
  }
  return out;
}

std::optional<std::string> flag_key_of(soci::session& s, const std::string& id) {
  std::string key;
  s << "SELECT flag_key FROM feature_flags WHERE id = :id", soci::into(key), soci::use(id);
  // got_data is false when no row has this id, which answers nullopt.
  if (!s.got_data()) return std::nullopt;
  return key;
}

void set_flag_enabled(soci::session& s, const std::string& id, bool enabled, long long now) {
  int e = enabled ? 1 : 0;
  s << "UPDATE feature_flags SET enabled = :e, updated_at = :u WHERE id = :id", soci::use(e), soci::use(now),
      soci::use(id);
}

void set_flag_rollout(soci::session& s, const std::string& id, int rollout, long long now) {
  s << "UPDATE feature_flags SET rollout_percentage = :r, updated_at = :u WHERE id = :id", soci::use(rollout),
      soci::use(now), soci::use(id);
}

bool workspace_exists(soci::session& s, const std::string& workspace_id) {
  int n = 0;
  // COUNT(*) always returns one row, so an unknown id gives 0 rather than no data.
  s << "SELECT COUNT(*) FROM workspaces WHERE id = :id", soci::into(n), soci::use(workspace_id);
  return n > 0;
}

std::vector<FlagOverride> overrides_of(soci::session& s, const std::string& flag_id) {
  std::string id, user_id, workspace_id;
  soci::indicator user_ind = soci::i_null, workspace_ind = soci::i_null;
  int enabled = 0;
  // Sorted oldest first, with id ordering overrides made at the same created_at.
  soci::statement st = (s.prepare << "SELECT id, user_id, workspace_id, enabled FROM feature_flag_overrides "
                                     "WHERE flag_id = :f ORDER BY created_at, id",
                        soci::into(id), soci::into(user_id, user_ind),
                        soci::into(workspace_id, workspace_ind), soci::into(enabled), soci::use(flag_id));
  st.execute();
  std::vector<FlagOverride> out;
  while (st.fetch())
    out.push_back({id, user_ind == soci::i_ok ? std::optional(user_id) : std::nullopt,
                   workspace_ind == soci::i_ok ? std::optional(workspace_id) : std::nullopt, enabled != 0});
  return out;
}

std::string save_override(soci::session& s, const std::string& flag_id, const FlagOverride& o,
                          long long now) {
  std::string id = crypto::uuid_v4();
  int e = o.enabled ? 1 : 0;
  // Fixed column names, never taken from a request.
  std::string column = o.user_id ? "user_id" : "workspace_id";
  // Expects one of user_id and workspace_id to hold a value; user_id is preferred.
  const std::string& target = o.user_id ? *o.user_id : *o.workspace_id;
  // On a conflict on (flag_id, column) only enabled is updated. The existing row keeps its id and
  // created_at, and the fresh id goes unused.
  s << "INSERT INTO feature_flag_overrides (id, flag_id, " + column +
           ", enabled, created_at) "
           "VALUES (:id, :f, :t, :e, :c) ON CONFLICT (flag_id, " +
           column + ") DO UPDATE SET enabled = excluded.enabled",
      soci::use(id), soci::use(flag_id), soci::use(target), soci::use(e), soci::use(now);
  std::string stored_id;
  // The id is read back by target rather than taken from the insert: after an update it is the
  // older row's id.
  s << "SELECT id FROM feature_flag_overrides WHERE flag_id = :f AND " + column + " = :t",
      soci::into(stored_id), soci::use(flag_id), soci::use(target);
  return stored_id;
}

bool delete_override(soci::session& s, const std::string& flag_id, const std::string& override_id) {
  soci::statement st = (s.prepare << "DELETE FROM feature_flag_overrides WHERE id = :id AND flag_id = :f",
                        soci::use(override_id), soci::use(flag_id));
  // Matching both override id and flag id means a row of another flag counts as not found.
  st.execute(true);
  return st.get_affected_rows() != 0;
}

void insert_bug_report(soci::session& s, const std::string& id, const std::string& user_id,
                       const std::string& description, const std::string& page_url,
                       const std::optional<std::string>& recording_url, long long now) {
  // A missing recording link is bound as NULL rather than as the empty string held in
  // recording_text.
  soci::indicator recording_ind = recording_url ? soci::i_ok : soci::i_null;
  std::string recording_text = recording_url.value_or("");
  s << "INSERT INTO bug_reports (id, user_id, description, page_url, clarity_session_url, created_at) "
       "VALUES (:id, :u, :d, :p, :r, :c)",
      soci::use(id), soci::use(user_id), soci::use(description), soci::use(page_url),
      soci::use(recording_text, recording_ind), soci::use(now);
}

std::vector<BugReport> bug_reports(soci::session& s) {
  BugReport b;
  std::string recording;
  soci::indicator recording_ind = soci::i_null;
  soci::statement st =
      (s.prepare << "SELECT b.id, u.name, u.email, b.description, b.page_url, b.clarity_session_url, "
                    "b.created_at "
                    "FROM bug_reports b JOIN users u ON u.id = b.user_id ORDER BY b.created_at DESC, b.id",
       soci::into(b.id), soci::into(b.user_name), soci::into(b.user_email), soci::into(b.description),
       soci::into(b.page_url), soci::into(recording, recording_ind), soci::into(b.created_at));
  st.execute();
  std::vector<BugReport> out;
  while (st.fetch()) {
    // Set on every row, because b is reused and a NULL link must not keep the previous report's
    // link.
    b.recording_url = recording_ind == soci::i_ok ? std::optional(recording) : std::nullopt;
    out.push_back(b);
  }
  return out;
}

}  // namespace chronavel::admin
