#pragma once
// What every issue-tracker adapter offers. A tracker is one new file beside redmine.cpp that
// implements Adapter and is added to the list in adapter.cpp.
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "integrations/outbound.hpp"

namespace chronavel::integrations {

struct SettingsField {
  std::string key, label, type, placeholder, hint;
  bool required = false;
};

struct Capabilities {
  bool link_issues = false, link_projects = false, push_time = false, import_projects = false,
       multiple_instances = false;
};

using Settings = std::map<std::string, std::string>;

struct ConnectionResult {
  bool ok = false;
  std::string error;
};

struct Issue {
  std::string id, key, title, url, project_name, project_id;
};

struct TrackerProject {
  std::string id, name, identifier, url;
};

struct Activity {
  long long id = 0;
  std::string name;
};

struct TimePush {
  std::string link_type;  // "issue" or "project"
  std::string target_id;
  std::optional<long long> activity_id;
  double hours = 0;
  std::string spent_on;  // YYYY-MM-DD, the entry's local start day
  std::string comments;
};

// A tracker that refused or could not be reached; the message is for the user and holds no secret.
struct TrackerError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Adapter {
 public:
  virtual ~Adapter() = default;
  virtual std::string id() const = 0;
  virtual std::string name() const = 0;
  virtual Capabilities capabilities() const = 0;
  virtual std::vector<SettingsField> settings_fields() const = 0;
  // Every call reaches the tracker under `rules` and throws TrackerError.
  virtual void test(const OutboundRules& rules, const Settings& settings) const = 0;
  virtual std::vector<Issue> search_issues(const OutboundRules& rules, const Settings& settings,
                                           const std::string& query,
                                           const std::optional<std::string>& project_id) const = 0;
  virtual std::vector<TrackerProject> list_projects(const OutboundRules& rules,
                                                    const Settings& settings) const = 0;
  virtual std::vector<Activity> list_activities(const OutboundRules& rules,
                                                const Settings& settings) const = 0;
  virtual void push_time(const OutboundRules& rules, const Settings& settings,
                         const TimePush& push) const = 0;
};

const std::vector<std::unique_ptr<Adapter>>& adapters();
const Adapter* find_adapter(const std::string& id);

std::unique_ptr<Adapter> make_redmine_adapter();

}  // namespace chronavel::integrations
