// Token choice of the field readers: the text after a label is cut into
// blank-separated tokens, the tokens that can be a value of the index's
// format are kept (with a few OCR faults repaired), amounts split at a
// thousands or decimal mark are joined, short tokens dropped, and the token
// at the requested position returned.
#pragma once

#include <string>

// True when every character of `text` passes the character rule of the format
// code (amounts: digits and their marks; numeric dates: digits and date
// separators; "99999": digits; any other code: everything). "" passes.
bool FitsFormatCharacters(const std::string& text, const std::string& format);

// The token at position `ntoken` (1 = first, 0 = first, -1 = last; not a
// number = first) among the tokens of `text` that fit `format` and are at
// least `minlen` long, blanks trimmed; "" when there is none. `layout` and
// `label` are not used; `text` is not changed.
std::string SelectToken(const std::string& ntoken, const std::string& minlen,
                        const std::string& format, const std::string& layout, std::string& text,
                        const std::string& label);
