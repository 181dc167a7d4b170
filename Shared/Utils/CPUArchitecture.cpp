/*
 * Maps the machine name from uname to an architecture and keeps the result for the process.
 * Detection runs on the first call to current(), and the name is checked as UTF-8 before it is
 * logged or compared.
 */
#include "Shared/Utils/CPUArchitecture.h"

#include <sys/utsname.h>

#include <cstring>

#include "Shared/Utils/SharedLog.h"

namespace Shared {
namespace {

// Checks lead and continuation byte patterns only; an empty string passes.
bool isValidUtf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        // The high bits of the lead byte give the sequence length: 0xC3 >> 5 is 6, so two bytes. A
        // stray continuation byte such as 0x80 gives 0 and is rejected.
        std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        // The length test comes first, so the loop below cannot read past the end.
        if (len == 0 || i + len > s.size())
            return false;
        for (std::size_t k = 1; k < len; ++k)
            if ((static_cast<unsigned char>(s[i + k]) >> 6) != 0x2)
                return false;
        i += len;
    }
    return true;
}

} // namespace

std::string toString(CPUArchitecture arch) {
    switch (arch) {
    case CPUArchitecture::arm64:
        return "arm64";
    case CPUArchitecture::x86_64:
        return "x86_64";
    case CPUArchitecture::unknown:
        return "unknown";
    }
    return "unknown";
}

std::optional<CPUArchitecture> cpuArchitectureFromString(std::string_view raw) {
    if (raw == "arm64")
        return CPUArchitecture::arm64;
    if (raw == "x86_64")
        return CPUArchitecture::x86_64;
    if (raw == "unknown")
        return CPUArchitecture::unknown;
    return std::nullopt;
}

CPUArchitecture cpuArchitectureFromMachine(std::string_view machine) {
    if (!isValidUtf8(machine)) {
        sharedLog(SharedLogLevel::notice, "[CPUArchitecture] unknown CPU architecture");
        return CPUArchitecture::unknown;
    }
    sharedLog(SharedLogLevel::notice, "[CPUArchitecture] CPU architecture is " + std::string(machine));
    // Linux names the same architecture "aarch64".
    if (machine == "arm64" || machine == "aarch64")
        return CPUArchitecture::arm64;
    if (machine == "x86_64")
        return CPUArchitecture::x86_64;
    return CPUArchitecture::unknown;
}

CPUArchitecture CPUArchitectureInfo::detect() {
    struct utsname info;
    std::memset(&info, 0, sizeof info);
    // The empty name is valid UTF-8 but matches no architecture, so a failed call ends as unknown.
    if (uname(&info) != 0)
        return cpuArchitectureFromMachine("");
    // strnlen stops at the array's size even if no terminator is found.
    return cpuArchitectureFromMachine(
        std::string_view(info.machine, strnlen(info.machine, sizeof info.machine)));
}

CPUArchitecture& CPUArchitectureInfo::current() {
    static CPUArchitecture value = detect();
    return value;
}

} // namespace Shared
