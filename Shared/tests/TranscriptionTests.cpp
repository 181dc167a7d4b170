/*
 * Exercises the choice of transcription model from the stored setting to a running service, and
 * what follows from that choice. The setting passes through a fallback to the base model, then the
 * provider builds and reuses a service for the model that can actually run. Provenance compares
 * the model behind an existing transcript with the current one to advise a new run. The download
 * tests drive one state object through choices, progress reports and outcomes, so there the order
 * of calls matters.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "Platform/Foundation/UUID.h"
#include "Shared/Transcription/TranscriptProvenance.h"
#include "Shared/Transcription/TranscriptionServiceProvider.h"

using namespace Shared;
namespace fs = std::filesystem;
using M = TranscriptionModel;

namespace {
// Gives a test its own defaults store in a uniquely named folder, so stored settings don't leak
// between tests. The folder member must stay first, because members are initialised in declaration
// order and the store is built from it.
struct TempDefaults {
    fs::path folder = fs::temp_directory_path() / ("transcription-" + Platform::UUID().uuidString());
    Platform::UserDefaults d{"io.tavik.Quillo", folder};
    ~TempDefaults() { fs::remove_all(folder); }
};
struct FakeService {
    M model;
};
} // namespace

TEST(TranscriptionModel, StoredSettingAndFacts) {
    TempDefaults t;
    auto& key = TranscriptionSettingsKeys::transcriptionModel;
    EXPECT_EQ(key.get(t.d), M::base);
    t.d.set(Platform::JSON("parakeetV3"), "transcriptionModel");
    EXPECT_EQ(key.get(t.d), M::parakeetV3);
    // Unknown text and a value of the wrong type both read as base, so a damaged setting still
    // yields a usable model.
    t.d.set(Platform::JSON("huge"), "transcriptionModel");
    EXPECT_EQ(key.get(t.d), M::base);
    t.d.set(Platform::JSON(3), "transcriptionModel");
    EXPECT_EQ(key.get(t.d), M::base);
    key.set(t.d, M::small);
    EXPECT_EQ(t.d.string("transcriptionModel"), std::optional<std::string>("small"));

    // The numbers are 8 and 16 times 2^30. With the flag set, the larger one moves the advice from
    // small to parakeetV3; without it, the same amount gives largeV3Turbo.
    EXPECT_EQ(TranscriptionModels::recommended(true, 8589934592ULL), M::small);
    EXPECT_EQ(TranscriptionModels::recommended(true, 17179869184ULL), M::parakeetV3);
    EXPECT_EQ(TranscriptionModels::recommended(false, 17179869184ULL), M::largeV3Turbo);
    EXPECT_FALSE(TranscriptionLanguage::detectsLanguage(true, M::parakeetV3));
    EXPECT_TRUE(TranscriptionLanguage::detectsLanguage(true, M::small));
    EXPECT_EQ(whisperProcessorCount(M::base), 4);
    // No stored value means base, but unknown text yields nothing, which lets the caller tell the
    // two apart; the settings key above maps both to base.
    EXPECT_EQ(TranscriptionModels::fromStoredValue(std::nullopt), M::base);
    EXPECT_FALSE(TranscriptionModels::fromStoredValue(std::string("nope")));
    EXPECT_EQ(TranscriptionModels::resourceID(M::largeV3Turbo), "whisper.ggml-large-v3-turbo-q5_0.bin");

    // Although the predicate rejects each model, base is not skipped, since the other models fall
    // back to it.
    auto skipped = TranscriptionModels::skippedResourceIDs([](M) { return false; });
    EXPECT_FALSE(skipped.count("whisper.ggml-base.bin"));
    EXPECT_EQ(skipped.size(), 3u);
}

TEST(TranscriptionLanguage, Resolution) {
    std::vector<std::string> among{"english", "french"};
    // The candidates are tried in order and the first one in the list wins; the default is used
    // only when neither is available.
    EXPECT_EQ(
        TranscriptionLanguage::resolve<std::string>(std::string("german"), std::nullopt, "english", among),
        "english");
    EXPECT_EQ(TranscriptionLanguage::resolve<std::string>(std::string("german"), std::string("french"),
                                                          "english", among),
              "french");
    // An empty result stands for "detect the language" and is given only when detection is
    // possible; otherwise the default is used.
    EXPECT_FALSE(TranscriptionLanguage::resolveOrDetect<std::string>(std::nullopt, true, "english", among));
    EXPECT_EQ(TranscriptionLanguage::resolveOrDetect<std::string>(std::nullopt, false, "english", among),
              "english");
    EXPECT_EQ(TranscriptionLanguage::pick<std::string>(std::string("x"), std::nullopt, among), std::nullopt);
}

TEST(TranscriptionServiceProvider, FallsBackToBaseAndReusesServices) {
    TempDefaults t;
    TranscriptionSettingsKeys::transcriptionModel.set(t.d, M::small);
    // Captured by reference, so the test can make the small model runnable halfway through without
    // building a new provider.
    bool smallRuns = false;
    int made = 0;
    TranscriptionServiceProvider<FakeService> provider(
        t.d, [&](M m) { return m != M::small || smallRuns; },
        [&](M m) {
            ++made;
            return std::make_shared<FakeService>(FakeService{m});
        });
    // The setting asks for small, which cannot run yet, so base stands in. The second call must
    // reuse that service, which the counter proves.
    EXPECT_EQ(provider.service().first, M::base);
    EXPECT_EQ(provider.service().first, M::base);
    EXPECT_EQ(made, 1);
    smallRuns = true;
    // The stored setting never changed; the provider checks again what can run and moves to the
    // chosen model by itself.
    EXPECT_EQ(provider.service().first, M::small);
    // The mark overrides the predicate, which still says yes, until it is cleared.
    provider.markUnloadable(M::small);
    EXPECT_EQ(provider.service().first, M::base);
    provider.clearUnloadable(M::small);
    EXPECT_EQ(provider.service().first, M::small);
    // Base is the last resort and refuses the mark; otherwise no model would be left to fall back
    // to.
    provider.markUnloadable(M::base);
    EXPECT_TRUE(provider.unloadable().empty());

    t.d.set(Platform::JSON(true), "transcriptionTranslatesToEnglish");
    EXPECT_TRUE(translatesToEnglish(t.d));
    // The stored wish to translate is still true, but it has no effect with this model.
    TranscriptionSettingsKeys::transcriptionModel.set(t.d, M::largeV3Turbo);
    EXPECT_FALSE(translatesToEnglish(t.d));
}

TEST(TranscriptProvenance, RetranscriptionAdvice) {
    auto runs = [](M) { return true; };
    // Wraps the call so that a row names only what it varies; without a predicate of its own, a
    // row assumes that all models can run.
    auto advice = [&](std::optional<M> made, TranscriptTranslation tr, M current, bool translate = false,
                      std::function<bool(M)> canRun = nullptr) {
        return TranscriptProvenance{made, tr}.suggestsRetranscription(current, translate, true,
                                                                      canRun ? canRun : runs);
    };
    using T = TranscriptTranslation;
    // Moving to a weaker model is no reason to transcribe again; moving to a stronger one is.
    EXPECT_FALSE(advice(M::largeV3Turbo, T::original, M::small));
    EXPECT_TRUE(advice(M::base, T::original, M::small));
    EXPECT_TRUE(advice(M::parakeetV3, T::original, M::largeV3Turbo));
    // A wish to translate counts only if the current model can do it, and only if the transcript
    // isn't English already.
    EXPECT_FALSE(advice(M::largeV3Turbo, T::original, M::largeV3Turbo, true));
    EXPECT_TRUE(advice(M::small, T::original, M::small, true));
    EXPECT_FALSE(advice(M::small, T::englishSpeech, M::small, true));
    // The current model can't run, so base would do the work again, and base made this transcript
    // already.
    EXPECT_FALSE(advice(M::base, T::original, M::largeV3Turbo, false, [](M m) { return m == M::base; }));
    EXPECT_TRUE(advice(std::nullopt, T::original, M::base));
    // A single original part makes the whole transcript original; with no parts at all it counts
    // as English speech.
    EXPECT_EQ(combined({T::englishSpeech, T::original, T::translatedToEnglish}), T::original);
    EXPECT_EQ(combined({}), T::englishSpeech);
    EXPECT_EQ(transcriptTranslation(true, false), T::translatedToEnglish);
}

#include "Shared/Transcription/TranscriptionModelDownloads.h"

TEST(TranscriptionModelDownloads, RowsChoicesAndDownloads) {
    using D = TranscriptionModelDownloads;
    D d;
    EXPECT_EQ(d.rowState(M::base).kind, D::RowState::Kind::notInstalled);
    EXPECT_FALSE(d.notice());
    EXPECT_EQ(d.choose(M::largeV3Turbo), D::Choice::download);
    // Only one download runs at a time, so a second choice is refused, not queued.
    EXPECT_EQ(d.choose(M::small), D::Choice::refused);
    d.progress(M::largeV3Turbo, 0.5);
    // Progress never moves backwards: after 0.5, a report of 0.3 is ignored.
    d.progress(M::largeV3Turbo, 0.3);
    EXPECT_EQ(d.rowState(M::largeV3Turbo), (D::RowState{D::RowState::Kind::downloading, 0.5}));
    d.cancel(M::largeV3Turbo);
    d.progress(M::largeV3Turbo, 0.9); // late report ignored
    EXPECT_FALSE(d.isDownloading());
    d.progress(M::small, 0.1); // adopted
    EXPECT_TRUE(d.finish(M::small, D::Outcome::downloaded));
    EXPECT_EQ(d.rowState(M::small).kind, D::RowState::Kind::installed);

    d.installed.insert(M::base);
    EXPECT_EQ(d.choose(M::parakeetV3), D::Choice::download);
    // An installed model can be activated while another one downloads. This later choice then
    // wins, so finishing the download installs parakeetV3 but returns false.
    EXPECT_EQ(d.choose(M::base), D::Choice::activate);
    EXPECT_FALSE(d.finish(M::parakeetV3, D::Outcome::downloaded)); // base was chosen meanwhile

    EXPECT_TRUE(d.beginDownload(M::largeV3Turbo));
    EXPECT_FALSE(d.finish(M::largeV3Turbo, D::Outcome::failed));
    EXPECT_EQ(d.rowState(M::largeV3Turbo).kind, D::RowState::Kind::failed);

    d.selected = M::parakeetV3;
    d.markUnloadable(M::parakeetV3);
    EXPECT_EQ(d.notice(), (D::Notice{D::Notice::Kind::failedToLoad, M::parakeetV3}));
    // The download had finished, yet a model that fails to load is shown as not installed, so it
    // can be fetched again.
    EXPECT_EQ(d.rowState(M::parakeetV3).kind, D::RowState::Kind::notInstalled);
    d.selected = M::largeV3Turbo;
    EXPECT_EQ(d.notice(), (D::Notice{D::Notice::Kind::notInstalled, M::largeV3Turbo}));
    // Base can be neither marked unloadable nor removed, which keeps the fallback in place.
    d.markUnloadable(M::base);
    EXPECT_FALSE(d.unloadable.count(M::base));
    EXPECT_FALSE(d.canRemove(M::base));
    EXPECT_TRUE(d.canRemove(M::small));
}
