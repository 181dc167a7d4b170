#include "CatalogKit/VideoEditors/VideoEditorCatalogHelperConstants.h"

namespace CatalogKit {

const ReaderQueueDefinition PremiereProCatalogHelperQueues::syncVersionQueueSpec{
    "io.tavik.CatalogKit.PremierePro.versionsync", Platform::DispatchQueue::Attributes::serial,
    QueuePriority::defaultPriority, true};

PremiereProCatalogHelperQueues::PremiereProCatalogHelperQueues()
    : syncVersionQueue(syncVersionQueueSpec.make()) {}

const ReaderQueueDefinition FinalCutProCatalogHelperQueues::syncVersionQueueSpec{
    "io.tavik.CatalogKit.FCP.versionsync", Platform::DispatchQueue::Attributes::serial,
    QueuePriority::defaultPriority, true};

FinalCutProCatalogHelperQueues::FinalCutProCatalogHelperQueues()
    : syncVersionQueue(syncVersionQueueSpec.make()) {}

} // namespace CatalogKit
