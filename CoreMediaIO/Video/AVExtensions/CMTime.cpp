#include "CoreMediaIO/Video/AVExtensions/CMTime.h"

#include <fmt/format.h>

namespace CoreMediaIO {

std::string CMTime::description() const {
    if (!isValid())
        return "{INVALID}";
    return fmt::format("{{{}/{} = {:.3f}}}", value, timescale, seconds());
}

CMTime CMTime::snapped(const CMTime& frame) const {
    if (!frame.isValid() || frame.value < 1)
        return *this;
    const double frames = std::round(seconds() * frame.timescale / double(frame.value)); // halves away from zero
    return make(static_cast<std::int64_t>(frames) * frame.value, frame.timescale);
}

} // namespace CoreMediaIO
