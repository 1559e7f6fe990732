#pragma once
#include <optional>
#include <string>
#include <vector>

#include <soci/soci.h>

namespace chronavel::notifications {

// A message for one person: `kind` says what it is about ("budget", …), `text` is the sentence
// they read and `link` the page it leads to (a path of the pages), if any.
struct Notice {
  std::string user_id;
  std::optional<std::string> workspace_id;
  std::string kind, text;
  std::optional<std::string> link;
};

struct Notification {
  std::string id;
  std::optional<std::string> workspace_id;
  std::string kind, text;
  std::optional<std::string> link;
  long long created_at = 0;
  std::optional<long long> read_at;
};

// Writes the notice on `s`, so it commits (or rolls back) with the change that caused it.
// Answers the new notification's id.
std::string add(soci::session& s, const Notice& notice, long long now);

// The person's newest notifications (at most `limit`) and how many of all theirs are unread.
struct Inbox {
  std::vector<Notification> items;
  long long unread = 0;
};
Inbox inbox_of(soci::session& s, const std::string& user_id, int limit);

// Marks one of the person's notifications read (kept as first read). Answers whether it is theirs.
bool mark_read(soci::session& s, const std::string& user_id, const std::string& id, long long now);
// Marks all of the person's unread notifications read; answers how many were unread.
long long mark_all_read(soci::session& s, const std::string& user_id, long long now);

}  // namespace chronavel::notifications
