// Refused: the pipeline knows no area.
#include "tracking/entry_store.hpp"

int probe() {
  return 0;
}
