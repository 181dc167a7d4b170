#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "Core/ModelArchives/EncryptedArchiveHelper.h"
#include "Platform/Dispatch/DispatchQueue.h"

namespace Core {

class MLModelArchiveHelperHelper : public Platform::QuilloError {
public:
    enum class Code { cannotGetModelUrlFromArchive };
    MLModelArchiveHelperHelper() : QuilloError("cannotGetModelUrlFromArchive") {}
    Code code() const { return Code::cannotGetModelUrlFromArchive; }
};

// Unpacks sealed model archives once into a private cache folder and hands
// every loader its model folder; counts loads so the cache can be cleared safely.
class MLModelArchiveHelper {
public:
    struct Manifest {
        std::string fingerprint;
        std::map<std::string, std::uint64_t> fileSizes;
        friend bool operator==(const Manifest&, const Manifest&) = default;
    };

    // The cache lives in `temporaryDict` (created 0700).
    explicit MLModelArchiveHelper(std::filesystem::path temporaryDict);
    // The process's cache in the user's private cache folder ("…/quillo/.swap").
    static MLModelArchiveHelper& shared();
    static std::filesystem::path defaultTemporaryFolder();

    std::filesystem::path modelUrlFromArchive(const std::filesystem::path& atURL, const std::string& name,
                                              const SymmetricKey& key);

    template <typename F> auto withLoad(F&& block) -> decltype(block()) {
        beginLoad();
        struct End {
            MLModelArchiveHelper* self;
            ~End() { self->endLoad(); }
        } end{this};
        return block();
    }

    bool clearTemporaryFiles(double timeout);
    void clearTemporaryFolder();

    const std::filesystem::path& temporaryDict() const { return temporaryDict_; }
    static std::string fingerprint(const std::filesystem::path& archive);
    // How often an archive was opened and unpacked (for diagnostics and tests).
    std::size_t extractions() const { return extractions_; }

private:
    void beginLoad();
    void endLoad();
    std::filesystem::path extract(const std::filesystem::path& archive, const std::string& name,
                                  const SymmetricKey& key);
    void removeTemporaryFolder();
    template <typename F> void onQueue(F&& f) {
        if (syncQueue_.isCurrent())
            f();
        else
            syncQueue_.sync(std::forward<F>(f));
    }

    std::filesystem::path temporaryDict_;
    struct LoadsInFlight {
        std::mutex mutex;
        std::condition_variable changed;
        int count = 0;
        bool clearing = false;
    };
    std::shared_ptr<LoadsInFlight> loadsInFlight_;
    std::size_t extractions_ = 0;
    Platform::DispatchQueue syncQueue_;
};

void to_json(nlohmann::json& j, const MLModelArchiveHelper::Manifest& manifest);
void from_json(const nlohmann::json& j, MLModelArchiveHelper::Manifest& manifest);

// Empties the vision framework's compiled-model cache of the application under `cachesFolder`
// (the user's cache folder when absent).
void clearAppleVisionModelCache(const std::optional<std::filesystem::path>& cachesFolder = std::nullopt);

} // namespace Core
