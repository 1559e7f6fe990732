/*
 * Writes and removes a member's goals. save_goal upserts on owner, workspace, type and scope, then
 * reads back the id the row actually has. delete_goal checks ownership before it deletes by id.
 */
#include "goals/store.hpp"

#include "core/crypto.hpp"

namespace chronavel::goals {

std::string save_goal(soci::session& s, const std::string& workspace_id, const std::string& user_id,
                      const GoalTarget& goal, long long now) {
  // A fresh id is made on every call but is kept only when the insert adds a row. On conflict, the
  // existing row keeps its own id.
  std::string id = crypto::uuid_v4();
  int b = goal.billable ? 1 : 0;
  soci::indicator p_ind = goal.project_id ? soci::i_ok : soci::i_null,
                  t_ind = goal.tag_id ? soci::i_ok : soci::i_null;
  // When an id is absent, an empty value is bound with a null indicator, so the column gets NULL.
  std::string p_val = goal.project_id.value_or(""), t_val = goal.tag_id.value_or("");
  // One statement, so two saves of the same goal at once leave one goal with the later target.
  s << "INSERT INTO goals (id, user_id, workspace_id, type, target_seconds, project_id, tag_id, billable, "
       "scope, active, created_at, updated_at) VALUES (:id, :u, :w, :ty, :t, :p, :tg, :b, :sc, 1, :c, :up) "
       "ON CONFLICT (user_id, workspace_id, type, scope) DO UPDATE SET target_seconds = "
       "excluded.target_seconds, "
       "active = 1, updated_at = excluded.updated_at",
      soci::use(id), soci::use(user_id), soci::use(workspace_id), soci::use(goal.type),
      soci::use(goal.target_seconds), soci::use(p_val, p_ind), soci::use(t_val, t_ind), soci::use(b),
      soci::use(goal.scope), soci::use(now), soci::use(now);
  std::string saved_id;
  // The id is read back by the conflict key, because the fresh id is wrong whenever an existing
  // goal was updated.
  s << "SELECT id FROM goals WHERE user_id = :u AND workspace_id = :w AND type = :ty AND scope = :sc",
      soci::into(saved_id), soci::use(user_id), soci::use(workspace_id), soci::use(goal.type),
      soci::use(goal.scope);
  return saved_id;
}

bool delete_goal(soci::session& s, const std::string& workspace_id, const std::string& user_id,
                 const std::string& id) {
  int n = 0;
  // The count includes owner and workspace, so the delete below, which matches on id alone, runs
  // only on the caller's goal.
  s << "SELECT COUNT(*) FROM goals WHERE id = :id AND workspace_id = :w AND user_id = :u", soci::into(n),
      soci::use(id), soci::use(workspace_id), soci::use(user_id);
  if (n == 0) return false;
  s << "DELETE FROM goals WHERE id = :id", soci::use(id);
  return true;
}

}  // namespace chronavel::goals
