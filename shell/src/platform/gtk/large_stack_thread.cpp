/*
 * Runs one piece of work to completion on a fresh pthread whose stack size the caller chooses,
 * blocking the caller until it ends.
 */
#include "platform/gtk/large_stack_thread.hpp"

#include <pthread.h>

namespace chronavel::shell::gtk {

bool run_on_thread_with_stack(std::size_t stack_size, const std::function<void()>& work) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  bool ok = pthread_attr_setstacksize(&attributes, stack_size) == 0;
  pthread_t thread{};
  auto trampoline = +[](void* fn) -> void* {
    (*static_cast<const std::function<void()>*>(fn))();
    return nullptr;
  };
  // The work is passed by address; the join below keeps it alive for as long as the thread runs.
  ok = ok && pthread_create(&thread, &attributes, trampoline, const_cast<std::function<void()>*>(&work)) == 0;
  pthread_attr_destroy(&attributes);
  if (ok) pthread_join(thread, nullptr);
  return ok;
}

}  // namespace chronavel::shell::gtk
