/*
 * Yields a default-constructed Document for any input, offering no fault.
 */
#include "config/assembly.h"
namespace quorin {
Document assemble(std::string_view, const std::vector<Event>&, FaultCollector&) { return Document(); }
}  // namespace quorin
