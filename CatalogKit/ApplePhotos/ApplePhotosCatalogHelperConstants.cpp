#include "CatalogKit/ApplePhotos/ApplePhotosCatalogHelperConstants.h"

namespace CatalogKit {

const ReaderQueueDefinition ApplePhotosCatalogHelperQueues::progressQueueSpec{
    "ApplePhotos.Progress", Platform::DispatchQueue::Attributes::serial, QueuePriority::background, false};

ApplePhotosCatalogHelperQueues::ApplePhotosCatalogHelperQueues() : progressQueue(progressQueueSpec.make()) {}

const ReaderQueueDefinition NewApplePhotosCatalogHelperQueues::progressQueueSpec{
    "AppleAperture.Progress", Platform::DispatchQueue::Attributes::serial, QueuePriority::background, false};
const ReaderQueueDefinition NewApplePhotosCatalogHelperQueues::incSyncQueueSpec{
    "io.tavik.Sync.NewApplePhotosCatalogHelper", Platform::DispatchQueue::Attributes::concurrent,
    QueuePriority::unspecified, false};

NewApplePhotosCatalogHelperQueues::NewApplePhotosCatalogHelperQueues()
    : progressQueue(progressQueueSpec.make()), incSyncQueue(incSyncQueueSpec.make()) {}

const std::set<ImageType>& NewApplePhotosCatalogCreatorConstants::EXCLUDED_IMAGE_TYPES() {
    static const std::set<ImageType> types{ImageType::PDF};
    return types;
}

} // namespace CatalogKit
