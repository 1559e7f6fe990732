/*
 * Stores hourly rates in one of three tables chosen by level, each row keyed by an owner id
 * (workspace or project) and a first day. table_of maps the level to fixed table and column names
 * that are spliced into the SQL, while every value is bound. Saving is an upsert on owner (plus
 * tag for tag rates) and first day. Deleting also matches the owner, so a rate id of another owner
 * deletes nothing.
 */
#include "catalog/rate_store.hpp"

#include "core/clock.hpp"
#include "core/crypto.hpp"

namespace chronavel::catalog {

namespace {

// Table and owning column of each level: fixed names, never taken from a request.
struct LevelTable {
  const char* table;
  const char* owner;
};
// The tag case breaks out of the switch and reaches the final return.
LevelTable table_of(Level level) {
  switch (level) {
    case Level::workspace:
      return {"workspace_rates", "workspace_id"};
    case Level::project:
      return {"project_rates", "project_id"};
    case Level::tag:
      break;
  }
  return {"project_tag_rates", "project_id"};
}

}  // namespace

std::vector<Rate> list_rates(soci::session& s, Level level, const std::string& owner_id) {
  auto t = table_of(level);
  Rate r;
  // Workspace and project tables have no tag column, so a constant fills tag_id and every level
  // yields rows of one shape. effective_from is YYYY-MM-DD text, so the descending text sort puts
  // the newest day first. Tag rates are then ordered by tag id within a day.
  std::string sql = std::string("SELECT id, rate, effective_from, ") +
                    (level == Level::tag ? "tag_id" : "''") + " FROM " + t.table + " WHERE " + t.owner +
                    " = :o ORDER BY effective_from DESC" + (level == Level::tag ? ", tag_id" : "");
  soci::statement st = (s.prepare << sql, soci::into(r.id), soci::into(r.rate), soci::into(r.effective_from),
                        soci::into(r.tag_id), soci::use(owner_id));
  st.execute();
  std::vector<Rate> out;
  while (st.fetch()) out.push_back(r);
  return out;
}

void save_rate(soci::session& s, Level level, const std::string& owner_id, Rate& r) {
  // Every save gets a fresh id, a replacement too: the conflict branch writes excluded.id, so the
  // stored row takes the new id and r.id matches it afterwards.
  r.id = crypto::uuid_v4();
  long long created_at = now_ms();
  if (level == Level::tag) {
    s << "INSERT INTO project_tag_rates (id, project_id, tag_id, rate, effective_from, created_at) "
         "VALUES (:id, :o, :t, :r, :d, :c) ON CONFLICT (project_id, tag_id, effective_from) "
         "DO UPDATE SET id = excluded.id, rate = excluded.rate, created_at = excluded.created_at",
        soci::use(r.id), soci::use(owner_id), soci::use(r.tag_id), soci::use(r.rate),
        soci::use(r.effective_from), soci::use(created_at);
    return;
  }
  auto t = table_of(level);
  s << std::string("INSERT INTO ") + t.table + " (id, " + t.owner + ", rate, effective_from, created_at) " +
           "VALUES (:id, :o, :r, :d, :c) ON CONFLICT (" + t.owner + ", effective_from) " +
           "DO UPDATE SET id = excluded.id, rate = excluded.rate, created_at = excluded.created_at",
      soci::use(r.id), soci::use(owner_id), soci::use(r.rate), soci::use(r.effective_from),
      soci::use(created_at);
}

bool delete_rate(soci::session& s, Level level, const std::string& owner_id, const std::string& rate_id) {
  auto t = table_of(level);
  soci::statement st =
      (s.prepare << std::string("DELETE FROM ") + t.table + " WHERE id = :id AND " + t.owner + " = :o",
       soci::use(rate_id), soci::use(owner_id));
  // execute(true) runs the delete with nothing to fetch. The affected-row count tells a deleted
  // rate from a missing or foreign one.
  st.execute(true);
  return st.get_affected_rows() != 0;
}

}  // namespace chronavel::catalog
