#pragma once

#include "Core/TavikCore/TavikCoreModule.h"
#include "tests/support/RecordingLogger.h"

namespace CoreTest {

// Hands the Core module a host logger that records every message while the
// capture lives.
class CoreLogCapture : public QuilloTest::RecordingLogger {
public:
    using Line = QuilloTest::LoggedLine;

    CoreLogCapture() : RecordingLogger("CoreLogCapture") {
        Core::TavikCoreModule::resetForTesting();
        Core::TavikCoreModule::setup(Platform::LogLevel::verbose, logger());
    }
    ~CoreLogCapture() { Core::TavikCoreModule::resetForTesting(); }
};

} // namespace CoreTest
