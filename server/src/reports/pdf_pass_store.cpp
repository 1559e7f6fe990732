/*
 * Stores and reads the single-use report passes kept in report_pdf_tokens, and checks that entry
 * ids and a user belong to a workspace. insert_pdf_pass first purges expired rows, find_pdf_pass
 * turns one row back into a PdfPass, and mark_pdf_pass_used and delete_pdf_pass act on the row
 * with the same token hash. Each function runs its own statements on the given session.
 */
#include "reports/pdf_pass_store.hpp"

#include <algorithm>

namespace chronavel::reports {

std::size_t entries_of_workspace(soci::session& s, const std::string& workspace_id,
                                 const std::vector<std::string>& ids) {
  std::size_t found = 0;
  // Ids go in batches of at most 500 placeholders per statement; an empty list runs no query and
  // yields 0.
  for (std::size_t first = 0; first < ids.size(); first += 500) {
    std::string sql = "SELECT COUNT(*) FROM time_entries WHERE workspace_id = :w AND id IN (";
    std::size_t n = std::min<std::size_t>(500, ids.size() - first);
    // Placeholders restart at :i0 in each batch and are bound to ids[first + i] below.
    for (std::size_t i = 0; i < n; ++i) sql += (i ? ", :i" : ":i") + std::to_string(i);
    sql += ")";
    long long count = 0;
    soci::statement st(s);
    st.exchange(soci::into(count));
    st.exchange(soci::use(workspace_id, "w"));
    for (std::size_t i = 0; i < n; ++i) st.exchange(soci::use(ids[first + i], "i" + std::to_string(i)));
    st.alloc();
    st.prepare(sql);
    st.define_and_bind();
    st.execute(true);
    // Each batch adds its own count. An id repeated inside one batch matches its row only once, so
    // the total can be below ids.size().
    found += static_cast<std::size_t>(count);
  }
  return found;
}

void insert_pdf_pass(soci::session& s, const PdfPass& p, long long now) {
  // The flag is stored as 1 or 0 and read back the same way by find_pdf_pass.
  int rounded = p.rounded ? 1 : 0;
  // Only passes with expires_at strictly before now are removed; one expiring exactly now stays.
  s << "DELETE FROM report_pdf_tokens WHERE expires_at < :n", soci::use(now);
  s << "INSERT INTO report_pdf_tokens (token_hash, user_id, workspace_id, entry_ids, from_ms, to_ms, "
       "time_zone, created_at, expires_at, rounded) VALUES (:h, :u, :w, :ids, :f, :t, :z, :c, :e, :r)",
      soci::use(p.token_hash), soci::use(p.user_id), soci::use(p.workspace_id), soci::use(p.entry_ids),
      soci::use(p.from), soci::use(p.to), soci::use(p.time_zone), soci::use(now), soci::use(p.expires_at),
      soci::use(rounded);
}

std::optional<PdfPass> find_pdf_pass(soci::session& s, const std::string& token_hash) {
  PdfPass p;
  p.token_hash = token_hash;
  long long used = 0;
  int rounded = 1;
  soci::indicator used_ind = soci::i_null;
  s << "SELECT user_id, workspace_id, entry_ids, from_ms, to_ms, time_zone, expires_at, used_at, rounded "
       "FROM report_pdf_tokens WHERE token_hash = :h",
      soci::into(p.user_id), soci::into(p.workspace_id), soci::into(p.entry_ids), soci::into(p.from),
      soci::into(p.to), soci::into(p.time_zone), soci::into(p.expires_at), soci::into(used, used_ind),
      soci::into(rounded), soci::use(token_hash);
  // With no row for the hash, the pass is absent rather than a default-filled PdfPass.
  if (!s.got_data()) return std::nullopt;
  p.rounded = rounded != 0;
  // A NULL used_at leaves used_at empty, meaning the pass has not been used yet.
  if (used_ind == soci::i_ok) p.used_at = used;
  return p;
}

void mark_pdf_pass_used(soci::session& s, const std::string& token_hash, long long now) {
  s << "UPDATE report_pdf_tokens SET used_at = :n WHERE token_hash = :h", soci::use(now),
      soci::use(token_hash);
}

void delete_pdf_pass(soci::session& s, const std::string& token_hash) {
  s << "DELETE FROM report_pdf_tokens WHERE token_hash = :h", soci::use(token_hash);
}

std::optional<std::string> workspace_name_for_member(soci::session& s, const std::string& workspace_id,
                                                     const std::string& user_id) {
  std::string name;
  soci::indicator name_ind = soci::i_null;
  s << "SELECT w.name FROM workspaces w JOIN workspace_members m ON m.workspace_id = w.id AND m.user_id = "
       ":u "
       "WHERE w.id = :w",
      soci::into(name, name_ind), soci::use(user_id), soci::use(workspace_id);
  if (!s.got_data()) return std::nullopt;
  // A member of a workspace whose name is NULL gets an empty string, while a non-member gets no
  // value.
  return name_ind == soci::i_ok ? name : std::string();
}

}  // namespace chronavel::reports
