#pragma once
#include <deque>
#include <string>

#include <soci/soci.h>

namespace chronavel::db {

// A statement assembled from optional parts (filters), whose values stay bound by name.
// Values live in deques so the references SOCI keeps stay valid while the query grows.
class Query {
 public:
  explicit Query(std::string sql = {}) : sql_(std::move(sql)) {}

  Query& append(std::string_view text) {
    sql_ += text;
    return *this;
  }
  // Appends text holding one new placeholder; answers its name.
  std::string bind(std::string value) {
    auto name = next_name();
    strings_.push_back({std::move(value), name});
    return ":" + name;
  }
  std::string bind(long long value) {
    auto name = next_name();
    numbers_.push_back({value, name});
    return ":" + name;
  }

  const std::string& sql() const { return sql_; }

  // Prepares `st` with the bound values; the caller adds its intos before calling this.
  void prepare(soci::statement& st) {
    for (auto& [v, n] : strings_) st.exchange(soci::use(v, n));
    for (auto& [v, n] : numbers_) st.exchange(soci::use(v, n));
    st.alloc();
    st.prepare(sql_);
    st.define_and_bind();
  }

 private:
  std::string next_name() { return "p" + std::to_string(counter_++); }
  std::string sql_;
  int counter_ = 0;
  std::deque<std::pair<std::string, std::string>> strings_;
  std::deque<std::pair<long long, std::string>> numbers_;
};

}  // namespace chronavel::db
