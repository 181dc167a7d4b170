#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace Core {

// One raw file-system event as the stream delivered it.
class FileEvent {
public:
    FileEvent(std::optional<std::string> eventPath, std::uint32_t eventFlag, std::uint64_t eventId)
        : eventPath(std::move(eventPath)), eventFlag(eventFlag), eventId(eventId) {}

    std::optional<std::string> eventPath;
    std::optional<std::uint32_t> eventFlag;
    std::optional<std::uint64_t> eventId;
};

} // namespace Core
