// Allowed: core uses only itself.
#include "core/clock.hpp"

chronavel::Millis probe() {
  return chronavel::now_ms();
}
