#include "report/report.h"
namespace quorin {
int report_failure(ErrorChain) { return kExitFailure; }
int write_all(int, std::string_view) { return 0; }
int report_abnormal_stop(std::string_view) { return kExitAbnormal; }
}  // namespace quorin
