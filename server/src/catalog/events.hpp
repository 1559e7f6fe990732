#pragma once
// What the catalog announces once it is committed; listeners subscribe by type.
#include <string>

namespace chronavel::catalog {

// A rate of the workspace, of one of its projects or of a tag in a project was added or removed:
// money figures of the workspace may have changed.
struct RatesChanged {
  std::string workspace_id;
};

}  // namespace chronavel::catalog
