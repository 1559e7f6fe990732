#pragma once
// Instances (a workspace's connections) and the links of time entries, as stored.
#include <optional>
#include <string>
#include <vector>

#include <soci/soci.h>
#include <boost/json.hpp>

#include "integrations/adapter.hpp"
#include "integrations/secrets.hpp"

namespace chronavel::integrations {

struct Instance {
  std::string id, workspace_id, adapter_id;
  std::optional<std::string> name;
  bool enabled = true;
  boost::json::object settings;  // as stored: password values sealed
  boost::json::object tag_mappings, project_mappings;
};

std::vector<Instance> instances_of(soci::session& s, const std::string& workspace_id);
std::optional<Instance> find_instance(soci::session& s, const std::string& workspace_id,
                                      const std::string& id);
void insert_instance(soci::session& s, const Instance& instance);
void update_instance(soci::session& s, const Instance& instance);

// The record the pages get: password values come back empty.
boost::json::object to_json(const Instance& instance, const Adapter& adapter);

// Stored settings → the values the adapter calls with (secrets opened).
Settings open_settings(Secrets& secrets, const Adapter& adapter, const boost::json::object& stored);
// Incoming values (strings, keyed by the adapter's fields) → what is stored. An empty password
// keeps the previously stored one. Throws a 400 for ill-typed values.
boost::json::object seal_settings(Secrets& secrets, const Adapter& adapter,
                                  const boost::json::value& incoming, const boost::json::object* previous);
// The first required field left empty, as a sentence; empty when all are there.
std::string missing_field(const Adapter& adapter, const Settings& settings);

// Deletes the workspace's connection and the workspace's links to it.
void delete_instance(soci::session& s, const std::string& workspace_id, const std::string& id);

}  // namespace chronavel::integrations
