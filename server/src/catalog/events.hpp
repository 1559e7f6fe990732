#pragma once
// What the catalog announces once it is committed; listeners subscribe by type.
#include <string>

#include "catalog/store.hpp"

namespace chronavel::catalog {

// A rate of the workspace, of one of its projects or of a tag in a project was added or removed:
// money figures of the workspace may have changed.
struct RatesChanged {
  std::string workspace_id;
};

// A project as it was saved (or, for a deletion, as it was last).
struct ProjectCreated {
  NamedItem project;
};
struct ProjectUpdated {
  NamedItem project;
};
struct ProjectDeleted {
  NamedItem project;
};

}  // namespace chronavel::catalog
