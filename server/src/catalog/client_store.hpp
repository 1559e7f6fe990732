#pragma once
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <soci/soci.h>

namespace chronavel::catalog {

// Who pays for the work of a workspace's projects.
struct Client {
  std::string id, workspace_id, name;
  std::optional<std::string> email, address, country, vat_id;
  std::string currency;
  bool archived = false;
  long long created_at = 0, updated_at = 0;
};

// The workspace's clients in no particular order.
std::vector<Client> select_clients(soci::session& s, const std::string& workspace_id);
std::optional<Client> find_client(soci::session& s, const std::string& workspace_id, const std::string& id);
void insert_client(soci::session& s, const Client& c);
void update_client(soci::session& s, const Client& c);
// The client goes; its projects stay, without a client.
void delete_client(soci::session& s, const std::string& id);

// Refuses (409) a name that another client of the workspace already has (text::name_key),
// `except_id` aside. The caller holds the workspace's row lock.
void refuse_taken_client_name(soci::session& s, const std::string& workspace_id, const std::string& name,
                              const std::string& except_id = {});

// How many projects name the client.
int projects_of_client(soci::session& s, const std::string& client_id);

// The client of each of the workspace's projects that has one.
std::map<std::string, std::string> client_of_projects(soci::session& s, const std::string& workspace_id);

}  // namespace chronavel::catalog
