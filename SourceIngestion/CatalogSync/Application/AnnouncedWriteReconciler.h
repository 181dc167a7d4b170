#pragma once

// Tells which changes of a catalog are only Quillo's own announced writes.
// Here: the file-system reads it shares (file states, sidecar groups) and
// the running of blocking work on the global dispatch queue rather than on
// the caller's thread pool. Keeps no state between calls.

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Foundation/Date.h"

namespace SourceIngestion {

// A sidecar name's base and the media extension embedded in it
// ("IMG_1_jpg.xmp" gives "IMG_1" and "jpg").
std::pair<std::string, std::optional<std::string>> splitSideCarName(const std::string& nameOrPath);
// Equal ignoring case, or both one of "jpg" and "jpeg".
bool mediaExtensionsMatch(const std::string& a, const std::string& b);

class AnnouncedWriteReconciler {
public:
    struct FileState {
        Platform::Date modificationDate;
        std::optional<Platform::Date> attributeDate;
        std::int64_t size = 0;
        friend bool operator==(const FileState&, const FileState&) = default;
    };

    // By normalised path; unreadable files are absent.
    std::map<std::string, FileState> fileStates(const std::set<std::string>& of, bool includingAttributeDate) const;
    // Each master path (as given) to itself followed by its sidecars.
    std::map<std::string, std::vector<std::string>> fileGroups(const std::vector<std::string>& ofMasters) const;

    // Runs `work` on the global dispatch queue and waits for its value or error.
    template <typename F> static auto offPool(F&& work) -> std::invoke_result_t<F&> {
        using R = std::invoke_result_t<F&>;
        std::exception_ptr error;
        if constexpr (std::is_void_v<R>) {
            runOffPool([&] {
                try {
                    work();
                } catch (...) {
                    error = std::current_exception();
                }
            });
            if (error)
                std::rethrow_exception(error);
        } else {
            std::optional<R> value;
            runOffPool([&] {
                try {
                    value.emplace(work());
                } catch (...) {
                    error = std::current_exception();
                }
            });
            if (error)
                std::rethrow_exception(error);
            return std::move(*value);
        }
    }

private:
    // Blocks until `work` has run on the global queue.
    static void runOffPool(const std::function<void()>& work);
};

} // namespace SourceIngestion
