#pragma once

#include "core/outcome.hpp"
#include "core/scheduler.hpp"

#include <boost/json/object.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace chronavel::shell {

// One JSON object of keys to values, kept in one file; saved shortly after each change.
class StoreFile {
 public:
  explicit StoreFile(std::filesystem::path path);

  const boost::json::object& data() const { return data_; }
  boost::json::object& data() { return data_; }
  const std::filesystem::path& path() const { return path_; }

  // A missing or unreadable file reads as empty.
  void reload();
  // Writes a temporary file and renames it over the old one, so a crash never leaves half a file.
  Outcome save() const;

  bool save_pending = false;

 private:
  std::filesystem::path path_;
  boost::json::object data_;
};

// The store files of the whole process: one copy per file, shared by every window. Pages hold
// numbered handles to them.
class StoreService {
 public:
  static constexpr std::chrono::milliseconds kSaveDelay{100};
  // A file that could not be written (a full disk, a folder made read-only) is tried again so
  // long; its change stays pending meanwhile and is tried once more at exit.
  static constexpr std::chrono::milliseconds kRetryDelay{1000};

  StoreService(std::filesystem::path directory, Scheduler& scheduler);
  StoreService(const StoreService&) = delete;
  StoreService& operator=(const StoreService&) = delete;
  ~StoreService();

  Outcome load(std::string_view window_label, std::string_view name);
  // A handle to a file some window already loaded, or null.
  Outcome get_store(std::string_view window_label, std::string_view name);
  Outcome get(std::string_view window_label, std::int64_t rid, std::string_view key);
  Outcome set(std::string_view window_label, std::int64_t rid, std::string_view key,
              boost::json::value value);
  Outcome has(std::string_view window_label, std::int64_t rid, std::string_view key);
  Outcome remove(std::string_view window_label, std::int64_t rid, std::string_view key);
  Outcome clear(std::string_view window_label, std::int64_t rid);
  Outcome keys(std::string_view window_label, std::int64_t rid);
  Outcome values(std::string_view window_label, std::int64_t rid);
  Outcome entries(std::string_view window_label, std::int64_t rid);
  Outcome length(std::string_view window_label, std::int64_t rid);
  Outcome reload(std::string_view window_label, std::int64_t rid);
  Outcome save(std::string_view window_label, std::int64_t rid);
  Outcome close(std::string_view window_label, std::int64_t rid);

  // Handles die with the document that opened them; the files stay loaded.
  void forget_window(std::string_view window_label);
  // Writes every file with unsaved changes (at exit); answers why any could not be written.
  std::vector<std::string> flush();

  const std::filesystem::path& directory() const { return directory_; }

 private:
  struct Handle {
    std::string window;
    std::shared_ptr<StoreFile> file;
  };

  StoreFile* file_for(std::string_view window_label, std::int64_t rid);
  void changed(const std::shared_ptr<StoreFile>& file);
  void save_later(const std::shared_ptr<StoreFile>& file, std::chrono::milliseconds delay);

  std::filesystem::path directory_;
  Scheduler& scheduler_;
  std::map<std::string, std::shared_ptr<StoreFile>, std::less<>> files_;
  std::map<std::int64_t, Handle> handles_;
  std::int64_t next_rid_ = 1;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// A plain file name: no folder part, not "." or "..", nothing that could leave the data folder.
bool is_store_file_name(std::string_view name);

}  // namespace chronavel::shell
