/*
 * Identifies a process by host, pid and kernel start time, and tells whether such a process is
 * gone. The start time is read from the stat file in /proc, so this works on Linux; current() and
 * hasEnded() both go through processStartTime(), which keeps the values comparable.
 */
#include "Platform/Process/ProcessIdentity.h"

#include <fstream>
#include <sstream>
#include <unistd.h>

namespace Platform {

std::string hostName() {
    // The last byte stays out of the call, so the name ends in a null even when gethostname cuts
    // it short.
    char buffer[256] = {};
    if (::gethostname(buffer, sizeof(buffer) - 1) != 0 || buffer[0] == '\0')
        return "localhost";
    return buffer;
}

std::optional<std::uint64_t> processStartTime(pid_t pid) {
    if (pid <= 0)
        return std::nullopt;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!stat || !std::getline(stat, line))
        return std::nullopt;
    // The command name (field 2) is in parentheses and may hold spaces: count after its end.
    auto close = line.rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    std::istringstream rest(line.substr(close + 1));
    std::string field;
    // Fields 3 to 21, then the start time as field 22.
    for (int i = 3; i <= 21; ++i)
        if (!(rest >> field))
            return std::nullopt;
    std::uint64_t start = 0;
    if (!(rest >> start))
        return std::nullopt;
    return start;
}

const ProcessIdentity& ProcessIdentity::current() {
    static const ProcessIdentity identity = [] {
        ProcessIdentity made;
        made.host = hostName();
        made.pid = ::getpid();
        made.startTime = processStartTime(made.pid).value_or(0);
        return made;
    }();
    return identity;
}

bool hasEnded(const ProcessIdentity& identity) {
    if (identity.host != ProcessIdentity::current().host)
        return false;
    auto start = processStartTime(identity.pid);
    // A live pid with another start time counts as ended: 500 in the identity and 900 now means
    // the pid was reused.
    return !start || *start != identity.startTime;
}

} // namespace Platform
