// Allowed: tracking builds on the pipeline and the account area.
#include "account/rules.hpp"
#include "pipeline/pipeline.hpp"

int probe() {
  return 0;
}
