/*
 * Hands out one frame number per call by advancing an index, and returns NSNotFound once the index
 * reaches the count.
 */
#include "Core/FrameIterators/FrameIterator.h"

namespace Core {

std::uint64_t AllFrames::nextFrame() {
    if (currentIndex >= frameCount_)
        return NSNotFound;
    return currentIndex++;
}

SelectedFrames::SelectedFrames(const std::optional<std::vector<std::int64_t>>& numbers) {
    if (!numbers)
        return;
    for (auto n : *numbers)
        if (n >= 0)
            frameNumbers.push_back(n);
}

std::uint64_t SelectedFrames::nextFrame() {
    if (currentIndex >= frameNumbers.size())
        return NSNotFound;
    // The constructor drops negative numbers, so the cast keeps their values.
    return static_cast<std::uint64_t>(frameNumbers[currentIndex++]);
}

} // namespace Core
