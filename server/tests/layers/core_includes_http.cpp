// Refused: core sits below http.
#include "http/message.hpp"

int probe() {
  return 0;
}
