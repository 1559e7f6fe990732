#include "reports/pdf_renderer.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <optional>
#include <thread>
#include <vector>

#include <sodium.h>
#include <spdlog/spdlog.h>
#include <boost/json.hpp>

#include "core/errors.hpp"

namespace chronavel::reports {

std::vector<std::string> browser_flags(bool as_root) {
  // No --no-pdf-header-footer: with this Chromium it makes the page's renderer die on load,
  // and printToPDF leaves headers and footers out by default anyway.
  std::vector<std::string> flags = {"--headless",
                                    "--disable-gpu",
                                    "--no-first-run",
                                    "--disable-background-networking",
                                    "--disable-component-update",
                                    "--disable-sync",
                                    "--disable-extensions",
                                    "--remote-debugging-pipe"};
  if (as_root) flags.insert(flags.begin() + 1, "--no-sandbox");
  return flags;
}

namespace json = boost::json;
using Clock = std::chrono::steady_clock;

namespace {

[[noreturn]] void unavailable(const std::string& why) {
  throw HttpError(503, "PDF export is not available on this server. " + why);
}

// A copy of fd numbered 10 or above, close-on-exec: keeps the child's dup2 onto 3 and 4 from
// ever being a no-op that would leave the flag set.
int high_fd(int fd) {
  int copy = fcntl(fd, F_DUPFD_CLOEXEC, 10);
  close(fd);
  return copy;
}

// Protocol failures that are worth another try within the same render (the page was still
// navigating when it was asked about its content).
struct Retry : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace

// One Chromium process and the reader of its answers.
class PdfRenderer::Browser {
 public:
  explicit Browser(const std::string& executable) {
    char dir_template[] = "/tmp/chronavel-pdf-XXXXXX";
    if (!mkdtemp(dir_template)) unavailable("Its browser profile could not be created.");
    profile_ = dir_template;
    int to_browser[2], from_browser[2];
    if (pipe2(to_browser, O_CLOEXEC) != 0) unavailable("Its browser could not be started.");
    if (pipe2(from_browser, O_CLOEXEC) != 0) {
      close(to_browser[0]);
      close(to_browser[1]);
      unavailable("Its browser could not be started.");
    }
    int child_in = high_fd(to_browser[0]), child_out = high_fd(from_browser[1]);
    write_fd_ = high_fd(to_browser[1]);
    read_fd_ = high_fd(from_browser[0]);
    int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);

    std::vector<std::string> args = {executable};
    for (auto& flag : browser_flags(::geteuid() == 0)) args.push_back(std::move(flag));
    args.push_back("--user-data-dir=" + profile_);
    args.push_back("about:blank");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_ = fork();
    if (pid_ == 0) {
      // Only async-signal-safe calls until exec: the parent has other threads.
      dup2(child_in, 3);
      dup2(child_out, 4);
      dup2(null_fd, 0);
      dup2(null_fd, 1);
      dup2(null_fd, 2);
      close_range(5, ~0U, 0);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(child_in);
    close(child_out);
    close(null_fd);
    if (pid_ < 0) {
      close(write_fd_);
      close(read_fd_);
      std::filesystem::remove_all(profile_);
      unavailable("Its browser could not be started.");
    }
    alive_ = true;
    reader_ = std::thread([this] { read_loop(); });
    spdlog::info("PDF renderer: started Chromium (pid {})", pid_);
  }

  ~Browser() {
    if (alive_) {
      try {
        call("Browser.close", json::object{}, {}, Clock::now() + std::chrono::seconds(2));
      } catch (...) {
      }
    }
    close(write_fd_);
    kill(pid_, SIGTERM);
    // The reader sees end of file once every process holding the pipe has gone.
    if (reader_.joinable()) reader_.join();
    close(read_fd_);
    int status = 0;
    waitpid(pid_, &status, 0);
    std::error_code ec;
    std::filesystem::remove_all(profile_, ec);
  }

  bool alive() const { return alive_; }
  int pid() const { return pid_; }

  // A tab that printed before and was blanked since: its renderer process is running and the
  // pages' scripts are compiled, which saves a good part of each document.
  struct Tab {
    std::string target_id, session;
  };
  std::optional<Tab> take_tab() {
    std::lock_guard lock(tabs_mutex_);
    if (idle_tabs_.empty()) return std::nullopt;
    Tab tab = std::move(idle_tabs_.back());
    idle_tabs_.pop_back();
    return tab;
  }
  void keep_tab(Tab tab) {
    std::lock_guard lock(tabs_mutex_);
    idle_tabs_.push_back(std::move(tab));
  }

  // Sends one command and waits for its answer until `deadline`; answers its `result`.
  json::object call(const std::string& method, json::object params, const std::string& session,
                    Clock::time_point deadline) {
    if (!alive_) throw std::runtime_error("the browser has stopped");
    int id = ++next_id_;
    std::future<json::object> answer;
    {
      std::lock_guard lock(pending_mutex_);
      answer = pending_[id].get_future();
    }
    json::object message{{"id", id}, {"method", method}, {"params", std::move(params)}};
    if (!session.empty()) message["sessionId"] = session;
    std::string bytes = json::serialize(message);
    bytes.push_back('\0');
    {
      std::lock_guard lock(write_mutex_);
      std::size_t done = 0;
      while (done < bytes.size()) {
        ssize_t n = write(write_fd_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
          forget(id);
          alive_ = false;
          throw std::runtime_error("the browser stopped listening");
        }
        done += static_cast<std::size_t>(n);
      }
    }
    if (answer.wait_until(deadline) != std::future_status::ready) {
      forget(id);
      throw std::runtime_error("timed out waiting for " + method);
    }
    auto reply = answer.get();  // rethrows when the browser went away
    if (const auto* error = reply.if_contains("error")) {
      std::string text = error->is_object() && error->as_object().contains("message")
                             ? std::string(error->as_object().at("message").as_string())
                             : json::serialize(*error);
      throw Retry(method + ": " + text);
    }
    if (const auto* result = reply.if_contains("result"); result && result->is_object())
      return result->as_object();
    return {};
  }

 private:
  void forget(int id) {
    std::lock_guard lock(pending_mutex_);
    pending_.erase(id);
  }

  void read_loop() {
    std::string buffer;
    char chunk[65536];
    for (;;) {
      ssize_t n = read(read_fd_, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      buffer.append(chunk, static_cast<std::size_t>(n));
      std::size_t start = 0;
      for (auto end = buffer.find('\0'); end != std::string::npos; end = buffer.find('\0', start)) {
        dispatch(std::string_view(buffer).substr(start, end - start));
        start = end + 1;
      }
      buffer.erase(0, start);
    }
    alive_ = false;
    std::lock_guard lock(pending_mutex_);
    for (auto& [_, promise] : pending_)
      promise.set_exception(std::make_exception_ptr(std::runtime_error("the browser stopped")));
    pending_.clear();
    spdlog::warn("PDF renderer: Chromium (pid {}) has stopped", pid_);
  }

  void dispatch(std::string_view text) {
    boost::system::error_code ec;
    auto value = json::parse(text, ec);
    if (ec || !value.is_object()) return;
    auto& o = value.as_object();
    const auto* id = o.if_contains("id");
    if (!id || !id->is_int64()) return;  // events: the renderer polls instead of listening
    std::lock_guard lock(pending_mutex_);
    auto it = pending_.find(static_cast<int>(id->as_int64()));
    if (it == pending_.end()) return;
    it->second.set_value(std::move(o));
    pending_.erase(it);
  }

  std::string profile_;
  pid_t pid_ = -1;
  int write_fd_ = -1, read_fd_ = -1;
  std::atomic<bool> alive_{false};
  std::atomic<int> next_id_{0};
  std::thread reader_;
  std::mutex write_mutex_, pending_mutex_, tabs_mutex_;
  std::map<int, std::promise<json::object>> pending_;
  std::vector<Tab> idle_tabs_;
};

namespace {

// Closing is best effort: a tab that will not close goes with its browser.
void close_tab(PdfRenderer::Browser& b, const std::string& target_id) {
  if (target_id.empty()) return;
  try {
    b.call("Target.closeTarget", json::object{{"targetId", target_id}}, {}, Clock::now() + std::chrono::seconds(5));
  } catch (const std::exception&) {
  }
}

}  // namespace

PdfRenderer::PdfRenderer() : PdfRenderer(Options{}) {}
PdfRenderer::PdfRenderer(Options options) : options_(std::move(options)) {
  // A browser that dies mid-write must be an error, not the end of the service.
  signal(SIGPIPE, SIG_IGN);
}
PdfRenderer::~PdfRenderer() = default;

std::shared_ptr<PdfRenderer::Browser> PdfRenderer::browser() {
  // Called with mutex_ held.
  if (browser_ && browser_->alive()) return browser_;
  browser_.reset();
  if (access(options_.executable.c_str(), X_OK) != 0) unavailable("Chromium is not installed.");
  browser_ = std::make_shared<Browser>(options_.executable);
  return browser_;
}

int PdfRenderer::browser_pid() {
  std::lock_guard lock(mutex_);
  return browser_ && browser_->alive() ? browser_->pid() : 0;
}

std::string PdfRenderer::render(const std::string& url) {
  const auto deadline = Clock::now() + options_.bound;
  if (options_.max_concurrent <= 0)
    unavailable(
        "It needs at least two database threads (--db-threads): one prints while another serves the printed "
        "page.");
  {
    std::unique_lock lock(mutex_);
    if (rendering_ >= options_.max_concurrent) {
      if (waiting_ >= options_.max_waiting)
        throw HttpError(503, "The PDF renderer is busy with other reports. Try again in a moment.");
      ++waiting_;
      bool free =
          slot_freed_.wait_until(lock, deadline, [&] { return rendering_ < options_.max_concurrent; });
      --waiting_;
      if (!free) throw HttpError(503, "The PDF renderer is busy with other reports. Try again in a moment.");
    }
    ++rendering_;
  }
  struct Slot {
    PdfRenderer* self;
    ~Slot() {
      std::lock_guard lock(self->mutex_);
      --self->rendering_;
      self->slot_freed_.notify_one();
    }
  } slot{this};

  // A browser that died since the last document (crashed, killed) may not have been noticed
  // yet: one more try on a fresh one.
  for (int attempt = 0;; ++attempt) {
    std::shared_ptr<Browser> b;
    {
      std::lock_guard lock(mutex_);
      b = browser();
    }
    try {
      return render_with(*b, url, deadline);
    } catch (const BrowserGone&) {
      if (attempt == 0 && Clock::now() < deadline) continue;
      unavailable("Its browser stopped while printing; the next request starts it again.");
    }
  }
}

std::string PdfRenderer::render_with(Browser& browser, const std::string& url, Clock::time_point deadline) {
  auto* b = &browser;
  std::optional<Browser::Tab> tab;
  try {
    // A session can end while the page moves to another renderer process; a new one is taken then.
    auto attach = [&] {
      auto attached = b->call("Target.attachToTarget",
                              json::object{{"targetId", tab->target_id}, {"flatten", true}}, {}, deadline);
      tab->session = std::string(attached.at("sessionId").as_string());
    };
    auto open_tab = [&] {
      tab = Browser::Tab{};
      auto created = b->call("Target.createTarget", json::object{{"url", "about:blank"}}, {}, deadline);
      tab->target_id = std::string(created.at("targetId").as_string());
      attach();
    };
    tab = b->take_tab();
    if (!tab) open_tab();
    try {
      b->call("Page.navigate", json::object{{"url", url}}, tab->session, deadline);
    } catch (const Retry&) {
      // A kept tab whose page has gone (its renderer died while idle): a new one.
      close_tab(*b, tab->target_id);
      open_tab();
      b->call("Page.navigate", json::object{{"url", url}}, tab->session, deadline);
    }

    // The page says it is complete with #pdf-ready (or gave up with #pdf-failed); fonts must
    // have arrived too, or the PDF would hold fallback glyphs. The probe is asked again from
    // here rather than waiting inside the page, where timers of a page nobody looks at are slowed.
    // The tab showed a blank page before this navigation, so no earlier report can answer.
    static const std::string probe =
        "document.getElementById('pdf-ready') ? document.fonts.ready.then(() => 'ready') : "
        "document.getElementById('pdf-failed') ? 'failed' : 'waiting'";
    for (;;) {
      if (Clock::now() >= deadline) throw std::runtime_error("the page did not finish in time");
      std::string state;
      try {
        auto evaluated =
            b->call("Runtime.evaluate",
                    json::object{{"expression", probe}, {"awaitPromise", true}, {"returnByValue", true}},
                    tab->session, deadline);
        const auto* value = evaluated.at("result").as_object().if_contains("value");
        if (value && value->is_string()) state = std::string(value->as_string());
      } catch (const Retry& r) {
        // The document was being replaced, and with it maybe the session.
        if (std::string_view(r.what()).find("Session with given id not found") != std::string_view::npos)
          attach();
      }
      if (state == "ready") break;
      if (state == "failed") throw std::runtime_error("the printable page could not load its data");
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    auto printed = b->call("Page.printToPDF",
                           json::object{{"printBackground", true},
                                        {"paperWidth", 8.27},
                                        {"paperHeight", 11.69},
                                        {"marginTop", 0.4},
                                        {"marginBottom", 0.4},
                                        {"marginLeft", 0.4},
                                        {"marginRight", 0.4}},
                           tab->session, deadline);
    const auto& data = printed.at("data").as_string();
    std::string pdf(data.size() * 3 / 4 + 3, '\0');
    std::size_t length = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(pdf.data()), pdf.size(), data.data(), data.size(),
                          nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
      throw std::runtime_error("the PDF came back damaged");
    pdf.resize(length);
    // The report leaves the tab before the tab is kept: nothing of it stays in the browser, and
    // the next document cannot see this one's readiness mark.
    try {
      b->call("Page.navigate", json::object{{"url", "about:blank"}}, tab->session,
              Clock::now() + std::chrono::seconds(5));
      b->keep_tab(std::move(*tab));
    } catch (const std::exception&) {
      close_tab(*b, tab->target_id);
    }
    return pdf;
  } catch (const HttpError&) {
    throw;
  } catch (const std::exception& e) {
    spdlog::warn("PDF renderer: {}", e.what());
    if (tab && !tab->target_id.empty() && b->alive()) close_tab(*b, tab->target_id);
    if (!b->alive()) throw BrowserGone();
    if (Clock::now() >= deadline) throw HttpError(503, "The PDF took too long to render. Try fewer entries.");
    throw HttpError(503, "The PDF could not be rendered: " + std::string(e.what()) + ".");
  }
}

PdfRenderer& pdf_renderer(std::size_t worker_threads) {
  static PdfRenderer renderer([&] {
    PdfRenderer::Options options;
    int spare = static_cast<int>(std::min<std::size_t>(worker_threads, 64)) - 1;
    options.max_concurrent = std::max(0, std::min(options.max_concurrent, spare));
    options.max_waiting = std::max(0, spare - options.max_concurrent);
    return options;
  }());
  return renderer;
}

}  // namespace chronavel::reports
