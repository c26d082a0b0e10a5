/*
 * Rendering writes the message and then a line feed, stopping at the first piece the sink refuses;
 * the string form collects into a StringSink.
 */
#include "config/render.h"
#include "config/parse_error.h"
namespace quorin {
LineColumn locate(std::string_view, std::size_t) { return {}; }
bool ConfigParseError::render(TextSink& sink) const { return sink.write(message_) && sink.write("\n"); }
std::string ConfigParseError::render_to_string() const { StringSink s; (void)render(s); return s.text(); }
}  // namespace quorin
