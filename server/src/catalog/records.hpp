#pragma once
#include <string>
#include <string_view>

#include <soci/soci.h>

namespace chronavel::catalog {

// A project or tag made from a name alone (as bulk imports need them), coloured from the palette
// like one created on its page; the name must already be checked. Answers the new id.
std::string create_named_project(soci::session& s, const std::string& workspace_id,
                                 const std::string& currency, const std::string& name);
std::string create_named_tag(soci::session& s, const std::string& workspace_id, const std::string& name);

// The palette colour for a new record of `table` ("projects" or "tags") in the workspace.
std::string next_palette_color(soci::session& s, std::string_view table, const std::string& workspace_id);

}  // namespace chronavel::catalog
