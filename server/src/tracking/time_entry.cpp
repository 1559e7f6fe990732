/*
 * Turns a time entry into the shapes the rest of the service uses: the JSON object that answers
 * carry, a change record for the workspace log, and the same JSON written straight into a string.
 * to_json builds a boost::json tree, while append_json writes identical text field by field,
 * escaping strings through append_string the way the serializer does. The two must list the same
 * keys in the same order and format values alike, so a field added to one has to be added to the
 * other. duration_seconds feeds both.
 */
#include "tracking/time_entry.hpp"

#include <boost/json/array.hpp>
#include <boost/json/serialize.hpp>

namespace chronavel::tracking {

namespace json = boost::json;

// Truncates to whole seconds and never goes negative: start 1000 and end 62500 give 61500 ms, so
// 61; an end at or before the start gives 0; a running entry gives none.
std::optional<long long> TimeEntry::duration_seconds() const {
  if (!end_ms) return std::nullopt;
  long long ms = *end_ms - start_ms;
  return ms <= 0 ? 0 : ms / 1000;
}

Changed entry_change(const std::string& what, const TimeEntry& e, json::value before, json::value after,
                     bool closed_period) {
  Changed c;
  c.workspace_id = e.workspace_id;
  // The kind is namespaced, so "updated" becomes "time_entry.updated"; the webhook code matches
  // kinds by such prefixes.
  c.kind = "time_entry." + what;
  c.subject_type = "time_entry";
  c.subject_id = e.id;
  c.subject_owner_id = e.user_id;
  c.before = std::move(before);
  c.after = std::move(after);
  c.closed_period = closed_period;
  return c;
}

// Each tag is written twice over, as tagId and as a nested tag object. boost::json objects keep
// insertion order, which is the key order append_json copies.
json::object to_json(const TimeEntry& e) {
  json::array tags;
  for (const auto& t : e.tags)
    tags.push_back(json::object{{"tagId", t.id},
                                {"tag", json::object{{"id", t.id}, {"name", t.name}, {"color", t.color}}}});
  json::object o;
  o["id"] = e.id;
  o["workspaceId"] = e.workspace_id;
  o["userId"] = e.user_id;
  o["description"] = e.description;
  o["startTime"] = format_iso8601(e.start_ms);
  // A running entry answers null for both endTime and duration.
  o["endTime"] = e.end_ms ? json::value(format_iso8601(*e.end_ms)) : json::value(nullptr);
  auto d = e.duration_seconds();
  o["duration"] = d ? json::value(*d) : json::value(nullptr);
  o["projectId"] = e.project ? json::value(e.project->id) : json::value(nullptr);
  o["project"] = e.project
                     ? json::value(json::object{
                           {"id", e.project->id}, {"name", e.project->name}, {"color", e.project->color}})
                     : json::value(nullptr);
  o["billable"] = e.billable;
  o["timeEntryTags"] = std::move(tags);
  o["links"] = e.links;
  o["createdAt"] = format_iso8601(e.created_at);
  o["updatedAt"] = format_iso8601(e.updated_at);
  return o;
}

namespace {

// A JSON string literal, escaped as the JSON library's serializer escapes it.
void append_string(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  out += '"';
  // run is where the stretch not yet copied starts, so plain text is appended in whole stretches
  // rather than byte by byte.
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    // Everything from 0x20 up passes unchanged except the quote and the backslash, including bytes
    // of multi-byte UTF-8.
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.data() + run, i - run);
    run = i + 1;
    out += '\\';
    switch (c) {
      case '"':
        out += '"';
        break;
      case '\\':
        out += '\\';
        break;
      case '\b':
        out += 'b';
        break;
      case '\f':
        out += 'f';
        break;
      case '\n':
        out += 'n';
        break;
      case '\r':
        out += 'r';
        break;
      case '\t':
        out += 't';
        break;
      default:
        out += "u00";
        out += hex[c >> 4];
        out += hex[c & 0xf];
    }
  }
  // Copies the tail after the last escape, or the whole text when nothing needed escaping.
  out.append(text.data() + run, text.size() - run);
  out += '"';
}

// key_with_colon carries the separating comma or opening brace as well, so each call writes a
// complete member.
void append_field(std::string& out, const char* key_with_colon, std::string_view text) {
  out += key_with_colon;
  append_string(out, text);
}

}  // namespace

void append_json(std::string& out, const TimeEntry& e) {
  append_field(out, "{\"id\":", e.id);
  append_field(out, ",\"workspaceId\":", e.workspace_id);
  append_field(out, ",\"userId\":", e.user_id);
  append_field(out, ",\"description\":", e.description);
  append_field(out, ",\"startTime\":", format_iso8601(e.start_ms));
  out += ",\"endTime\":";
  if (e.end_ms)
    append_string(out, format_iso8601(*e.end_ms));
  else
    out += "null";
  out += ",\"duration\":";
  auto d = e.duration_seconds();
  // Integers go out through to_string, the same digits the serializer writes for a number.
  out += d ? std::to_string(*d) : "null";
  if (e.project) {
    append_field(out, ",\"projectId\":", e.project->id);
    // The nested project object is opened inside the key string and closed by the brace below.
    append_field(out, ",\"project\":{\"id\":", e.project->id);
    append_field(out, ",\"name\":", e.project->name);
    append_field(out, ",\"color\":", e.project->color);
    out += '}';
  } else {
    out += ",\"projectId\":null,\"project\":null";
  }
  out += e.billable ? ",\"billable\":true" : ",\"billable\":false";
  out += ",\"timeEntryTags\":[";
  for (std::size_t i = 0; i < e.tags.size(); ++i) {
    const auto& t = e.tags[i];
    // The first tag has no leading comma; each tag closes its nested tag object and itself with
    // "}}".
    append_field(out, i ? ",{\"tagId\":" : "{\"tagId\":", t.id);
    append_field(out, ",\"tag\":{\"id\":", t.id);
    append_field(out, ",\"name\":", t.name);
    append_field(out, ",\"color\":", t.color);
    out += "}}";
  }
  out += "],\"links\":";
  // Links come from outside this code, so a non-empty array goes through the library's serializer
  // to keep its escaping identical.
  out += e.links.empty() ? std::string("[]") : json::serialize(e.links);
  append_field(out, ",\"createdAt\":", format_iso8601(e.created_at));
  append_field(out, ",\"updatedAt\":", format_iso8601(e.updated_at));
  out += '}';
}

}  // namespace chronavel::tracking
