#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace App {

// "Masters 120/1,000  35.2/s  0:25 left": what is done of how many, the rate
// of this run (the masters done since `doneAtStart`, over `elapsed`) and the
// time left at that rate ("--" until there is one).
std::string progressLine(std::int64_t done, std::int64_t total, std::int64_t doneAtStart,
                         std::chrono::duration<double> elapsed);

// "1:05", "1:02:03".
std::string durationText(std::chrono::duration<double> duration);

} // namespace App
