/*
 * Keeps per-person notifications in the notifications table through SOCI, always on the caller's
 * session so each write joins the caller's transaction. add inserts one row with NULL for an
 * absent workspace or link, inbox_of answers the unread count and the newest rows, and the two
 * mark functions stamp read_at.
 */
#include "notifications/store.hpp"

#include "core/crypto.hpp"

namespace chronavel::notifications {

namespace {

template <class T>
std::optional<T> optional_of(const T& value, soci::indicator ind) {
  // Any indicator other than i_ok, such as i_null, gives an empty optional.
  return ind == soci::i_ok ? std::optional<T>(value) : std::nullopt;
}

}  // namespace

std::string add(soci::session& s, const Notice& notice, long long now) {
  std::string id = crypto::uuid_v4();
  // The empty strings only give soci::use something to bind; the i_null indicators make the column
  // NULL.
  std::string workspace = notice.workspace_id.value_or(""), link = notice.link.value_or("");
  soci::indicator w_ind = notice.workspace_id ? soci::i_ok : soci::i_null,
                  l_ind = notice.link ? soci::i_ok : soci::i_null;
  s << "INSERT INTO notifications (id, user_id, workspace_id, kind, text, link, created_at) "
       "VALUES (:id, :u, :w, :k, :t, :l, :c)",
      soci::use(id), soci::use(notice.user_id), soci::use(workspace, w_ind), soci::use(notice.kind),
      soci::use(notice.text), soci::use(link, l_ind), soci::use(now);
  return id;
}

Inbox inbox_of(soci::session& s, const std::string& user_id, int limit) {
  Inbox inbox;
  // Counted apart from the listing, so this figure ignores limit.
  s << "SELECT COUNT(*) FROM notifications WHERE user_id = :u AND read_at IS NULL", soci::into(inbox.unread),
      soci::use(user_id);
  Notification n;
  std::string workspace, link;
  long long read_at = 0;
  soci::indicator w_ind, l_ind, r_ind;
  // Ties on created_at are broken by id, so rows written in the same millisecond keep a stable
  // order.
  soci::statement st =
      (s.prepare << "SELECT id, workspace_id, kind, text, link, created_at, read_at FROM notifications "
                    "WHERE user_id = :u ORDER BY created_at DESC, id DESC LIMIT :n",
       soci::into(n.id), soci::into(workspace, w_ind), soci::into(n.kind), soci::into(n.text),
       soci::into(link, l_ind), soci::into(n.created_at), soci::into(read_at, r_ind), soci::use(user_id),
       soci::use(limit));
  st.execute();
  while (st.fetch()) {
    // Copies the buffer that each fetch reuses, then sets the three nullable fields from this
    // row's indicators.
    Notification row = n;
    row.workspace_id = optional_of(workspace, w_ind);
    row.link = optional_of(link, l_ind);
    row.read_at = optional_of(read_at, r_ind);
    inbox.items.push_back(std::move(row));
  }
  return inbox;
}

bool mark_read(soci::session& s, const std::string& user_id, const std::string& id, long long now) {
  // COALESCE keeps the first read time, so marking a read notification again leaves read_at
  // unchanged.
  soci::statement st =
      (s.prepare << "UPDATE notifications SET read_at = COALESCE(read_at, CAST(:now AS BIGINT)) "
                    "WHERE id = :id AND user_id = :u",
       soci::use(now), soci::use(id), soci::use(user_id));
  st.execute(true);
  return st.get_affected_rows() > 0;
}

long long mark_all_read(soci::session& s, const std::string& user_id, long long now) {
  // Only unread rows match, so the answer is the number newly read: 3 unread out of 10 gives 3.
  soci::statement st =
      (s.prepare << "UPDATE notifications SET read_at = :now WHERE user_id = :u AND read_at IS NULL",
       soci::use(now), soci::use(user_id));
  st.execute(true);
  return st.get_affected_rows();
}

}  // namespace chronavel::notifications
