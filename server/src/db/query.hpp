#pragma once
#include <deque>
#include <string>
#include <vector>

#include <soci/soci.h>

namespace chronavel::db {

// A statement assembled from optional parts (filters), whose values stay bound by name.
// Values live in deques so the references SOCI keeps stay valid while the query grows.
class Query {
 public:
  // `in_order`: every placeholder is appended right after its bind(), so the values are bound
  // by position. The databases look names up one by one along the list, which makes a
  // statement of many values cost the square of their number; positions cost nothing.
  enum class Binding { by_name, in_order };
  explicit Query(std::string sql = {}, Binding binding = Binding::by_name)
      : sql_(std::move(sql)), binding_(binding) {}

  Query& append(std::string_view text) {
    sql_ += text;
    return *this;
  }
  // Appends text holding one new placeholder; answers its name.
  std::string bind(std::string value) {
    auto name = next_name();
    strings_.push_back({std::move(value), name});
    order_.push_back({true, strings_.size() - 1});
    return ":" + name;
  }
  std::string bind(long long value) {
    auto name = next_name();
    numbers_.push_back({value, name});
    order_.push_back({false, numbers_.size() - 1});
    return ":" + name;
  }

  const std::string& sql() const { return sql_; }

  // Prepares `st` with the bound values; the caller adds its intos before calling this.
  void prepare(soci::statement& st) {
    if (binding_ == Binding::in_order) {
      for (auto [is_text, i] : order_) {
        if (is_text)
          st.exchange(soci::use(strings_[i].first));
        else
          st.exchange(soci::use(numbers_[i].first));
      }
    } else {
      for (auto& [v, n] : strings_) st.exchange(soci::use(v, n));
      for (auto& [v, n] : numbers_) st.exchange(soci::use(v, n));
    }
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
  Binding binding_;
  std::vector<std::pair<bool, std::size_t>> order_;  // (text?, index) of each value, as bound
};

}  // namespace chronavel::db
