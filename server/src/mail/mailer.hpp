#pragma once
#include <string>

#include "app/config.hpp"

namespace chronavel {

struct Mail {
  std::string to;
  std::string subject;
  std::string text;
};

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
