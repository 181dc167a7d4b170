#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace Core {

// End marker of a frame iterator: the largest signed machine word.
inline constexpr std::uint64_t NSNotFound =
    static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

// Tells a frame reader which frame numbers to process, one at a time.
class FrameIterator {
public:
    virtual ~FrameIterator() = default;
    // The next frame number, or NSNotFound when no frame is left.
    virtual std::uint64_t nextFrame() = 0;
    virtual std::uint64_t frameCount() const = 0;
};

// Every frame of a clip, in order.
class AllFrames : public FrameIterator {
public:
    explicit AllFrames(std::uint64_t frameCount) : frameCount_(frameCount) {}

    std::uint64_t nextFrame() override;
    std::uint64_t frameCount() const override { return frameCount_; }
    void setFrameCount(std::uint64_t count) { frameCount_ = count; }

    std::uint64_t currentIndex = 0;

private:
    std::uint64_t frameCount_;
};

// A chosen list of frame numbers, in the given order (duplicates kept).
class SelectedFrames : public FrameIterator {
public:
    // Negative numbers are dropped; no list gives an iterator without frames.
    explicit SelectedFrames(const std::optional<std::vector<std::int64_t>>& frameNumbers);

    std::uint64_t nextFrame() override;
    std::uint64_t frameCount() const override { return frameNumbers.size(); }

    std::vector<std::int64_t> frameNumbers;
    std::uint64_t currentIndex = 0;
};

} // namespace Core
