/*
 * Defines the command that asks for a source's structures to be saved, the two events that report
 * its outcome, and a small value type telling which albums an update rewrites. That type is a
 * template, so its JSON converters are defined here in full, while those of the command and events
 * are only declared. The command carries the mode as a set of strings, and the outcome events are
 * nested in the command and linked to it by sourceUuid.
 */
#pragma once

// What goes into and comes out of the saving of a source's structures.

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "Persistence/Models/App/Faces/Face.h"
#include "Platform/Foundation/JSON.h"
#include "Shared/CQRS/Command.h"
#include "Shared/DDD/EventType.h"
#include "SourceIngestion/CatalogProcessing/Domain/MessageFields.h"

namespace SourceIngestion {

// Which records of one kind an update rewrites: all, or those of the values.
template <typename Value> class RecordsUpdateModes {
public:
    // These names match the JSON keys "all" and "some". The order matters to the reader, which
    // treats index 0 as all.
    enum class Case { all, some };

    static RecordsUpdateModes all() { return RecordsUpdateModes(Case::all, {}); }
    // An empty set is allowed and means that no record is selected. It stays different from all(),
    // since equality also compares the kind.
    static RecordsUpdateModes some(std::set<Value> values) { return RecordsUpdateModes(Case::some, std::move(values)); }

    // Selects everything, the same value as all(). Code that wants a narrow update has to say so
    // through some().
    RecordsUpdateModes() = default;
    Case kind() const { return kind_; }
    // some: the values; all: empty.
    const std::set<Value>& values() const { return values_; }

    friend bool operator==(const RecordsUpdateModes&, const RecordsUpdateModes&) = default;

private:
    RecordsUpdateModes(Case kind, std::set<Value> values) : kind_(kind), values_(std::move(values)) {}
    Case kind_ = Case::all;
    // Being a set, it drops duplicates and keeps the values sorted, so two modes built from the
    // same values in a different order compare equal.
    std::set<Value> values_;
};

// Writes one key naming the case: {"all":{}} or, for the values b and a,
// {"some":{"values":["a","b"]}}, in the set's sorted order.
template <typename Value> void to_json(Platform::JSON& j, const RecordsUpdateModes<Value>& mode) {
    j = Platform::JSON::object();
    if (mode.kind() == RecordsUpdateModes<Value>::Case::all) {
        j["all"] = Platform::JSON::object();
    } else {
        // Starts as an explicit array because a default JSON value is null. With an empty set it
        // would stay null, and the reader would reject it as not being an array.
        Platform::JSON values = Platform::JSON::array();
        for (const auto& v : mode.values())
            values.push_back(v);
        j["some"] = Platform::JSON{{"values", values}};
    }
}

// The inverse of to_json. For all, the payload is not looked at. For some, the array under
// "values" is required and duplicates collapse: ["b","a","b"] gives the set a, b.
template <typename Value> void from_json(const Platform::JSON& j, RecordsUpdateModes<Value>& mode) {
    auto [index, value] = MessageFields::singleCase(j, {"all", "some"});
    if (index == 0) {
        mode = RecordsUpdateModes<Value>::all();
        return;
    }
    const auto& list = MessageFields::required(*value, "values");
    // Iterating a JSON value that is not an array could still yield elements, so the type is
    // checked up front and a mismatch is reported as a decoding error.
    if (!list.is_array())
        throw Platform::DecodingError(Platform::DecodingError::Code::typeMismatch,
                                      "Expected to decode an Array at \"values\"");
    std::set<Value> values;
    for (const auto& element : list) {
        // Strings go through the MessageFields helper, which is also given the key name, while
        // other value types use the JSON library's own conversion. The choice is made at compile
        // time, so only one branch is instantiated.
        if constexpr (std::is_same_v<Value, std::string>)
            values.insert(MessageFields::string(element, "values"));
        else
            values.insert(element.template get<Value>());
    }
    mode = RecordsUpdateModes<Value>::some(std::move(values));
}

struct CreateSourceStructuresCommand final : Shared::CommandType<CreateSourceStructuresCommand> {
    static constexpr std::string_view qualifiedTypeName = "QuilloSourceIngestion.CreateSourceStructuresCommand";

    CreateSourceStructuresCommand() = default;
    CreateSourceStructuresCommand(std::string sourceUuid, RecordsUpdateModes<std::string> albumsUpdateMode)
        : sourceUuid(std::move(sourceUuid)), albumsUpdateMode(std::move(albumsUpdateMode)) {}

    std::string sourceUuid;
    // Defaults to all, so a command built without arguments covers every album.
    RecordsUpdateModes<std::string> albumsUpdateMode;

    // Reports a completed save with the faces and the ids of folders to delete. The constructor
    // takes the lists by value and moves them in, so a caller can hand over large lists without
    // copying.
    struct Success final : Shared::EventType<Success> {
        static constexpr std::string_view qualifiedTypeName =
            "QuilloSourceIngestion.CreateSourceStructuresCommand.Success";
        Success() = default;
        Success(std::string sourceUuid, std::vector<Persistence::Face> facesStructure,
                std::vector<std::int64_t> folderIdsToDelete)
            : sourceUuid(std::move(sourceUuid)), facesStructure(std::move(facesStructure)),
              folderIdsToDelete(std::move(folderIdsToDelete)) {}
        std::string sourceUuid;
        std::vector<Persistence::Face> facesStructure;
        std::vector<std::int64_t> folderIdsToDelete;

        // Counts only: "CreateSourceStructuresSuccess(sourceUuid:<uuid> | faces: N | folderIdsToDelete: M)".
        std::string actionDescription() const override;
    };

    // Carries only the source's uuid and an error text, so whoever handles it has to look up
    // anything else by that uuid.
    struct Failure final : Shared::EventType<Failure> {
        static constexpr std::string_view qualifiedTypeName =
            "QuilloSourceIngestion.CreateSourceStructuresCommand.Failure";
        Failure() = default;
        Failure(std::string sourceUuid, std::string error) : sourceUuid(std::move(sourceUuid)), error(std::move(error)) {}
        std::string sourceUuid;
        std::string error;

        std::string actionDescription() const override;
    };
};

void to_json(Platform::JSON& j, const CreateSourceStructuresCommand& command);
void from_json(const Platform::JSON& j, CreateSourceStructuresCommand& command);
void to_json(Platform::JSON& j, const CreateSourceStructuresCommand::Success& event);
void from_json(const Platform::JSON& j, CreateSourceStructuresCommand::Success& event);
void to_json(Platform::JSON& j, const CreateSourceStructuresCommand::Failure& event);
void from_json(const Platform::JSON& j, CreateSourceStructuresCommand::Failure& event);

} // namespace SourceIngestion
