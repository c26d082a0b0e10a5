#include "config/tokenizer.h"
namespace quorin {
std::vector<Token> tokenize(std::string_view text) { return {Token{TokenKind::kEnd, static_cast<TextOffset>(text.size()), static_cast<TextOffset>(text.size())}}; }
std::string dump(std::string_view, const std::vector<Token>&) { return {}; }
}  // namespace quorin
