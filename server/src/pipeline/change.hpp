#pragma once
// A committed change of a workspace's data, as the areas announce it: what the audit log keeps,
// and what anything else that follows changes (webhooks) may hear.
#include <string>
#include <utility>

#include <boost/json/value.hpp>

#include "core/clock.hpp"

namespace chronavel {

// Through what a change came: the pages (a signed-in session), a personal API token, an
// import, or an integration acting on its own.
namespace via {
inline constexpr const char* pages = "pages";
inline constexpr const char* api_token = "api-token";
inline constexpr const char* import = "import";
inline constexpr const char* integration = "integration";
}  // namespace via

struct Actor {
  std::string id;  // empty when no user made it
  std::string name;
  std::string via = via::pages;
};

struct Changed {
  Changed() = default;
  Changed(std::string workspace, std::string what, std::string type, std::string id, boost::json::value was,
          boost::json::value is, std::string owner = {})
      : workspace_id(std::move(workspace)),
        kind(std::move(what)),
        subject_type(std::move(type)),
        subject_id(std::move(id)),
        before(std::move(was)),
        after(std::move(is)),
        subject_owner_id(std::move(owner)) {}

  std::string workspace_id;
  std::string kind;          // "<subject type>.<what happened>", such as "time_entry.updated"
  std::string subject_type;  // "time_entry", "project", "member", …
  std::string subject_id;
  // The resource as the interface answers it, before and after; null where there is none.
  // Never a secret: areas leave tokens, passwords and keys out.
  boost::json::value before, after;
  std::string subject_owner_id;  // whose time entry it is, so its owner may read its history
  // An owner's or admin's change of an entry in a period closed to its member.
  bool closed_period = false;
  Actor actor;    // filled from the caller when the area leaves it empty
  Millis at = 0;  // likewise from the request's clock
};

}  // namespace chronavel
