/*
 * Folds settled file system events into added, deleted, touched and renamed sets, so that several
 * events on one path shrink to their net effect since the last clear. The file and folder entry
 * points pick the sets, processEvent decides by event kind, and admit and retire apply an arrival
 * or a departure. Events must come in the order they happened, because an event is judged against
 * what the sets already hold. getAllChangesAndClear takes a snapshot, empties the sets and moves
 * lastExposureDate, which later decides whether a renamed item counts as new.
 */
#include "Core/FSMonitor/FSChangeBookkeeping.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "Core/TavikCore/TavikCoreModule.h"

namespace Core {
using namespace FSEventMonitorTypes;

namespace {

// Searches linearly, because the set is ordered by `from` first and cannot be looked up by `to`.
// The pointer refers into R and dies with that element, so callers copy the move before they erase
// it.
const FileMove* moveTo(const FSChangeBookkeeping::MoveSet& R, const std::string& p) {
    for (const auto& m : R)
        if (m.to == p)
            return &m;
    return nullptr;
}

const FileMove* moveFrom(const FSChangeBookkeeping::MoveSet& R, const std::string& p) {
    for (const auto& m : R)
        if (m.from == p)
            return &m;
    return nullptr;
}

void verbose(const std::string& text) {
    coreLogger()->logMessage(Platform::LogLevel::verbose, text);
}

} // namespace

// An empty function selects the statx lookup. The exposure date starts at construction time, so
// items born earlier do not count as new.
FSChangeBookkeeping::FSChangeBookkeeping(CreationDate creationDate)
    : lastExposureDate(std::chrono::system_clock::now()),
      creationDate_(creationDate ? std::move(creationDate)
                                 : CreationDate(&FSChangeBookkeeping::fileCreationDate)) {}

std::optional<std::chrono::system_clock::time_point>
FSChangeBookkeeping::fileCreationDate(const std::string& path) {
    struct statx st {};
    // statx can succeed on a file system that keeps no birth time, so the returned mask has to be
    // tested as well as the result.
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME, &st) != 0 || !(st.stx_mask & STATX_BTIME))
        return std::nullopt;
    return std::chrono::system_clock::time_point(std::chrono::seconds(st.stx_btime.tv_sec) +
                                                 std::chrono::nanoseconds(st.stx_btime.tv_nsec));
}

void FSChangeBookkeeping::admit(const std::string& p, std::uint32_t flags, PathSet& A, PathSet& D, PathSet& T,
                                MoveSet& R) {
    // Deleted and now back within one batch: the net effect is a change to an existing path, so it
    // is reported as touched.
    if (D.count(p)) {
        T.insert(p);
        D.erase(p);
    } else if (moveTo(R, p) || T.count(p)) {
        // The path is also the source of a recorded move, so another item has taken the old name.
        // With p->q in R, the move is dropped and both p and q become added.
        if (const FileMove* m = moveFrom(R, p)) {
            FileMove move = *m;
            A.insert(p);
            A.insert(move.to);
            R.erase(move);
        }
    } else {
        A.insert(p);
        T.erase(p);
        D.erase(p);
        // Arriving folders are also noted as whole hierarchies, whichever sets the caller passed
        // in.
        if (flags & Flags::itemIsDir)
            addedHierarchy.insert(p);
    }
}

void FSChangeBookkeeping::retire(const std::string& p, PathSet& A, PathSet& D, PathSet& T, MoveSet& R) {
    // Added and removed within one batch cancel out: the path leaves the sets and nothing is
    // reported for it.
    if (A.count(p)) {
        A.erase(p);
        T.erase(p);
        D.erase(p);
        addedHierarchy.erase(p);
    } else if (const FileMove* m = moveTo(R, p)) {
        FileMove move = *m;
        R.erase(move);
    } else {
        D.insert(p);
    }
}

void FSChangeBookkeeping::processEvent(const CompositeEvent& event, PathSet& A, PathSet& D, PathSet& T,
                                       MoveSet& R) {
    if (auto* e = std::get_if<MoveIn>(&event.value)) {
        admit(e->path, e->flags, A, D, T, R);
    } else if (auto* e = std::get_if<MoveOut>(&event.value)) {
        retire(e->path, A, D, T, R);
    } else if (auto* e = std::get_if<Touched>(&event.value)) {
        // Touched is the weakest state: a path already added, deleted or the target of a move
        // keeps that entry instead.
        if (!A.count(e->path) && !D.count(e->path) && !moveTo(R, e->path))
            T.insert(e->path);
    } else if (auto* e = std::get_if<Rename>(&event.value)) {
        std::string o = e->oldPath;
        // Joins chained renames. With a->b in R and a new rename b->c, the old move is erased and
        // o becomes a, so a->c is stored below.
        if (const FileMove* m = moveTo(R, o)) {
            FileMove move = *m;
            R.erase(move);
            o = move.from;
        }
        // The created flag alone is not enough, since it may describe a creation that was already
        // handed out. The birth time must also be later than the last clear.
        bool created = (e->flags & Flags::itemCreated) && isNewerThanLastExposure(e->newPath);
        // The consumer has not seen the old path yet, so a rename would refer to an unknown item.
        // The new path is reported as added instead.
        if (A.count(o) || addedHierarchy.count(o) || created) {
            A.erase(o);
            T.erase(o);
            addedHierarchy.erase(o);
            admit(e->newPath, e->flags, A, D, T, R);
        } else {
            R.insert(FileMove{o, e->newPath});
            D.erase(o);
            A.erase(o);
        }
    } else if (auto* e = std::get_if<Other>(&event.value)) {
        const auto& p = e->event.path;
        auto f = e->event.flags;
        // One event can carry several flags, and the tests run in this order on purpose. Created
        // with removed (0x300) on empty sets adds the path and then cancels it; created with
        // modified (0x1100) leaves it added, not touched.
        if (f & Flags::itemCreated)
            admit(p, f, A, D, T, R);
        if (f & Flags::itemRemoved)
            retire(p, A, D, T, R);
        if ((f & Flags::touching) && !A.count(p) && !moveTo(R, p)) {
            verbose("FSMonitor | Processing touched path: " + p + " for flags: " + std::to_string(f));
            T.insert(p);
        }
    }
}

void FSChangeBookkeeping::processFileEvent(const CompositeEvent& event) {
    processEvent(event, addedFiles, deletedFiles, touchedFiles, renamedFiles);
}

void FSChangeBookkeeping::processFolderEvent(const CompositeEvent& event) {
    processEvent(event, addedFolders, deletedFolders, touchedFolders, renamedFolders);
}

bool FSChangeBookkeeping::isNewerThanLastExposure(const std::string& path) const {
    auto created = creationDate_(path);
    // An unreadable creation date counts as not newer, so such a rename stays a rename.
    return created && *created > lastExposureDate;
}

bool FSChangeBookkeeping::hasChanged() const {
    return !addedFiles.empty() || !deletedFiles.empty() || !touchedFiles.empty() || !renamedFiles.empty() ||
           !addedFolders.empty() || !addedHierarchy.empty() || !deletedFolders.empty() ||
           !touchedFolders.empty() || !renamedFolders.empty();
}

FSChangeSet FSChangeBookkeeping::peekAllChanges(std::uint64_t lastEventId) const {
    auto v = [](const PathSet& s) { return std::vector<std::string>(s.begin(), s.end()); };
    auto m = [](const MoveSet& s) { return std::vector<FileMove>(s.begin(), s.end()); };
    // The values are matched by position, so their order must follow the fields of FSChangeSet.
    // Paths come out sorted because the sources are ordered sets.
    return FSChangeSet{lastEventId,       v(addedFiles),    v(deletedFiles),   v(touchedFiles),
                       m(renamedFiles),   v(addedFolders),  v(addedHierarchy), v(deletedFolders),
                       v(touchedFolders), m(renamedFolders)};
}

FSChangeSet FSChangeBookkeeping::getAllChangesAndClear(std::uint64_t lastEventId) {
    verbose("FSMonitor | GetAllChangesAndClear " + std::to_string(lastEventId));
    // The copy must be taken before the sets are cleared below; the log lines read from it too.
    auto set = peekAllChanges(lastEventId);
    using FSMonitorText::list;
    verbose("FSMonitor | Added Files: " + list(set.addedFiles));
    verbose("FSMonitor | Deleted Files: " + list(set.deletedFiles));
    verbose("FSMonitor | Touched Files: " + list(set.touchedFiles));
    verbose("FSMonitor | Moved Files: " + list(set.renamedFiles));
    verbose("FSMonitor | Added Folders: " + list(set.addedFolders));
    verbose("FSMonitor | Added Hierarchies: " + list(set.addedHierarchies));
    verbose("FSMonitor | Deleted Folders: " + list(set.deletedFolders));
    verbose("FSMonitor | Touched Folders: " + list(set.touchedFolders));
    verbose("FSMonitor | Moved Folders: " + list(set.renamedFolders));
    for (auto* s : {&addedFiles, &deletedFiles, &touchedFiles, &addedFolders, &addedHierarchy,
                    &deletedFolders, &touchedFolders})
        s->clear();
    renamedFiles.clear();
    renamedFolders.clear();
    // Starts the next batch: from here on, only items born after this moment pass
    // isNewerThanLastExposure.
    lastExposureDate = std::chrono::system_clock::now();
    return set;
}

std::string FSChangeBookkeeping::getAllChangesAsText() const {
    auto v = [](const PathSet& s) {
        return FSMonitorText::list(std::vector<std::string>(s.begin(), s.end()));
    };
    auto m = [](const MoveSet& s) { return FSMonitorText::list(std::vector<FileMove>(s.begin(), s.end())); };
    return "# Files\nAddedFiles: " + v(addedFiles) + "\nDeletedFiles: " + v(deletedFiles) +
           "\nRenamedFiles: " + m(renamedFiles) + "\nTouchedFiles: " + v(touchedFiles) +
           "\n# Folders\nAddedFolders: " + v(addedFolders) + "\nAddedHierarchies: " + v(addedHierarchy) +
           "\nDeletedFolders: " + v(deletedFolders) + "\nRenamedFolders: " + m(renamedFolders) +
           "\nTouchedFolders: " + v(touchedFolders);
}

} // namespace Core
