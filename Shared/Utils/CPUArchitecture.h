#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace Shared {

enum class CPUArchitecture { arm64, x86_64, unknown };

std::string toString(CPUArchitecture arch);
std::optional<CPUArchitecture> cpuArchitectureFromString(std::string_view raw);

// The machine string as uname reports it, none when it is not UTF-8.
CPUArchitecture cpuArchitectureFromMachine(std::string_view machine);

struct CPUArchitectureInfo {
    // Detected once on first use; replaceable by assignment.
    static CPUArchitecture& current();
    static bool isArm64() { return current() == CPUArchitecture::arm64; }
    static CPUArchitecture detect();
};

} // namespace Shared
