/*
 * Stores one calendar feed per person in calendar_feeds, which can be found by user or by token
 * hash, with the workspace ids kept as a JSON array of strings. put_feed replaces any earlier row,
 * and the two lookups share read_feed. The membership helpers read workspace_members so the
 * calendar can drop workspaces the person has left.
 */
#include "calendar/feed_store.hpp"

#include <algorithm>

#include <boost/json.hpp>

namespace chronavel::calendar {

namespace {

std::vector<std::string> parse_ids(const std::string& text) {
  std::vector<std::string> out;
  boost::system::error_code ec;
  auto v = boost::json::parse(text, ec);
  // Malformed text or a value that is not an array yields no workspaces rather than an error.
  // Items that are not strings are skipped.
  if (ec || !v.is_array()) return out;
  for (const auto& item : v.as_array())
    if (item.is_string()) out.emplace_back(item.as_string());
  return out;
}

std::optional<Feed> read_feed(soci::session& s, const char* where, const std::string& key) {
  Feed f;
  std::string ids;
  // where is pasted into the SQL as a column name; the callers below pass only user_id or
  // token_hash.
  s << std::string("SELECT user_id, workspace_ids, created_at FROM calendar_feeds WHERE ") + where + " = :k",
      soci::into(f.user_id), soci::into(ids), soci::into(f.created_at), soci::use(key);
  if (!s.got_data()) return std::nullopt;
  f.workspace_ids = parse_ids(ids);
  return f;
}

}  // namespace

void put_feed(soci::session& s, const Feed& f, const std::string& token_hash) {
  boost::json::array ids;
  for (const auto& id : f.workspace_ids) ids.emplace_back(id);
  std::string text = boost::json::serialize(ids);
  // Deleting first keeps one row per person, so after a renewal only the new token's hash can find
  // the feed.
  s << "DELETE FROM calendar_feeds WHERE user_id = :u", soci::use(f.user_id);
  s << "INSERT INTO calendar_feeds (user_id, token_hash, workspace_ids, created_at) VALUES (:u, :h, :w, :c)",
      soci::use(f.user_id), soci::use(token_hash), soci::use(text), soci::use(f.created_at);
}

std::optional<Feed> feed_of(soci::session& s, const std::string& user_id) {
  return read_feed(s, "user_id", user_id);
}

std::optional<Feed> feed_by_token_hash(soci::session& s, const std::string& token_hash) {
  return read_feed(s, "token_hash", token_hash);
}

bool delete_feed(soci::session& s, const std::string& user_id) {
  soci::statement st = (s.prepare << "DELETE FROM calendar_feeds WHERE user_id = :u", soci::use(user_id));
  st.execute(true);
  // True when a row was removed, which lets handle_revoke answer 404 to a person with no address.
  return st.get_affected_rows() > 0;
}

std::vector<std::string> all_memberships(soci::session& s, const std::string& user_id) {
  std::vector<std::string> out;
  std::string id;
  // Personal workspaces come first, then the rest by creation time, with the id breaking ties.
  soci::statement st =
      (s.prepare << "SELECT w.id FROM workspaces w JOIN workspace_members m ON m.workspace_id = "
                    "w.id WHERE m.user_id = :u ORDER BY w.personal DESC, w.created_at, w.id",
       soci::into(id), soci::use(user_id));
  st.execute();
  while (st.fetch()) out.push_back(id);
  return out;
}

std::vector<std::string> memberships_among(soci::session& s, const std::string& user_id,
                                           const std::vector<std::string>& ids) {
  auto mine = all_memberships(s, user_id);
  std::vector<std::string> out;
  // Keeps the order of ids, not the order of the memberships. Each id is looked up in the full
  // list.
  for (const auto& id : ids)
    if (std::find(mine.begin(), mine.end(), id) != mine.end()) out.push_back(id);
  return out;
}

}  // namespace chronavel::calendar
