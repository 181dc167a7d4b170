#include "CatalogKit/Catalogs/MetadataSync.h"

#include <cmath>
#include <cstdio>
#include <system_error>

#include <nlohmann/json.hpp>

#include "CatalogKit/TavikCatalogKitModule.h"
#include "CatalogKit/Utils/ImageType.h"
#include "CatalogKit/Utils/MetaUtilities.h"
#include "CatalogKit/Utils/MetadataValues.h"
#include "Core/TimeTracker/TimeTracker.h"
#include "Platform/Foundation/DateText.h"
#include "Platform/Foundation/TimeZone.h"

namespace CatalogKit {
namespace fs = std::filesystem;

std::atomic<bool>& MetadataSyncSwitches::inFileMetadataWriteEnabled() {
    static std::atomic<bool> value{false};
    return value;
}

std::atomic<bool>& MetadataSyncSwitches::sidecarMirroringEnabled() {
    static std::atomic<bool> value{false};
    return value;
}

namespace {

std::string trimmed(const std::string& text) {
    const char* space = " \t\r\n";
    auto start = text.find_first_not_of(space);
    if (start == std::string::npos)
        return {};
    return text.substr(start, text.find_last_not_of(space) - start + 1);
}

} // namespace

StructuredMetadataUpdates::StructuredMetadataUpdates(const MetadataUpdates& updates, const std::string& masterPath) {
    if (auto it = updates.find(SideCarMetadata::Keywords); it != updates.end()) {
        // Empty keywords ("a,,b") are dropped: a keyword without text means nothing.
        std::vector<std::string> list;
        std::size_t start = 0;
        while (true) {
            auto comma = it->second.find(',', start);
            auto part = it->second.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
            if (!part.empty())
                list.push_back(part);
            if (comma == std::string::npos)
                break;
            start = comma + 1;
        }
        keywords = std::move(list);
    }
    if (auto it = updates.find(SideCarMetadata::Flag); it != updates.end()) {
        try {
            std::size_t used = 0;
            auto value = std::stoll(it->second, &used);
            if (used == it->second.size())
                flag = PhotoStatusFlags::fromRawValue(value);
        } catch (...) {
        }
    }
    if (auto it = updates.find(SideCarMetadata::FaceKeywords); it != updates.end()) {
        try {
            auto j = nlohmann::json::parse(it->second);
            faceKeywords = FaceKeywordsUpdate{j.at("root").get<std::string>(), j.at("names").get<std::vector<std::string>>()};
        } catch (...) {
            catalogKitLogger()->warning("[MetadataSync] face keywords not decoded | {}", masterPath);
        }
    }
}

const std::set<SideCarMetadata>& StructuredMetadataUpdates::structuredKeys() {
    static const std::set<SideCarMetadata> keys{SideCarMetadata::Flag, SideCarMetadata::Keywords,
                                                SideCarMetadata::FaceKeywords};
    return keys;
}

std::string MetadataWriteFailure::description() const {
    switch (code) {
    case Code::contentTypeNotWritable: return "ImageIO cannot write " + payload;
    case Code::imageIOFailed: return "ImageIO refused the write: " + payload;
    case Code::sidecarWriteFailed: return "the sidecar could not be saved: " + payload;
    case Code::noXmpMapping: return payload + " has no XMP mapping";
    case Code::unreadableSource: return "ImageIO cannot read the file";
    case Code::noSidecarForMaster: return "no sidecar can be built for that master";
    case Code::missingIntegritySnapshot: return "the integrity snapshot to update is missing";
    case Code::sidecarChangedDuringWrite: return "the sidecar was modified by another application while it was written";
    }
    return {};
}

std::string MetadataWriteFailure::codeName() const {
    switch (code) {
    case Code::contentTypeNotWritable: return "contentTypeNotWritable";
    case Code::imageIOFailed: return "imageIOFailed";
    case Code::sidecarWriteFailed: return "sidecarWriteFailed";
    case Code::noXmpMapping: return "noXmpMapping";
    case Code::unreadableSource: return "unreadableSource";
    case Code::noSidecarForMaster: return "noSidecarForMaster";
    case Code::missingIntegritySnapshot: return "missingIntegritySnapshot";
    case Code::sidecarChangedDuringWrite: return "sidecarChangedDuringWrite";
    }
    return {};
}

MetadataSyncError::MetadataSyncError(Code code, std::string text, std::string path,
                                     std::optional<MetadataWriteFailure> reason)
    : Platform::QuilloError(std::move(text)), code_(code), path_(std::move(path)), reason_(std::move(reason)) {}

MetadataSyncError MetadataSyncError::stopError(const std::string& description) {
    return MetadataSyncError(Code::stopError, description, {}, std::nullopt);
}

MetadataSyncError MetadataSyncError::oneAnnotError(const std::string& description) {
    return MetadataSyncError(Code::oneAnnotError, description, {}, std::nullopt);
}

MetadataSyncError MetadataSyncError::fileNotWritten(const std::string& path, MetadataWriteFailure reason) {
    auto text = path + " not written: " + reason.description();
    return MetadataSyncError(Code::fileNotWritten, text, path, std::move(reason));
}

void reportFileNotWritten(const std::string& path, const MetadataWriteFailure& reason) {
    catalogKitLogger()->warning("[MetadataSync] not written | {} | {}", path, reason.description());
    throw MetadataSyncError::fileNotWritten(path, reason);
}

SideCarFileState SideCarFileState::of(const std::string& path) {
    SideCarFileState state;
    std::error_code ec;
    auto size = fs::file_size(path, ec);
    if (!ec)
        state.size = std::int64_t(size);
    auto time = fs::last_write_time(path, ec);
    if (!ec)
        state.modificationDate =
            std::chrono::time_point_cast<Platform::Date::duration>(std::chrono::file_clock::to_sys(time));
    return state;
}

std::string sidecarGPSText(double value, bool longitude) {
    double magnitude = std::fabs(value);
    double degrees = std::floor(magnitude);
    char text[64];
    std::snprintf(text, sizeof text, "%.0f,%.4f%c", degrees, (magnitude - degrees) * 60.0,
                  longitude ? (value >= 0 ? 'E' : 'W') : (value >= 0 ? 'N' : 'S'));
    return text;
}

std::optional<std::pair<Platform::Date, std::optional<int>>> dateAndOffset(const std::string& input) {
    auto read = MetaUtilities::dateAndOffset(input);
    if (!read)
        return std::nullopt;
    std::optional<int> offset;
    if (read->offset)
        offset = int(*read->offset);
    return std::make_pair(read->date, offset);
}

std::string offsetText(int seconds) {
    char text[16];
    int magnitude = seconds < 0 ? -seconds : seconds;
    std::snprintf(text, sizeof text, "%c%02d:%02d", seconds < 0 ? '-' : '+', magnitude / 3600, (magnitude % 3600) / 60);
    return text;
}

std::string captureDateText(Platform::Date wallClock, const std::string& pattern) {
    return Platform::DateText::format(wallClock, pattern, Platform::TimeZone::utc());
}

bool HasMetadataSync::writeMetadata(const std::string& masterPath, const std::string&, SideCarMetadata key,
                                    const std::string& value) {
    using T = ImageType;
    const auto type = ImageTypes::fromFileExtension(pathExtension(masterPath));
    static const std::set<ImageType> sidecarOnly{T::DNG,      T::RAW,     T::EIP,   T::PSD,     T::PSB, T::PXD,
                                                 T::AFPHOTO,  T::AFDESIGN, T::AFPUB, T::VESPIRO, T::OMNI, T::AF};
    const MetadataUpdates updates{{key, value}};
    if (!sidecarOnly.count(type) && MetadataSyncSwitches::inFileMetadataWriteEnabled() && mustWriteInNonRawFiles())
        return writeInFileKeepingSideCar(masterPath, updates);
    save(masterPath, [&](MetadataSidecar& sidecar) { updateMeta(updates, sidecar, masterPath); });
    return true;
}

bool HasMetadataSync::writeInFileKeepingSideCar(const std::string& masterPath, const MetadataUpdates& updates) {
    std::exception_ptr inFileError;
    bool written = false;
    try {
        written = fastWriteMetadataInFile(masterPath, updates);
    } catch (...) {
        inFileError = std::current_exception();
    }
    if (MetadataSyncSwitches::sidecarMirroringEnabled() && mustAlwaysWriteXmp()) {
        try {
            save(masterPath, [&](MetadataSidecar& sidecar) { updateMeta(updates, sidecar, masterPath); });
        } catch (const std::exception& error) {
            catalogKitLogger()->warning("[MetadataSync] sidecar not kept in step | {} | {}", masterPath, error.what());
        }
    }
    if (inFileError)
        std::rethrow_exception(inFileError);
    return written;
}

std::shared_ptr<MetadataSidecar> HasMetadataSync::save(const std::string& masterPath, const SidecarStep& update,
                                                       const SidecarStep& beforeSave, bool createsMissing) {
    auto provider = sidecarProvider();
    if (masterPath.empty() || masterPath.back() == '/' || !provider)
        reportFileNotWritten(masterPath, {MetadataWriteFailure::Code::noSidecarForMaster, {}});
    const auto stem = deletingPathExtension(masterPath);
    const std::vector<std::string> candidates{stem + ".xmp", stem + ".XMP"};
    constexpr int attempts = 2;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        std::shared_ptr<MetadataSidecar> sidecar;
        for (const auto& candidate : candidates)
            if ((sidecar = provider->existing(candidate, masterPath)))
                break;
        if (!sidecar && !createsMissing)
            return nullptr;
        if (!sidecar)
            sidecar = provider->makeNew(masterPath);
        if (!sidecar)
            reportFileNotWritten(masterPath, {MetadataWriteFailure::Code::noSidecarForMaster, {}});
        if (update)
            update(*sidecar);
        if (beforeSave)
            beforeSave(*sidecar);
        if (SideCarFileState::of(sidecar->fullPath()) == sidecar->observedFileState()) {
            try {
                sidecar->write();
            } catch (const std::exception& error) {
                reportFileNotWritten(masterPath, {MetadataWriteFailure::Code::sidecarWriteFailed, error.what()});
            }
            return sidecar;
        }
        catalogKitLogger()->warning("[MetadataSync] sidecar changed since read | {} | attempt {}/{}",
                                    sidecar->fullPath(), attempt, attempts);
    }
    reportFileNotWritten(masterPath, {MetadataWriteFailure::Code::sidecarChangedDuringWrite, {}});
}

void HasMetadataSync::writeMasterVersionMetadataInsideXMP(const MasterDefinition& master, const VersionDefinition&,
                                                          const MetadataUpdates& updates) {
    Core::TimeTracker whole("*** CatalogHelper writeMasterVersionMetadataInsideXMP");
    auto path = master.masterPath();
    if (!path)
        reportFileNotWritten(master.uuid(), {MetadataWriteFailure::Code::noSidecarForMaster, {}});
    {
        Core::TimeTracker saving("*** CatalogHelper writeInsideXmp saveUpdate");
        save(*path, [&](MetadataSidecar& sidecar) { updateMeta(updates, sidecar, *path); });
        saving.logDuration(Platform::LogLevel::debug, std::nullopt);
    }
    whole.logDuration(Platform::LogLevel::debug, std::nullopt);
}

namespace {

std::vector<std::string> faceNames(const std::string& value) {
    std::vector<std::string> names;
    std::size_t start = 0;
    while (true) {
        auto comma = value.find(',', start);
        auto name = trimmed(value.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (!name.empty())
            names.push_back(name);
        if (comma == std::string::npos)
            return names;
        start = comma + 1;
    }
}

std::optional<double> decimal(const std::string& text) {
    try {
        std::size_t used = 0;
        auto value = std::stod(text, &used);
        if (used != text.size() || !std::isfinite(value))
            return std::nullopt;
        return value;
    } catch (...) {
        return std::nullopt;
    }
}

// The capture's XMP date: its own wall clock, then its offset when it has one.
std::string xmpDateText(Platform::Date wallClock, std::optional<int> offset) {
    return captureDateText(wallClock, "yyyy-MM-dd'T'HH:mm:ss.SSS") + (offset ? offsetText(*offset) : "");
}

std::string nowText() {
    return Platform::DateText::format(Platform::now(), "yyyy-MM-dd'T'HH:mm:ssxxx",
                                      Platform::TimeZone::current());
}

} // namespace

void HasMetadataSync::updateMeta(const MetadataUpdates& updates, MetadataSidecar& sidecar,
                                 const std::string& masterPath) {
    if (!sidecar.hasVersionData())
        reportFileNotWritten(masterPath, {MetadataWriteFailure::Code::noSidecarForMaster, {}});
    auto provider = sidecarProvider();
    std::vector<std::string> paths;
    for (const auto& [key, value] : updates)
        if (auto path = provider ? provider->xmpPath(key) : std::nullopt)
            paths.push_back(*path);
    auto snapshot = [&] { return std::make_pair(sidecar.values(paths), sidecar.keywordLists()); };
    const auto before = snapshot();

    StructuredMetadataUpdates structured(updates, masterPath);
    if (structured.any())
        sidecar.mergeKeywords(structured, managedKeywordRoots());
    for (const auto& [key, value] : updates) {
        if (StructuredMetadataUpdates::structuredKeys().count(key))
            continue;
        auto path = provider ? provider->xmpPath(key) : std::nullopt;
        switch (key) {
        case SideCarMetadata::ContactCreator:
            if (path)
                sidecar.setArray(*path, {value});
            continue;
        case SideCarMetadata::CaptureDateUpdatedByUser: {
            auto date = dateAndOffset(value);
            if (!date) {
                catalogKitLogger()->warning("[MetadataSync] capture date not written | {} | unreadable value {}",
                                            masterPath, value);
                continue;
            }
            auto text = xmpDateText(date->first, date->second);
            sidecar.setValue("exif:DateTimeOriginal", text);
            sidecar.setValue("photoshop:DateCreated", text);
            continue;
        }
        case SideCarMetadata::GPSCoordinateLong:
        case SideCarMetadata::GPSCoordinateLat: {
            auto number = decimal(value);
            auto text = number ? sidecarGPSText(*number, key == SideCarMetadata::GPSCoordinateLong) : value;
            if (path)
                sidecar.setValue(*path, text);
            else
                catalogKitLogger()->warning("[MetadataSync] not carried to xmp | {} | {} has no XMP mapping",
                                            masterPath, SideCarMetadatas::description(key));
            continue;
        }
        case SideCarMetadata::Faces: sidecar.setPersonInImage(faceNames(value)); continue;
        default:
            if (!path) {
                catalogKitLogger()->warning("[MetadataSync] not carried to xmp | {} | {} has no XMP mapping",
                                            masterPath, SideCarMetadatas::description(key));
                continue;
            }
            sidecar.setValue(*path, value);
        }
    }
    if (snapshot() != before)
        sidecar.setValue("xmp:MetadataDate", nowText());
}

} // namespace CatalogKit
