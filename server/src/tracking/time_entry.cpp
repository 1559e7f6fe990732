#include "tracking/time_entry.hpp"

#include <boost/json/array.hpp>

namespace chronavel::tracking {

namespace json = boost::json;

std::optional<long long> TimeEntry::duration_seconds() const {
  if (!end_ms) return std::nullopt;
  long long ms = *end_ms - start_ms;
  return ms <= 0 ? 0 : ms / 1000;
}

json::object to_json(const TimeEntry& e) {
  json::array tags;
  for (const auto& t : e.tags)
    tags.push_back(json::object{{"tagId", t.id}, {"tag", json::object{{"id", t.id}, {"name", t.name}, {"color", t.color}}}});
  json::object o;
  o["id"] = e.id;
  o["workspaceId"] = e.workspace_id;
  o["userId"] = e.user_id;
  o["description"] = e.description;
  o["startTime"] = format_iso8601(e.start_ms);
  o["endTime"] = e.end_ms ? json::value(format_iso8601(*e.end_ms)) : json::value(nullptr);
  auto d = e.duration_seconds();
  o["duration"] = d ? json::value(*d) : json::value(nullptr);
  o["projectId"] = e.project ? json::value(e.project->id) : json::value(nullptr);
  o["project"] = e.project ? json::value(json::object{{"id", e.project->id}, {"name", e.project->name},
                                                      {"color", e.project->color}})
                           : json::value(nullptr);
  o["billable"] = e.billable;
  o["timeEntryTags"] = std::move(tags);
  o["links"] = e.links;
  o["createdAt"] = format_iso8601(e.created_at);
  o["updatedAt"] = format_iso8601(e.updated_at);
  return o;
}

}  // namespace chronavel::tracking
