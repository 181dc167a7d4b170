#include "CatalogKit/Catalogs/FaceDefaults.h"

namespace CatalogKit {

Rect orientedFaceRect(const Rect& r, int rotation) {
    const double maxX = r.x + r.width;
    const double maxY = r.y + r.height;
    switch (rotation) {
    case 90:
        return {r.y, 1 - maxX, r.height, r.width};
    case 180:
        return {1 - maxX, 1 - maxY, r.width, r.height};
    case 270:
        return {1 - maxY, r.x, r.height, r.width};
    default:
        return r;
    }
}

Rect orientedFaceRect(const DetectedFace& face) { return orientedFaceRect(face.rect(), face.rotation()); }

namespace {
MasterDefinitionPtr knownMaster(HasFacesInMasters& reader, const std::string& uuid) {
    auto master = reader.master(uuid);
    if (!master)
        throw CatalogError::make(CatalogError::Code::cannotAccessMaster,
                                 "The master with ID " + uuid + " was not found in the known list of masters");
    return master;
}
} // namespace

std::vector<DetectedFacePtr> detectedFaces(HasFacesInMasters& reader, const std::string& masterUuid) {
    return reader.detectedFaces(*knownMaster(reader, masterUuid));
}

std::vector<std::string> detectedFaceUuids(HasFacesInMasters& reader, const std::string& masterUuid) {
    return reader.detectedFaceUuids(*knownMaster(reader, masterUuid));
}

bool hasDetectedFaces(HasFacesInMasters& reader, const std::string& masterUuid) {
    try {
        return !detectedFaces(reader, masterUuid).empty();
    } catch (...) {
        return false;
    }
}

bool hasDetectedFaces(HasFacesInMasters& reader, const MasterDefinition& master) {
    try {
        return !reader.detectedFaces(master).empty();
    } catch (...) {
        return false;
    }
}

} // namespace CatalogKit
