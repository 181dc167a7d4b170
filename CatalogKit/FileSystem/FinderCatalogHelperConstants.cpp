#include "CatalogKit/FileSystem/FinderCatalogHelperConstants.h"

namespace CatalogKit {

const ReaderQueueDefinition FinderCatalogHelperQueues::syncVersionQueueSpec{
    "io.tavik.CatalogKit.Finder.versionsync", Platform::DispatchQueue::Attributes::serial,
    QueuePriority::defaultPriority, true};
const ReaderQueueDefinition FinderCatalogHelperQueues::syncKeywordQueueSpec{
    "io.tavik.CatalogKit.Finder.keywordsync", Platform::DispatchQueue::Attributes::serial,
    QueuePriority::defaultPriority, true};

FinderCatalogHelperQueues::FinderCatalogHelperQueues()
    : syncVersionQueue(syncVersionQueueSpec.make()), syncKeywordQueue(syncKeywordQueueSpec.make()) {}

} // namespace CatalogKit
