// Refused: tracking sits below integrations, which builds on it.
#include "integrations/store.hpp"

int probe() {
  return 0;
}
