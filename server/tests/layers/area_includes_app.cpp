// Refused: no area sees the composition root.
#include "app/areas.hpp"

int probe() {
  return 0;
}
