#pragma once

#include <nlohmann/json_fwd.hpp>

namespace QuilloExifService {

// The service's protocol: {"op": "ping"} answers {}; {"op":
// "readExifMetadata", "path": text} answers {"metadata": the exiv2 reading
// or null}. Any other message fails.
nlohmann::json handle(const nlohmann::json& message);

} // namespace QuilloExifService
