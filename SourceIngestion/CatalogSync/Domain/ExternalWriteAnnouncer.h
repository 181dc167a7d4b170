#pragma once

// The seam through which catalog sync waits, once per run, for a component
// that writes into catalogs and sidecars to announce the writes it still
// holds. An application where nothing announces writes uses the no-op.

namespace SourceIngestion {

class ExternalWriteAnnouncer {
public:
    virtual ~ExternalWriteAnnouncer() = default;
    // Returns once every pending write is announced, or the component gave up
    // under its own time limit; never fails.
    virtual void drainPendingWrites() = 0;
};

class NoExternalWriteAnnouncer final : public ExternalWriteAnnouncer {
public:
    void drainPendingWrites() override {}
};

} // namespace SourceIngestion
