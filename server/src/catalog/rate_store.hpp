#pragma once
#include <string>
#include <vector>

#include <soci/soci.h>

namespace chronavel::catalog {

// The three levels of hourly rates: the workspace's default, each project's, and each tag's
// within a project.
enum class Level { workspace, project, tag };

struct Rate {
  std::string id;
  long long rate = 0;
  std::string effective_from;
  std::string tag_id;  // tag rates only
};

// The rates of one owner (workspace or project), newest first day first, so the first rate of
// a level (or of a tag) is the latest one.
std::vector<Rate> list_rates(soci::session& s, Level level, const std::string& owner_id);
// One rate per level and first day: a second rate for the same day replaces the first. Gives
// the rate its new id.
void save_rate(soci::session& s, Level level, const std::string& owner_id, Rate& rate);
// Whether there was such a rate of the owner.
bool delete_rate(soci::session& s, Level level, const std::string& owner_id, const std::string& rate_id);

}  // namespace chronavel::catalog
