#pragma once
#include <optional>
#include <string>
#include <vector>

#include <soci/soci.h>

namespace chronavel::account {

// A personal API token as its owner sees it: never the token itself, which only its creator saw.
struct ApiToken {
  std::string id, name, scopes;
  std::optional<std::string> workspace_id, workspace_name;
  long long created_at = 0;
  std::optional<long long> last_used_at, expires_at;
};

void insert_api_token(soci::session& s, const ApiToken& token, const std::string& user_id,
                      const std::string& token_hash);
// Newest first.
std::vector<ApiToken> api_tokens_of(soci::session& s, const std::string& user_id);
// Answers whether the user had the token.
bool delete_api_token(soci::session& s, const std::string& user_id, const std::string& id);

}  // namespace chronavel::account
