#pragma once

#include "core/app_context.hpp"

#include <webkit2/webkit2.h>

namespace chronavel::shell::gtk {

// Answers every request of the pages' scheme from the compiled-in table, with the content
// security policy on every document.
class PageServer {
 public:
  explicit PageServer(const AppContext& context) : context_(context) {}
  PageServer(const PageServer&) = delete;
  PageServer& operator=(const PageServer&) = delete;

  // Registers the scheme on the context; the server must outlive it.
  void attach(WebKitWebContext* web_context);

 private:
  void serve(WebKitURISchemeRequest* request) const;

  const AppContext& context_;
};

}  // namespace chronavel::shell::gtk
