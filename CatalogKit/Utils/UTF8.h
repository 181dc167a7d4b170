#pragma once

#include <string>

namespace CatalogKit {

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates
// or code points above U+10FFFF).
bool isValidUTF8(const std::string& text);

} // namespace CatalogKit
