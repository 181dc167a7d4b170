#pragma once

// The preflight's texts by key, in English, filled with Shared::formatLocalized.

#include <string>
#include <string_view>
#include <vector>

namespace SourceIngestion {

// The text of `key`, the key itself when there is none.
std::string preflightText(std::string_view key);
std::string preflightText(std::string_view key, const std::vector<std::string>& arguments);

} // namespace SourceIngestion
