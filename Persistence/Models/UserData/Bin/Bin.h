#pragma once

// Video bins (user-data table "bin") and the placements of video sequences
// in them ("binContent").

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "CorePersistence/Records/Record.h"
#include "Persistence/Models/App/RecordStatus.h"
#include "Platform/Foundation/Date.h"

namespace Persistence {

struct Bin {
    std::optional<std::int64_t> id;
    std::string internalUuid;
    std::string name;
    // The bin's own video format ("formated" is the stored spelling).
    std::optional<std::int64_t> formatedFrameDurationValue;
    std::optional<std::int32_t> formatedTimescale;
    std::optional<std::int64_t> formatedFrameWidth;
    std::optional<std::int64_t> formatedFrameHeight;
    Platform::Date createdDate{};
    std::optional<std::int64_t> parentFolder;
    RecordStatus status = RecordStatus::active;
    std::int64_t order = 0;

    static constexpr const char* databaseTableName = "bin";
    struct Columns {
        static constexpr const char* id = "id";
        static constexpr const char* internalUuid = "internalUuid";
        static constexpr const char* name = "name";
        static constexpr const char* formatedFrameDurationValue = "formatedFrameDurationValue";
        static constexpr const char* formatedTimescale = "formatedTimescale";
        static constexpr const char* formatedFrameWidth = "formatedFrameWidth";
        static constexpr const char* formatedFrameHeight = "formatedFrameHeight";
        static constexpr const char* order = "order";
        static constexpr const char* createdDate = "createdDate";
        static constexpr const char* parentFolder = "parentFolder";
        static constexpr const char* status = "status";
    };
    static auto databaseColumns() {
        using CorePersistence::column;
        using B = Bin;
        return std::tuple{column(Columns::id, &B::id),
                          column(Columns::internalUuid, &B::internalUuid),
                          column(Columns::name, &B::name),
                          column(Columns::formatedFrameDurationValue, &B::formatedFrameDurationValue),
                          column(Columns::formatedTimescale, &B::formatedTimescale),
                          column(Columns::formatedFrameWidth, &B::formatedFrameWidth),
                          column(Columns::formatedFrameHeight, &B::formatedFrameHeight),
                          column(Columns::createdDate, &B::createdDate),
                          column(Columns::parentFolder, &B::parentFolder),
                          column(Columns::status, &B::status),
                          column(Columns::order, &B::order)};
    }

    const std::string& entityUuid() const { return internalUuid; }
    // OrderedMediaCollection: the folder album that holds the bin.
    std::optional<std::int64_t> parentId() const { return parentFolder; }
    void setParentId(std::optional<std::int64_t> id) { parentFolder = id; }

    friend bool operator==(const Bin&, const Bin&) = default;
    std::size_t hash() const;
};

void to_json(Platform::JSON& j, const Bin& bin);
void from_json(const Platform::JSON& j, Bin& bin);

// One placement of a sequence at one position of a bin, with its own cut.
struct BinContent {
    std::int64_t binId = 0;
    std::int64_t sequenceId = 0;
    std::int64_t order = 0;
    std::optional<std::int64_t> startValue;
    std::optional<std::int64_t> durationValue;
    std::optional<std::int32_t> timescale;
    std::optional<std::string> title;

    static constexpr const char* databaseTableName = "binContent";
    struct Columns {
        static constexpr const char* binId = "binId";
        static constexpr const char* sequenceId = "sequenceId";
        static constexpr const char* order = "order";
        static constexpr const char* startValue = "startValue";
        static constexpr const char* durationValue = "durationValue";
        static constexpr const char* timescale = "timescale";
        static constexpr const char* title = "title";
    };
    static std::vector<std::string> databasePrimaryKey() { return {"binId", "order"}; }
    static auto databaseColumns() {
        using CorePersistence::column;
        using C = BinContent;
        return std::tuple{column(Columns::binId, &C::binId),
                          column(Columns::sequenceId, &C::sequenceId),
                          column(Columns::order, &C::order),
                          column(Columns::startValue, &C::startValue),
                          column(Columns::durationValue, &C::durationValue),
                          column(Columns::timescale, &C::timescale),
                          column(Columns::title, &C::title)};
    }

    BinContent with(std::int64_t newOrder) const {
        BinContent copy = *this;
        copy.order = newOrder;
        return copy;
    }
};

// binContent.binId refers to bin.id, binContent.sequenceId to videoSequence.id.
struct BinAssociations {
    static constexpr const char* binKey = "binId";
    static constexpr const char* sequenceKey = "sequenceId";
    static constexpr const char* contentsKey = "id";
};

} // namespace Persistence

template <> struct std::hash<Persistence::Bin> {
    std::size_t operator()(const Persistence::Bin& b) const noexcept { return b.hash(); }
};
