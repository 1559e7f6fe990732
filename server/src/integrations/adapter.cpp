/*
 * Builds the one list of tracker adapters on first use, keeps it for the program's life, and finds
 * one by its id; the lookup returns nullptr for an unknown id.
 */
#include "integrations/adapter.hpp"

namespace chronavel::integrations {

const std::vector<std::unique_ptr<Adapter>>& adapters() {
  static const std::vector<std::unique_ptr<Adapter>> all = [] {
    std::vector<std::unique_ptr<Adapter>> v;
    v.push_back(make_redmine_adapter());
    return v;
  }();
  return all;
}

const Adapter* find_adapter(const std::string& id) {
  for (const auto& a : adapters())
    if (a->id() == id) return a.get();
  return nullptr;
}

}  // namespace chronavel::integrations
