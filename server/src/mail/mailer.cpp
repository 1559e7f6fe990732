#include "mail/mailer.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>

#include <curl/curl.h>
#include <date/date.h>
#include <spdlog/spdlog.h>

#include "core/clock.hpp"
#include "core/crypto.hpp"

namespace chronavel {

namespace {

// Header values come from users (names, addresses): a line break would let them add headers.
std::string single_line(std::string s) {
  for (auto& c : s)
    if (c == '\r' || c == '\n') c = ' ';
  return s;
}

bool plain_ascii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](unsigned char c) { return c >= 0x20 && c < 0x7f; });
}

std::string address_of(const std::string& from) {
  auto lt = from.find('<');
  auto gt = from.find('>', lt == std::string::npos ? 0 : lt);
  if (lt != std::string::npos && gt != std::string::npos) return from.substr(lt, gt - lt + 1);
  return "<" + from + ">";
}

std::string rfc5322_date() {
  using namespace std::chrono;
  return date::format("%a, %d %b %Y %H:%M:%S +0000", floor<seconds>(system_clock::now()));
}

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

struct Payload {
  std::string data;
  size_t offset = 0;
};

size_t read_payload(char* buffer, size_t size, size_t count, void* user) {
  auto* p = static_cast<Payload*>(user);
  size_t n = std::min(size * count, p->data.size() - p->offset);
  std::memcpy(buffer, p->data.data() + p->offset, n);
  p->offset += n;
  return n;
}

}  // namespace

std::string encode_header_text(std::string_view text) {
  std::string line = single_line(std::string(text));
  if (plain_ascii(line)) return line;
  // "=?UTF-8?B?" and "?=" take 12 of the 75 characters; 45 bytes make 60 base64 characters.
  constexpr size_t kChunk = 45;
  std::string out;
  size_t at = 0;
  while (at < line.size()) {
    size_t end = std::min(line.size(), at + kChunk);
    // Back up to the start of a character so each word decodes on its own.
    while (end < line.size() && end > at && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80) --end;
    if (!out.empty()) out += "\r\n ";
    out += "=?UTF-8?B?" + crypto::base64(std::string_view(line).substr(at, end - at)) + "?=";
    at = end;
  }
  return out;
}

std::string encode_mailbox(std::string_view mailbox) {
  std::string line = single_line(std::string(mailbox));
  auto lt = line.find('<');
  if (lt == std::string::npos || plain_ascii(line)) return line;
  std::string name = line.substr(0, lt);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  if (name.empty()) return line.substr(lt);
  return encode_header_text(name) + " " + line.substr(lt);
}

Mailer::Mailer(SmtpConfig smtp, std::string outbox_dir)
    : smtp_(std::move(smtp)), outbox_dir_(std::move(outbox_dir)) {}

std::string Mailer::render(const Mail& mail) const {
  std::string out;
  out += "From: " + encode_mailbox(smtp_.from) + "\r\n";
  out += "To: <" + single_line(mail.to) + ">\r\n";
  out += "Subject: " + encode_header_text(mail.subject) + "\r\n";
  out += "Date: " + rfc5322_date() + "\r\n";
  out += "Message-ID: <" + crypto::uuid_v4() + "@chronavel>\r\n";
  out +=
      "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: "
      "8bit\r\n\r\n";
  std::string body = mail.text;
  size_t pos = 0;
  while ((pos = body.find('\n', pos)) != std::string::npos) {
    if (pos == 0 || body[pos - 1] != '\r') {
      body.insert(pos, "\r");
      ++pos;
    }
    ++pos;
  }
  out += body;
  out += "\r\n";
  return out;
}

void Mailer::send(const Mail& mail) const {
  if (smtp_.url.empty())
    write_outbox(mail);
  else
    send_smtp(mail);
}

void Mailer::write_outbox(const Mail& mail) const {
  namespace fs = std::filesystem;
  // The messages hold live reset and invitation links: the folder and its files are the
  // service's user's alone, whatever the umask says.
  if (fs::create_directories(outbox_dir_))
    fs::permissions(outbox_dir_, fs::perms::owner_all, fs::perm_options::replace);
  auto name = std::to_string(now_ms()) + "-" + crypto::uuid_v4() + ".eml";
  auto path = fs::path(outbox_dir_) / name;
  {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("could not write " + path.string() + ": " + std::strerror(errno));
    auto text = render(mail);
    std::size_t written = 0;
    while (written < text.size()) {
      auto n = ::write(fd, text.data() + written, text.size() - written);
      if (n <= 0) break;
      written += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (written != text.size()) throw std::runtime_error("could not write " + path.string());
  }
  // The message holds a sign-in secret (reset link): log where it is, never what it says.
  spdlog::info("mail \"{}\" to {} written to {}", single_line(mail.subject), single_line(mail.to),
               path.string());
}

void Mailer::send_smtp(const Mail& mail) const {
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) throw std::runtime_error("libcurl could not start");
  Payload payload{render(mail)};
  std::unique_ptr<curl_slist, SlistDeleter> rcpt(
      curl_slist_append(nullptr, ("<" + single_line(mail.to) + ">").c_str()));
  std::string from = address_of(smtp_.from);
  curl_easy_setopt(curl.get(), CURLOPT_URL, smtp_.url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_MAIL_FROM, from.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_MAIL_RCPT, rcpt.get());
  curl_easy_setopt(curl.get(), CURLOPT_READFUNCTION, read_payload);
  curl_easy_setopt(curl.get(), CURLOPT_READDATA, &payload);
  curl_easy_setopt(curl.get(), CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_TRY));
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 30L);
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  if (!smtp_.user.empty()) {
    curl_easy_setopt(curl.get(), CURLOPT_USERNAME, smtp_.user.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_PASSWORD, smtp_.password.c_str());
  }
  CURLcode rc = curl_easy_perform(curl.get());
  if (rc != CURLE_OK)
    throw std::runtime_error(std::string("SMTP delivery failed: ") + curl_easy_strerror(rc));
  spdlog::info("mail \"{}\" sent to {}", single_line(mail.subject), single_line(mail.to));
}

}  // namespace chronavel
