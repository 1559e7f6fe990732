#pragma once

#include <cstddef>
#include <functional>

namespace chronavel::shell::gtk {

inline constexpr std::size_t kContextStackSize = 8 * 1024 * 1024;

// Runs `work` on a new thread with the given stack and waits for it. False when the thread
// cannot be created.
bool run_on_thread_with_stack(std::size_t stack_size, const std::function<void()>& work);

}  // namespace chronavel::shell::gtk
