#pragma once
#include <map>
#include <string>

#include <soci/soci.h>

namespace chronavel::catalog {

// A project or tag made from a name alone (as bulk imports need them), coloured from the palette
// in turn like one created on its page; the name must already be checked. Answers the new id.
std::string create_named_project(soci::session& s, const std::string& workspace_id,
                                 const std::string& currency, const std::string& name);
std::string create_named_tag(soci::session& s, const std::string& workspace_id, const std::string& name);

// Projects and tags are told apart by name within a workspace (text::name_key). Records named
// alike before that rule existed stay; they all count as taken.
enum class Named { project, tag };

// A workspace's projects or tags by name key; where stored records share a key, the oldest.
std::map<std::string, std::string> ids_by_name(soci::session& s, Named kind, const std::string& workspace_id);

// Refuses (409) a name that another project or tag of the workspace already has, `except_id`
// aside (the record being renamed). The caller holds the workspace's row lock, so two requests
// cannot both find the name free.
void refuse_taken_name(soci::session& s, Named kind, const std::string& workspace_id, const std::string& name,
                       const std::string& except_id = {});

}  // namespace chronavel::catalog
