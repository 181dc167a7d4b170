#pragma once
#include "Platform/Process/ProcessIdentity.h"
#include <optional>
#include <string>

namespace TaskPool {

// The runner identifier a pool writes into the messages it locks: the pool's
// name and the process running it ("name@host:pid:start"), so pools of two
// processes on one message database never share an identifier.
std::string processRunnerId(const std::string& name,
                            const Platform::ProcessIdentity& process = Platform::ProcessIdentity::current());

// The process named by a runner identifier; nothing for one without a process
// (written by an earlier version, or by a pop without a pool).
std::optional<Platform::ProcessIdentity> runnerProcess(const std::string& runnerId);

} // namespace TaskPool
