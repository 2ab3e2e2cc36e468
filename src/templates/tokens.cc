#include "templates/tokens.h"

#include "platform/error.h"
#include "platform/messages.h"
#include "runtime/logs.h"

namespace {

void Append(TokenList& tokens, const std::string& text, size_t from, size_t len) {
  if (std::ssize(tokens.items) > kMaxTokens)
    throw platform::RuntimeError(Es("Subíndice fuera del intervalo"));
  tokens.items.emplace_back(text, from, len);
}

}  // namespace

bool SplitTokens(const std::string& text, const std::string& separator, TokenList& tokens) {
  constexpr char kLabel[] = "Error_FP900_CARGAR_TOKENS:";
  return RunReported(kLabel, false, [&] {
    tokens.items.clear();
    // An empty separator is never found: the text is one token (it would
    // otherwise cut the text into empty pieces without end).
    size_t at = separator.empty() ? std::string::npos : text.find(separator);
    if (at == std::string::npos) {
      if (!text.empty()) Append(tokens, text, 0, text.size());
      return true;
    }
    size_t from = 0;  // front of the working copy
    while (at != std::string::npos) {
      const size_t len = at - from;
      const bool dash = len == 1 && (text[from] == '_' || text[from] == '-');
      if (!dash) Append(tokens, text, from, len);
      from = at + 1;  // the separator counts as one character
      at = text.find(separator, from);
    }
    Append(tokens, text, from, text.size() - from);
    return true;
  });
}
