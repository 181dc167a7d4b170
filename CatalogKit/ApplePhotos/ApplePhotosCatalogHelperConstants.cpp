#include "CatalogKit/ApplePhotos/ApplePhotosCatalogHelperConstants.h"

namespace CatalogKit {

const ReaderQueueSpec ApplePhotosCatalogHelperQueues::progressQueueSpec{
    "ApplePhotos.Progress", Platform::DispatchQueue::Attributes::serial, QueuePriority::background, false};

ApplePhotosCatalogHelperQueues::ApplePhotosCatalogHelperQueues() : progressQueue(progressQueueSpec.make()) {}

const ReaderQueueSpec NewApplePhotosCatalogHelperQueues::progressQueueSpec{
    "AppleAperture.Progress", Platform::DispatchQueue::Attributes::serial, QueuePriority::background, false};
const ReaderQueueSpec NewApplePhotosCatalogHelperQueues::incSyncQueueSpec{
    "io.tavik.Sync.NewApplePhotosCatalogHelper", Platform::DispatchQueue::Attributes::concurrent,
    QueuePriority::unspecified, false};

NewApplePhotosCatalogHelperQueues::NewApplePhotosCatalogHelperQueues()
    : progressQueue(progressQueueSpec.make()), incSyncQueue(incSyncQueueSpec.make()) {}

const std::set<ImageType>& NewApplePhotosCatalogCreatorConstants::EXCLUDED_IMAGE_TYPES() {
    static const std::set<ImageType> types{ImageType::PDF};
    return types;
}

} // namespace CatalogKit
