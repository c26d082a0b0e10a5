#include "report/error_chain.h"
namespace quorin {
ErrorChain ErrorChain::from_message(std::string message) { return ErrorChain(std::move(message)); }
bool ErrorChain::render(TextSink& sink) const { return sink.write(message_); }
std::string ErrorChain::render_to_string() const { StringSink s; (void)render(s); return s.text(); }
}  // namespace quorin
