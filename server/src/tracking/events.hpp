#pragma once
// What the time tracking announces once it is committed. Listeners (pushes of time to trackers,
// and whatever else needs to know) subscribe to these by type; tracking does not know them.
#include <string>
#include <vector>

namespace chronavel::tracking {

// An entry ended: stopped, or replaced by the start of the next one.
struct EntryFinished {
  std::string workspace_id, entry_id;
  std::string time_zone;       // the caller's, for the local day the entry's time is booked on
  bool links_waiting = false;  // whether links of the entry may still wait for its time
  // An owner or admin wrote into a period closed to members.
  bool into_closed_period = false;
};

// An entry was created or edited.
struct EntryChanged {
  std::string workspace_id, entry_id;
  std::string time_zone;
  bool running = false;
  bool has_links = false;
  // An owner or admin wrote into a period closed to members.
  bool into_closed_period = false;
};

struct EntryDeleted {
  std::string workspace_id, entry_id;
  // An owner or admin wrote into a period closed to members.
  bool into_closed_period = false;
};

// Finished entries came in by import; `linked_entry_ids` are those with links whose
// connections take time.
struct EntriesImported {
  std::string workspace_id;
  std::size_t count = 0;
  std::vector<std::string> linked_entry_ids;
  std::string time_zone;
  // An owner or admin wrote into a period closed to members.
  bool into_closed_period = false;
};

}  // namespace chronavel::tracking
