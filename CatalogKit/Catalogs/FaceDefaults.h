#pragma once

#include <string>
#include <vector>

#include "CatalogKit/Catalogs/CatalogHelper.h"

namespace CatalogKit {

// A normalised rectangle turned by a rotation of 90, 180 or 270 degrees;
// any other rotation leaves it as it is.
Rect orientedFaceRect(const Rect& rect, int rotation);
// The face's rectangle turned by the face's rotation.
Rect orientedFaceRect(const DetectedFace& face);

// The faces of the reader's master with that uuid; throws
// CatalogError.cannotAccessMaster for a master it does not know.
std::vector<DetectedFacePtr> detectedFaces(HasFacesInMasters& reader, const std::string& masterUuid);
std::vector<std::string> detectedFaceUuids(HasFacesInMasters& reader, const std::string& masterUuid);
// False for no faces and for any failure alike.
bool hasDetectedFaces(HasFacesInMasters& reader, const std::string& masterUuid);
bool hasDetectedFaces(HasFacesInMasters& reader, const MasterDefinition& master);

} // namespace CatalogKit
