#pragma once
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <soci/soci.h>

namespace chronavel::catalog {

// Projects and tags are the workspace's named items: stored alike, told apart by their table.
enum class Named { project, tag };

// A project or a tag as stored; description, currency and archived belong to projects alone.
struct NamedItem {
  std::string id, workspace_id, name, color;
  std::optional<std::string> description;
  std::string currency;
  bool archived = false;
  std::optional<std::string> client_id;  // a project's client
  long long created_at = 0, updated_at = 0;
};

// The workspace's items of a kind in no particular order, or the one with `id`.
std::vector<NamedItem> select_named(soci::session& s, Named kind, const std::string& workspace_id,
                                    const std::string* id = nullptr);
std::optional<NamedItem> find_named(soci::session& s, Named kind, const std::string& workspace_id,
                                    const std::string& id);
bool named_exists(soci::session& s, Named kind, const std::string& workspace_id, const std::string& id);
void insert_named(soci::session& s, Named kind, const NamedItem& item);
// Writes the fields a page may change (name, colour; a project's description, currency and client).
void update_named(soci::session& s, Named kind, const NamedItem& item);
void delete_named(soci::session& s, Named kind, const std::string& id);

// An item made from a name alone (as bulk imports need them), coloured from the palette like one
// created on its page; the name must already be checked. `currency` is a project's. Answers the
// new id.
std::string create_named(soci::session& s, Named kind, const std::string& workspace_id,
                         const std::string& name, const std::string& currency = {});

// Items are told apart by name within a workspace (text::name_key). Records named alike before
// that rule existed stay; they all count as taken.
// A workspace's items by name key; where stored records share a key, the oldest.
std::map<std::string, std::string> ids_by_name(soci::session& s, Named kind, const std::string& workspace_id);

// Refuses (409) a name that another item of the kind in the workspace already has, `except_id`
// aside (the record being renamed). The caller holds the workspace's row lock, so two requests
// cannot both find the name free.
void refuse_taken_name(soci::session& s, Named kind, const std::string& workspace_id, const std::string& name,
                       const std::string& except_id = {});

// The palette colour for a new item of the kind in the workspace.
std::string next_palette_color(soci::session& s, Named kind, const std::string& workspace_id);

// Billed seconds (each entry rounded by its rule) of finished entries per project or tag of the workspace,
// over all time and over [month_start, month_end); every item of the kind is there, with zeros when it has
// none.
struct Durations {
  long long total = 0, month = 0;
};
std::map<std::string, Durations> named_durations(soci::session& s, Named kind,
                                                 const std::string& workspace_id, long long month_start,
                                                 long long month_end);

}  // namespace chronavel::catalog
