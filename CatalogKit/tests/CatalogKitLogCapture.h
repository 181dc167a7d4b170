#pragma once

#include <string>
#include <vector>

#include "CatalogKit/TavikCatalogKitModule.h"
#include "tests/support/RecordingLogger.h"

namespace CatalogKitTest {

// Hands the kit a host logger that records every message while the capture lives.
class CatalogKitLogCapture {
public:
    CatalogKitLogCapture() : recorder_("CatalogKitLogCapture") {
        CatalogKit::TavikCatalogKitModule::resetForTesting();
        CatalogKit::TavikCatalogKitModule::setupLogger(Platform::LogLevel::verbose, recorder_.logger());
    }
    ~CatalogKitLogCapture() { CatalogKit::TavikCatalogKitModule::resetForTesting(); }

    std::vector<std::string> lines() const { return recorder_.texts(); }
    bool contains(const std::string& text) const { return recorder_.contains(text); }
    const std::shared_ptr<Platform::Logger>& logger() const { return recorder_.logger(); }

private:
    QuilloTest::RecordingLogger recorder_;
};

} // namespace CatalogKitTest
