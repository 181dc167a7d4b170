#include "CatalogKit/FileSystem/FinderCatalogHelperConstants.h"

namespace CatalogKit {

const ReaderQueueSpec FinderCatalogHelperQueues::syncVersionQueueSpec{
    "io.tavik.CatalogKit.Finder.versionsync", Platform::DispatchQueue::Attributes::serial,
    QueuePriority::defaultPriority, true};
const ReaderQueueSpec FinderCatalogHelperQueues::syncKeywordQueueSpec{
    "io.tavik.CatalogKit.Finder.keywordsync", Platform::DispatchQueue::Attributes::serial,
    QueuePriority::defaultPriority, true};

FinderCatalogHelperQueues::FinderCatalogHelperQueues()
    : syncVersionQueue(syncVersionQueueSpec.make()), syncKeywordQueue(syncKeywordQueueSpec.make()) {}

} // namespace CatalogKit
