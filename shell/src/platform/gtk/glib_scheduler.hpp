/*
 * Implements Scheduler with one-shot GLib timeouts on the default main context, so each task runs
 * on the thread iterating that loop.
 */
#pragma once

#include "core/scheduler.hpp"

#include <glib.h>

#include <memory>

namespace chronavel::shell::gtk {

// Runs tasks from the GLib main loop of the UI thread.
class GlibScheduler final : public Scheduler {
 public:
  void run_after(std::chrono::milliseconds delay, std::function<void()> task) override {
    auto owned = std::make_unique<std::function<void()>>(std::move(task));
    // The source owns the heap task. It runs once and is removed, and the destroy notify deletes
    // the task, including when the source is removed before it fires.
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()),
        +[](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        owned.release(),
        +[](gpointer data) {
          std::unique_ptr<std::function<void()>>(static_cast<std::function<void()>*>(data));
        });
  }
};

}  // namespace chronavel::shell::gtk
