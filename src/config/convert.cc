/*
 * Answers every call with an empty result: nullopt from the two readers, empty text from the two
 * writers.
 */
#include "config/convert.h"
namespace quorin {
std::optional<ClassifiedInteger> classify_integer(std::string_view, int) { return std::nullopt; }
std::string integer_decimal(const ClassifiedInteger&) { return {}; }
std::optional<double> convert_float(std::string_view) { return std::nullopt; }
std::string render_float(double) { return {}; }
}  // namespace quorin
