#pragma once
#include <optional>
#include <string>
#include <vector>

#include <soci/soci.h>

namespace chronavel::calendar {

// A person's secret calendar address: only its token's hash is kept.
struct Feed {
  std::string user_id;
  std::vector<std::string> workspace_ids;
  long long created_at = 0;
};

// Replaces the person's address (the old one stops working).
void put_feed(soci::session& s, const Feed& feed, const std::string& token_hash);
std::optional<Feed> feed_of(soci::session& s, const std::string& user_id);
std::optional<Feed> feed_by_token_hash(soci::session& s, const std::string& token_hash);
bool delete_feed(soci::session& s, const std::string& user_id);
// Of `ids`, the workspaces the person still belongs to, in the same order.
std::vector<std::string> memberships_among(soci::session& s, const std::string& user_id,
                                           const std::vector<std::string>& ids);
// Every workspace the person belongs to, oldest first.
std::vector<std::string> all_memberships(soci::session& s, const std::string& user_id);

}  // namespace chronavel::calendar
