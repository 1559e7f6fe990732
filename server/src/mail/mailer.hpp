#pragma once
#include <string>
#include <string_view>

namespace chronavel {

struct SmtpConfig {
  std::string url;  // smtp://host:port or smtps://host:port; empty writes mail to the outbox
  std::string user;
  std::string password;
  std::string from = "Chronavel <no-reply@localhost>";
};

struct Mail {
  std::string to;
  std::string subject;
  std::string text;
};

// A header value as mail carries it: unchanged when it is printable ASCII, else RFC 2047
// encoded words (UTF-8, base64) of at most 75 characters, folded onto continuation lines and
// never splitting a character. Line breaks in the value become spaces.
std::string encode_header_text(std::string_view text);
// A mailbox such as `Team Café <noreply@example.com>`: the display name encoded as above, the
// address as it is.
std::string encode_mailbox(std::string_view mailbox);

// Sends through SMTP when configured; otherwise writes each message as an .eml file into the
// outbox folder of the data directory, so a single-machine install works without a mail server.
class Mailer {
 public:
  Mailer(SmtpConfig smtp, std::string outbox_dir);
  // Throws std::runtime_error when the message could not be handed on.
  void send(const Mail& mail) const;

 private:
  std::string render(const Mail& mail) const;
  void send_smtp(const Mail& mail) const;
  void write_outbox(const Mail& mail) const;

  SmtpConfig smtp_;
  std::string outbox_dir_;
};

}  // namespace chronavel
