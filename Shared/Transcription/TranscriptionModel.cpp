/*
 * Maps each transcription model to its stored name, engine, language abilities and downloadable
 * resource, and picks a model from stored text or from the machine's memory. Names pass through
 * toString and its inverse search, which the preference bridge also uses. Resource ids, file
 * removal and the skip list all go through onDemandResource, so a model's files are named in one
 * place. Only the lists and resources handed out by reference outlive a call; the rest is computed
 * anew.
 */
#include "Shared/Transcription/TranscriptionModel.h"

#include <unistd.h>

#include "Shared/OnDemandResources/OnDemandResourceManager.h"
#include "Shared/ResourceCatalogue/QuilloResources.h"

namespace Shared {

std::string toString(TranscriptionModel m) {
    switch (m) {
    case TranscriptionModel::base:
        return "base";
    case TranscriptionModel::small:
        return "small";
    case TranscriptionModel::largeV3Turbo:
        return "largeV3Turbo";
    case TranscriptionModel::parakeetV3:
        return "parakeetV3";
    }
    return "base";
}

std::optional<TranscriptionModel> transcriptionModelFromString(std::string_view raw) {
    // Searching through toString keeps both directions in step; a model absent from
    // kAllTranscriptionModels could be written but not read back.
    for (auto m : kAllTranscriptionModels)
        if (toString(m) == raw)
            return m;
    return std::nullopt;
}

TranscriptionEngine engine(TranscriptionModel m) {
    return m == TranscriptionModel::parakeetV3 ? TranscriptionEngine::fluidAudio
                                               : TranscriptionEngine::whisper;
}

TranscriptionLanguageCoverage languageCoverage(TranscriptionModel m) {
    return m == TranscriptionModel::parakeetV3 ? TranscriptionLanguageCoverage::european
                                               : TranscriptionLanguageCoverage::multilingual;
}

bool supportsLanguageDetection(TranscriptionModel m) {
    return m != TranscriptionModel::parakeetV3;
}

int whisperProcessorCount(TranscriptionModel m) {
    switch (m) {
    case TranscriptionModel::base:
        return 4;
    case TranscriptionModel::small:
        return 2;
    default:
        return 1;
    }
}

const std::vector<TranscriptionModel>& TranscriptionModels::offered() {
    // Built on first use and kept for the life of the program, so callers may hold the reference.
    static const std::vector<TranscriptionModel> models(std::begin(kAllTranscriptionModels),
                                                        std::end(kAllTranscriptionModels));
    return models;
}

std::optional<TranscriptionModel>
TranscriptionModels::fromStoredValue(const std::optional<std::string>& stored) {
    // Missing and unknown differ: no string gives base, while "tiny" gives none and leaves the
    // choice to the caller. offeredModel below turns both into base.
    return transcriptionModelFromString(stored.value_or("base"));
}

TranscriptionModel TranscriptionModels::offeredModel(const std::optional<std::string>& raw) {
    if (raw)
        if (auto m = transcriptionModelFromString(*raw);
            m && std::find(offered().begin(), offered().end(), *m) != offered().end())
            return *m;
    return TranscriptionModel::base;
}

TranscriptionModel TranscriptionModels::recommended(bool prefersEuropean,
                                                    std::optional<std::uint64_t> memory) {
    if (!memory) {
        // sysconf answers -1 on failure; memory then counts as 0, which leads to small, the
        // cautious choice. Both factors are widened before multiplying, so the product does not
        // overflow a 32-bit long.
        auto pages = sysconf(_SC_PHYS_PAGES);
        auto size = sysconf(_SC_PAGE_SIZE);
        memory = (pages > 0 && size > 0)
                     ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(size)
                     : 0;
    }
    // The limit is 8 x 1024^3 bytes and is inclusive: a machine reporting exactly 8 GiB gets
    // small, whatever the language preference. One reporting 16 GiB gets parakeetV3 or
    // largeV3Turbo by that preference.
    if (*memory <= 8589934592ULL)
        return TranscriptionModel::small;
    return prefersEuropean ? TranscriptionModel::parakeetV3 : TranscriptionModel::largeV3Turbo;
}

const OnDemandResource& TranscriptionModels::onDemandResource(TranscriptionModel m) {
    switch (m) {
    case TranscriptionModel::base:
        return QuilloResources::whisperBase();
    case TranscriptionModel::small:
        return QuilloResources::whisperSmall();
    case TranscriptionModel::largeV3Turbo:
        return QuilloResources::whisperLargeV3Turbo();
    case TranscriptionModel::parakeetV3:
        return QuilloResources::parakeetV3();
    }
    return QuilloResources::whisperBase();
}

std::string TranscriptionModels::resourceID(TranscriptionModel m) {
    return onDemandResource(m).id;
}

bool TranscriptionModels::removeInstalledFiles(TranscriptionModel m) {
    // True means that the manager counted no failures, not that a file was there to remove.
    return OnDemandResourceManager::shared()
               .removeResources({onDemandResource(m).localFileName()})
               .failures == 0;
}

std::set<std::string>
TranscriptionModels::skippedResourceIDs(const std::function<bool(TranscriptionModel)>& isPresent) {
    std::set<std::string> ids;
    for (auto m : kAllTranscriptionModels) {
        const auto& r = onDemandResource(m);
        // A critical resource is never listed, and the predicate is not asked about it. If base
        // were critical and only small present, the ids of largeV3Turbo and parakeetV3 would be
        // returned.
        if (r.isCritical || isPresent(m))
            continue;
        ids.insert(r.id);
    }
    return ids;
}

std::optional<TranscriptionModel> OfferedTranscriptionModelBridge::read(const Platform::UserDefaults& d,
                                                                        const std::string& key) {
    // A value of another kind, an unknown name and a model no longer offered all read as none, so
    // stale preferences cannot select a model outside the offered list.
    auto v = d.object(key);
    if (!v || !v->is_string())
        return std::nullopt;
    auto m = transcriptionModelFromString(v->get<std::string>());
    if (!m)
        return std::nullopt;
    const auto& offered = TranscriptionModels::offered();
    if (std::find(offered.begin(), offered.end(), *m) == offered.end())
        return std::nullopt;
    return m;
}

void OfferedTranscriptionModelBridge::write(Platform::UserDefaults& d, const std::string& key,
                                            TranscriptionModel m) {
    // Stored as the plain raw name, the form read expects. The offered list is not checked here;
    // that happens on reading.
    d.set(Platform::JSON(toString(m)), key);
}

} // namespace Shared
