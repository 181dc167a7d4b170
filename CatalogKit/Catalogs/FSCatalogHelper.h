#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <utility>

#include "CatalogKit/Catalogs/CatalogHelper.h"

namespace CatalogKit {

// The state shared by the readers that keep folders of files in memory, and
// their trigger. The scans run on the caller's thread; a reader guards its
// dictionaries with `stateLock` where it needs to.
class FSCatalogHelper : public virtual CatalogHelperWithTrigger {
public:
    void setTarget(std::shared_ptr<MasterTrigger> target) override {
        std::lock_guard lock(targetMutex_);
        _target = std::move(target);
    }
    void removeTarget() override {
        std::lock_guard lock(targetMutex_);
        _target.reset();
    }
    // Hands an item read and the fraction done to the trigger, when there is one.
    void reportRead(const MasterMediaDefinitionPtr& item, double progress) {
        if (auto target = currentTarget())
            target->trigger(item, progress);
    }
    void reportError(CatalogError::CatalogReadError error) {
        if (auto target = currentTarget())
            target->trigger(error);
    }

    virtual bool masterFullyLoaded() const { return _masterFullyLoaded; }
    virtual void setMasterFullyLoaded(bool loaded) { _masterFullyLoaded = loaded; }
    virtual bool videoMasterFullyLoaded() const { return _videoMasterFullyLoaded; }
    virtual void setVideoMasterFullyLoaded(bool loaded) { _videoMasterFullyLoaded = loaded; }

    template <typename F> auto withStateLock(F&& body) {
        std::lock_guard lock(stateLock);
        return body();
    }

protected:
    FSCatalogHelper(std::filesystem::path url, const CatalogHelperConfiguration& configuration)
        : _url(std::move(url)),
          _skipReadRAWDataFromDisk(configuration.contains(CatalogHelperConfigurationOption::Kind::skipReadRawDataFromDisk)),
          _skipReadMetadataFromDisk(
              configuration.contains(CatalogHelperConfigurationOption::Kind::skipReadMetadataFromDisk)),
          _restrictMetadataReadToGeometry(
              configuration.contains(CatalogHelperConfigurationOption::Kind::restrictMetadataFromDiskToGeometry)) {}

    std::shared_ptr<MasterTrigger> currentTarget() const {
        std::lock_guard lock(targetMutex_);
        return _target;
    }

    std::filesystem::path _url;
    bool _skipReadRAWDataFromDisk = false;
    bool _skipReadMetadataFromDisk = false;
    bool _restrictMetadataReadToGeometry = false;
    bool _masterFullyLoaded = false;
    bool _videoMasterFullyLoaded = false;
    std::shared_ptr<MasterTrigger> _target;
    mutable std::recursive_mutex stateLock;

private:
    mutable std::mutex targetMutex_;
};

} // namespace CatalogKit
