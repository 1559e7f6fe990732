#pragma once
#include <optional>
#include <string>
#include <vector>

#include <soci/soci.h>

namespace chronavel::reports {

// A single-use pass with which the printable page reads one report; only the token's hash is
// stored.
struct PdfPass {
  std::string token_hash, user_id, workspace_id;
  std::string entry_ids;  // a JSON list
  long long from = 0, to = 0;
  std::string time_zone;
  long long expires_at = 0;
  std::optional<long long> used_at;
  bool rounded = true;  // figures rounded by the workspace's rules, or as tracked
};

// How many of `ids` name entries of the workspace.
std::size_t entries_of_workspace(soci::session& s, const std::string& workspace_id,
                                 const std::vector<std::string>& ids);

// Stores the pass, dropping the passes that expired before `now`.
void insert_pdf_pass(soci::session& s, const PdfPass& pass, long long now);
std::optional<PdfPass> find_pdf_pass(soci::session& s, const std::string& token_hash);
void mark_pdf_pass_used(soci::session& s, const std::string& token_hash, long long now);
void delete_pdf_pass(soci::session& s, const std::string& token_hash);

// The name of the workspace while the user is one of its members; none otherwise.
std::optional<std::string> workspace_name_for_member(soci::session& s, const std::string& workspace_id,
                                                     const std::string& user_id);

}  // namespace chronavel::reports
