#include "app/startup.h"
namespace quorin {
void prepare_process() {}
}  // namespace quorin
