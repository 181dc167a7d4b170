/*
 * Hands each event to a queue, where the files it names are written to the archive and exceptions
 * derived from std::exception end up in the log. An event is handled either as a single file or as
 * a provider of several.
 */
#include "Shared/DDD/MiddleWares/FileEventArchiveMiddleware.h"

#include "Shared/Modules/SharedModule.h"

namespace Shared {

FileEventArchiveMiddleware::FileEventArchiveMiddleware(std::shared_ptr<FileEventArchiver> service,
                                                       std::optional<Platform::DispatchQueue> queue)
    : service(std::move(service)), queue_(queue ? *queue : Platform::DispatchQueue::global()) {}

void FileEventArchiveMiddleware::process(const EventPtr& event) {
    if (!event)
        return;
    // The work item owns the event but not the service: if the service is gone by the time the
    // item runs, the event is skipped.
    std::weak_ptr<FileEventArchiver> weakService = service;
    queue_.async([weakService, event] {
        auto strong = weakService.lock();
        if (!strong)
            return;
        archive(strong, event);
    });
}

void FileEventArchiveMiddleware::archive(const std::shared_ptr<FileEventArchiver>& service,
                                         const EventPtr& event) {
    auto logger = SharedModule::logger();
    auto archiveOne = [&](const ArchivableFileEvent& file, Platform::Date timestamp) {
        try {
            service->archive(*file.absoluteFilePath(), file.entityUuid(), timestamp, file.eventName());
            logger->logLazy(Platform::LogLevel::verbose, [&] {
                return "FileEventArchiveMiddleware | archive " + file.actionDescription();
            });
            return true;
        } catch (const std::exception& error) {
            logger->logLazy(Platform::LogLevel::error, [&] {
                return "FileEventArchiveMiddleware | error archiving " +
                       std::string(unqualifiedTypeName(event->eventTypeName())) + " | " + error.what();
            });
            return false;
        }
    };

    // A single-file event without a path falls through, so it can still be archived as a provider
    // if it is both.
    if (auto single = dynamic_cast<const ArchivableFileEvent*>(event.get());
        single && single->absoluteFilePath()) {
        archiveOne(*single, Platform::now());
        return;
    }
    if (auto many = dynamic_cast<const ProvideArchivableFileEvent*>(event.get())) {
        // Taken once, so all rows of one event share a timestamp. It is the time of archiving, not
        // of publication.
        auto timestamp = Platform::now();
        for (const auto& file : many->archivableFileEvents()) {
            if (!file || !file->absoluteFilePath())
                continue;
            // With three files and a failure on the second, the first stays archived and the third
            // is never tried.
            if (!archiveOne(*file, timestamp))
                return; // the rest stays unarchived
        }
    }
}

} // namespace Shared
