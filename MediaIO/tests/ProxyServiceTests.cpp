/*
 * Checks how a proxy request is put together and what happens to an existing destination file,
 * mostly without encoding anything. Recorded supplies a factory that stores the request and
 * returns an exporter running the test's own function, while ModuleLog captures the log lines that
 * show which path was taken. Two tests leave out the factory: one expects an error for a source
 * that does not exist, the other exports a small generated movie.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "MediaIO/MediaIOLogger.h"
#include "MediaIO/Proxies/ProxyService.h"
#include "tests/support/MovieFixture.h"
#include "tests/support/RecordingLogger.h"
#include "tests/support/TempDir.h"

using namespace MediaIO;
namespace fs = std::filesystem;

namespace {

// The test has to set run before the export; calling an empty std::function throws
// std::bad_function_call.
struct FakeExporter : ProxyExporter {
    std::function<ProxyExportResult()> run;
    ProxyExportResult exportProxy() override { return run(); }
};

// Installs a recording logger as the module's for one test.
struct ModuleLog {
    QuilloTest::RecordingLogger recording{"mediaio-proxy"};
    ModuleLog() { setMediaIOLogger(recording.logger()); }
    // The destructor body runs before recording is destroyed, so the module's logger is taken away
    // while its target still exists.
    ~ModuleLog() { setMediaIOLogger(nullptr); }
};

struct Recorded {
    std::optional<ProxyExportRequest> request;
    // The returned factory captures this and writes into request, so the Recorded object must
    // outlive the service that holds the factory. The function is copied into each exporter, but
    // anything it captured by reference must still exist when the export runs.
    ProxyExporterFactory factory(std::function<ProxyExportResult()> run) {
        return [this, run](const ProxyExportRequest& r) {
            request = r;
            auto exporter = std::make_unique<FakeExporter>();
            exporter->run = run;
            return exporter;
        };
    }
};

CoreMediaIO::ProxySettings settings() {
    CoreMediaIO::ProxySettings s;
    s.format = "public.mpeg-4";
    s.longDimension = CoreMediaIO::ProxyLongDimension::w320;
    return s;
}

} // namespace

TEST(ProxyService, DecoderNames) {
    struct Case {
        std::optional<std::string> name;
        DecodeBackend backend;
    };
    // Case is ignored, as "SW" and "FFmpeg" show, and several aliases lead to the same backend. A
    // missing, empty or unknown name such as "vaapi" gives automatic rather than an error.
    const std::vector<Case> cases{
        {std::nullopt, DecodeBackend::automatic}, {"", DecodeBackend::automatic},
        {"FFmpeg", DecodeBackend::ffmpeg},        {"mpv", DecodeBackend::ffmpeg},
        {"software", DecodeBackend::ffmpeg},      {"SW", DecodeBackend::ffmpeg},
        {"avf", DecodeBackend::avFoundation},     {"AVFoundation", DecodeBackend::avFoundation},
        {"hardware", DecodeBackend::avFoundation}, {"hw", DecodeBackend::avFoundation},
        {"vaapi", DecodeBackend::automatic},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProxyService::decodeBackend(c.name), c.backend) << c.name.value_or("(none)");
}

TEST(ProxyService, AnEmptyEncoderIsNoneAndForcesNothing) {
    ModuleLog log;
    QuilloTest::TempDir dir("proxy");
    Recorded recorded;
    ProxyService service(nullptr, recorded.factory([&] { return ProxyExportResult{dir / "p.mp4", 12}; }));
    // The empty encoder string must arrive as no encoder at all, while "hw" is still translated to
    // avFoundation. The frame count of 12 comes from the fake result and should turn up in the
    // statistics line.
    service.writeProxy(dir / "s.mov", dir / "p.mp4", settings(), std::string(), std::string("hw"), std::nullopt);
    ASSERT_TRUE(recorded.request);
    EXPECT_FALSE(recorded.request->encoderName);
    EXPECT_EQ(recorded.request->decodeBackend, DecodeBackend::avFoundation);
    EXPECT_FALSE(recorded.request->bitRate);
    EXPECT_TRUE(recorded.request->includeAudio);
    EXPECT_FALSE(log.recording.contains("Using FFmpeg encoder"));
    EXPECT_FALSE(log.recording.contains("Forcing"));
    EXPECT_TRUE(log.recording.contains("ProxyService | Computing proxy for video at " + (dir / "s.mov").string()));
    EXPECT_TRUE(log.recording.contains("ProxyService | Stats | Frames: 12"));
}

TEST(ProxyService, AnEncoderWithASoftwareDecoderForcesFFmpeg) {
    ModuleLog log;
    QuilloTest::TempDir dir("proxy");
    Recorded recorded;
    ProxyService service(nullptr, recorded.factory([&] { return ProxyExportResult{}; }));
    auto source = (dir / "s.mov").string();
    // Both conditions are present here: an encoder is named and "sw" maps to the ffmpeg backend.
    // The previous test has neither, and it expects no "Forcing" line.
    service.writeProxy(source, dir / "p.mp4", settings(), std::string("libx264"), std::string("sw"), 800000);
    EXPECT_EQ(recorded.request->encoderName, std::string("libx264"));
    EXPECT_EQ(recorded.request->bitRate, 800000);
    EXPECT_TRUE(log.recording.contains("ProxyService | Using FFmpeg encoder 'libx264' for proxy at " + source));
    EXPECT_TRUE(log.recording.contains("ProxyService | Forcing ffmpeg decode for proxy at " + source));
}

TEST(ProxyService, AnExistingDestinationIsRemovedBeforeTheExportAndErrorsPassThrough) {
    ModuleLog log;
    QuilloTest::TempDir dir("proxy");
    auto destination = dir.write("p.mp4", "old");
    Recorded recorded;
    // Starts as true so that the check below also fails if the exporter was never run.
    bool sawOld = true;
    // Looks at the destination from inside the export, the one moment that shows whether the old
    // file was removed beforehand. It then throws, and the exception must reach the caller with
    // its type intact.
    ProxyService service(nullptr, recorded.factory([&]() -> ProxyExportResult {
        sawOld = fs::exists(destination);
        throw std::runtime_error("encoder failed");
    }));
    EXPECT_THROW(service.writeProxy(dir / "s.mov", destination, settings(), std::nullopt, std::nullopt, std::nullopt),
                 std::runtime_error);
    EXPECT_FALSE(sawOld);
    EXPECT_TRUE(log.recording.contains("ProxyService | Removing file at " + destination.string()));
    // Statistics are logged only after an export that succeeds.
    EXPECT_FALSE(log.recording.contains("Stats"));
}

TEST(ProxyService, NoExporterLeavesTheDestinationAlone) {
    ModuleLog log;
    QuilloTest::TempDir dir("proxy");
    auto destination = dir.write("p.mp4", "old");
    // No factory is passed and the source does not exist, so no exporter can be had. The error has
    // to come before the destination is removed, otherwise a failed request would cost the user
    // the proxy they already had.
    ProxyService service(nullptr);
    try {
        service.writeProxy(dir / "missing.mov", destination, settings(), std::nullopt, std::nullopt, std::nullopt);
        ADD_FAILURE() << "no error";
    } catch (const ProxyServiceError& e) {
        EXPECT_EQ(e.code(), ProxyServiceError::Code::noProxySupport);
    }
    std::ifstream in(destination);
    std::string content;
    in >> content;
    EXPECT_EQ(content, "old");
}

TEST(ProxyService, WritesAProxyOfARealMovie) {
    QuilloTest::TempDir dir("proxy");
    QuilloTest::MovieOptions options;
    options.frames = 10;
    options.timecode = "01:00:00:00";
    auto source = dir / "source.mov";
    QuilloTest::writeMovie(source, options);
    auto destination = dir / "proxy.mp4";
    // Without a factory the service has to find a real exporter for the movie. Only the existence
    // and size of the result are checked, since the encoded bytes may differ between systems.
    ProxyService(nullptr).writeProxy(source, destination, settings(), std::nullopt, std::nullopt, std::nullopt);
    EXPECT_TRUE(fs::exists(destination));
    EXPECT_GT(fs::file_size(destination), 0u);
}
