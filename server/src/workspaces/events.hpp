#pragma once
// What the workspace settings announce once committed.
#include <string>

#include <boost/json/object.hpp>

namespace chronavel::workspaces {

// The closed-period settings changed: `before` and `after` hold `lockedBefore` and `autoLock`.
struct WorkspaceLocked {
  std::string workspace_id, actor_id;
  boost::json::object before, after;
};

}  // namespace chronavel::workspaces
