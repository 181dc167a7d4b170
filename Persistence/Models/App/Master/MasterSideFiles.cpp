#include "Persistence/Models/App/Master/MasterSideFiles.h"

#include <algorithm>
#include <array>

#include "Persistence/Models/App/KeyedCoding.h"
#include "Persistence/Models/App/Source/SourceValueTypes.h"

namespace Persistence {

const Association& MasterSideCar::master() {
    static const Association association = Association::belongsTo("master", "master", "masterId");
    return association;
}

void to_json(Platform::JSON& j, const MasterSideCar& s) {
    j = keyedJSON(s);
}

void from_json(const Platform::JSON& j, MasterSideCar& s) {
    s = fromKeyedJSON<MasterSideCar>(j);
}

EXIFOrientation MasterFullSizePreviewPath::exifOrientation() const {
    if (orientation)
        if (auto valid = exifValue<EXIFOrientation>(*orientation))
            return *valid;
    if (rotation == 90)
        return EXIFOrientation::RightTop;
    if (rotation == 180)
        return EXIFOrientation::BottomRight;
    if (rotation == 270)
        return EXIFOrientation::LeftBottom;
    return EXIFOrientation::TopLeft;
}

bool MasterFullSizePreviewPath::hasAnyPreviewPath() const {
    return pyramidPreviewPath || fullSizePreviewPath || previewPath || masterPreviewPath;
}

bool MasterFullSizePreviewPath::allowsSourceType(int selector, std::optional<std::int64_t> sourceType) {
    using T = SourceType;
    auto stored = [](T type) { return static_cast<std::int64_t>(type); };
    static const std::array<std::array<std::int64_t, 3>, 3> refused{{
        {stored(T::Aperture), stored(T::NewApplePhotos), stored(T::LightroomCloud)},
        {stored(T::Luminar), stored(T::LuminarAI), stored(T::LuminarNeo)},
        {stored(T::Lightroom), stored(T::iViewMedia), stored(T::MediaPro)},
    }};
    if (!sourceType || selector < 0 || selector >= static_cast<int>(refused.size()))
        return true;
    const auto& list = refused[static_cast<std::size_t>(selector)];
    return std::find(list.begin(), list.end(), *sourceType) == list.end();
}

void to_json(Platform::JSON& j, const MasterFullSizePreviewPath& p) {
    j = keyedJSON(p);
}

void from_json(const Platform::JSON& j, MasterFullSizePreviewPath& p) {
    p = fromKeyedJSON<MasterFullSizePreviewPath>(j);
}

} // namespace Persistence
