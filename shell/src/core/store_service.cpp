/*
 * Keeps JSON key-value store files in memory and writes them back to disk. StoreService loads each
 * named file once into a shared StoreFile and gives windows numbered handles (rids) tied to the
 * window's label. Every per-key call goes through file_for, which refuses a rid belonging to
 * another window. A change marks the file save_pending and schedules one delayed save through the
 * Scheduler. A failed save retries, and the destructor's flush writes whatever is still pending.
 * StoreFile::save writes a ".tmp" sibling and renames it over the target.
 */
#include "core/store_service.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

namespace chronavel::shell {
namespace fs = std::filesystem;

// Refuses names that are empty, "." or "..", longer than 255 bytes, or that contain a slash,
// backslash, NUL or colon. For example "settings.json" passes and "../x" fails on its slash.
bool is_store_file_name(std::string_view name) {
  if (name.empty() || name == "." || name == ".." || name.size() > 255) return false;
  for (char c : name) {
    if (c == '/' || c == '\\' || c == '\0' || c == ':') return false;
  }
  return true;
}

// Reads the file at once, so the first load already sees its contents.
StoreFile::StoreFile(fs::path path) : path_(std::move(path)) {
  reload();
}

// data_ is cleared first, so every early return leaves an empty object. A file whose valid JSON is
// not an object (an array, say) also reads as empty.
void StoreFile::reload() {
  data_.clear();
  std::error_code error;
  if (!fs::is_regular_file(path_, error)) return;
  std::string text;
  try {
    std::ifstream in(path_, std::ios::binary);
    if (!in) return;
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } catch (const std::exception&) {
    return;  // unreadable: empty
  }
  // The error_code overload reports malformed JSON through error instead of throwing.
  boost::json::value parsed = boost::json::parse(text, error);
  if (!error && parsed.is_object()) data_ = std::move(parsed.as_object());
}

Outcome StoreFile::save() const {
  std::error_code error;
  // create_directories answers true only when it made a folder. So the mode is narrowed only on a
  // folder made here; an existing folder keeps its mode.
  bool created = fs::create_directories(path_.parent_path(), error);
  if (error)
    return Outcome::error("Cannot create the folder " + path_.parent_path().string() + ": " +
                          error.message());
  // The folder and its files hold the sign-in token: readable by this user only.
  if (created) fs::permissions(path_.parent_path(), fs::perms::owner_all, fs::perm_options::replace, error);
  // The temporary file sits beside the target, so the rename below replaces the target within one
  // folder.
  fs::path temporary = path_;
  temporary += ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) return Outcome::error("Cannot write the store " + path_.string());
    // Restricted while still empty, before the contents go in.
    fs::permissions(temporary, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace,
                    error);
    out << boost::json::serialize(data_);
    out.flush();
    // A failed write or flush leaves the stream failed. The partial temporary file is deleted and
    // the old store file is untouched.
    if (!out) {
      fs::remove(temporary, error);
      return Outcome::error("Cannot write the store " + path_.string());
    }
  }
  // rename replaces the target in one step. If it fails, the temporary file is removed and the old
  // file remains.
  fs::rename(temporary, path_, error);
  if (error) {
    fs::remove(temporary, error);
    return Outcome::error("Cannot write the store " + path_.string() + ": " + error.message());
  }
  return Outcome::value();
}

StoreService::StoreService(fs::path directory, Scheduler& scheduler)
    : directory_(std::move(directory)), scheduler_(scheduler) {}

// alive_ goes false first, so any save task the scheduler still holds returns without touching
// this object. flush then writes pending changes synchronously.
StoreService::~StoreService() {
  *alive_ = false;
  flush();
}

// The first load of a name creates its StoreFile even when nothing is on disk (it reads as empty).
// Later loads reuse it, so every window shares one copy of the data.
Outcome StoreService::load(std::string_view window_label, std::string_view name) {
  if (!is_store_file_name(name)) return Outcome::error("Invalid store file name " + std::string(name));
  auto it = files_.find(name);
  if (it == files_.end()) {
    it = files_.emplace(std::string(name), std::make_shared<StoreFile>(directory_ / std::string(name))).first;
  }
  // Pages open the file again for every access: hand back the window's open handle.
  for (const auto& [rid, handle] : handles_) {
    if (handle.window == window_label && handle.file == it->second) return Outcome::value(rid);
  }
  // rids start at 1 and only grow, so a closed rid is never handed out again.
  std::int64_t rid = next_rid_++;
  handles_.emplace(rid, Handle{std::string(window_label), it->second});
  return Outcome::value(rid);
}

Outcome StoreService::get_store(std::string_view window_label, std::string_view name) {
  // Only names some window has already loaded are found. Otherwise the answer is null and the disk
  // is not touched.
  if (!files_.contains(name)) return Outcome::value(nullptr);
  return load(window_label, name);
}

// Null for an unknown rid, or for a rid opened by a different window, so one page cannot use
// another window's handle.
StoreFile* StoreService::file_for(std::string_view window_label, std::int64_t rid) {
  auto it = handles_.find(rid);
  if (it == handles_.end() || it->second.window != window_label) return nullptr;
  return it->second.file.get();
}

namespace {
Outcome unknown_resource(std::int64_t rid) {
  return Outcome::error("Unknown store handle " + std::to_string(rid));
}
}  // namespace

// While a save is pending, later changes only edit data_, and the one scheduled save writes them
// all. For example, three sets within 100 ms cause a single write.
void StoreService::changed(const std::shared_ptr<StoreFile>& file) {
  if (file->save_pending) return;  // the save on its way writes this change too
  file->save_pending = true;
  save_later(file, kSaveDelay);
}

void StoreService::save_later(const std::shared_ptr<StoreFile>& file, std::chrono::milliseconds delay) {
  // The task holds only weak references. It does nothing if the service is gone, if the file is
  // gone, or if an explicit save or reload already cleared save_pending.
  std::weak_ptr<StoreFile> weak = file;
  std::weak_ptr<bool> alive = alive_;
  scheduler_.run_after(delay, [this, weak, alive] {
    auto still_alive = alive.lock();
    auto target = weak.lock();
    if (!still_alive || !*still_alive || !target || !target->save_pending) return;
    // A background save has no page to report to: until the file is written the change stays
    // pending and is tried again.
    if (target->save().ok()) {
      target->save_pending = false;
    } else {
      // save_pending stays true on failure, so changed() starts no second chain. This chain
      // retries every kRetryDelay until a write succeeds.
      save_later(target, kRetryDelay);
    }
  });
}

Outcome StoreService::get(std::string_view window_label, std::int64_t rid, std::string_view key) {
  StoreFile* file = file_for(window_label, rid);
  if (file == nullptr) return unknown_resource(rid);
  const auto* found = file->data().if_contains(key);
  // Answering exists separately lets a stored null be told apart from a missing key.
  return Outcome::value(boost::json::object{{"exists", found != nullptr},
                                            {"value", found != nullptr ? *found : boost::json::value()}});
}

Outcome StoreService::set(std::string_view window_label, std::int64_t rid, std::string_view key,
                          boost::json::value value) {
  StoreFile* file = file_for(window_label, rid);
  if (file == nullptr) return unknown_resource(rid);
  file->data()[key] = std::move(value);
  // changed needs the owning pointer, which is taken from handles_. file_for has already proved
  // that the rid exists, so at() cannot throw.
  changed(handles_.at(rid).file);
  return Outcome::value();
}

Outcome StoreService::has(std::string_view window_label, std::int64_t rid, std::string_view key) {
  StoreFile* file = file_for(window_label, rid);
  if (file == nullptr) return unknown_resource(rid);
  return Outcome::value(file->data().contains(key));
}

Outcome StoreService::remove(std::string_view window_label, std::int64_t rid, std::string_view key) {
  StoreFile* file = file_for(window_label, rid);
  if (file == nullptr) return unknown_resource(rid);
  // Only a key that was really erased marks the file changed, so removing a missing key schedules
  // no write; clear below behaves the same way.
  bool existed = file->data().erase(key) > 0;
  if (existed) changed(handles_.at(rid).file);
  return Outcome::value(existed);
}

Outcome StoreService::clear(std::string_view window_label, std::int64_t rid) {
  StoreFile* file = file_for(window_label, rid);
  if (file == nullptr) return unknown_resource(rid);
  if (!file->data().empty()) {
    file->data().clear();
    changed(handles_.at(rid).file);
  }
  return Outcome::value();
}

Outcome StoreService::keys(std::string_view window_label, std::int64_t rid) {
  StoreFile* file = file_for(window_label, rid);
  if (file == nullptr) return unknown_resource(rid);
  boost::json::array out;
  // boost::json::object keeps insertion order, so keys, values and entries list items in the order
  // they were first set.
  for (const auto& entry : file->data()) out.emplace_back(entry.key());
  return Outcome::value(std::move(out));
}

Outcome StoreService::values(std::string_view window_label, std::int64_t rid) {
  StoreFile* file = file_for(window_label, rid);
  if (file == nullptr) return unknown_resource(rid);
  boost::json::array out;
  for (const auto& entry : file->data()) out.push_back(entry.value());
  return Outcome::value(std::move(out));
}

Outcome StoreService::entries(std::string_view window_label, std::int64_t rid) {
  StoreFile* file = file_for(window_label, rid);
  if (file == nullptr) return unknown_resource(rid);
  boost::json::array out;
  for (const auto& entry : file->data()) out.push_back(boost::json::array{entry.key(), entry.value()});
  return Outcome::value(std::move(out));
}

Outcome StoreService::length(std::string_view window_label, std::int64_t rid) {
  StoreFile* file = file_for(window_label, rid);
  if (file == nullptr) return unknown_resource(rid);
  return Outcome::value(static_cast<std::int64_t>(file->data().size()));
}

Outcome StoreService::reload(std::string_view window_label, std::int64_t rid) {
  StoreFile* file = file_for(window_label, rid);
  if (file == nullptr) return unknown_resource(rid);
  // Unsaved changes are discarded. Clearing save_pending turns any scheduled save into a no-op.
  file->reload();
  file->save_pending = false;
  return Outcome::value();
}

Outcome StoreService::save(std::string_view window_label, std::int64_t rid) {
  StoreFile* file = file_for(window_label, rid);
  if (file == nullptr) return unknown_resource(rid);
  // Writes at once, whatever is pending. If the write fails and no retry chain is running yet, one
  // is started, and the page still receives the error.
  Outcome written = file->save();
  if (written.ok()) {
    file->save_pending = false;
  } else if (!file->save_pending) {
    // The page hears why; the change is kept and written as soon as it can be.
    file->save_pending = true;
    save_later(handles_.at(rid).file, kRetryDelay);
  }
  return written;
}

Outcome StoreService::close(std::string_view window_label, std::int64_t rid) {
  if (file_for(window_label, rid) == nullptr) return unknown_resource(rid);
  // Only the handle goes. The StoreFile stays in files_, so a pending save and later loads still
  // find it.
  handles_.erase(rid);
  return Outcome::value();
}

void StoreService::forget_window(std::string_view window_label) {
  // Erases every handle of that window; the store files themselves stay loaded.
  std::erase_if(handles_, [&](const auto& entry) { return entry.second.window == window_label; });
}

std::vector<std::string> StoreService::flush() {
  std::vector<std::string> failures;
  for (auto& [name, file] : files_) {
    if (!file->save_pending) continue;
    Outcome written = file->save();
    // A failed file keeps save_pending, and its message joins the returned list.
    if (written.ok()) {
      file->save_pending = false;
    } else {
      failures.push_back(written.message());
    }
  }
  return failures;
}

}  // namespace chronavel::shell
