// Filling a container from its movie.
#include "CatalogKit/TavikCatalogKitModule.h"
#include "CatalogKit/Utils/AVURLAsset.h"
#include "CatalogKit/Utils/MetaContainer.h"
#include "CatalogKit/Utils/MetaUtilities.h"
#include "CoreMediaIO/Video/VideoStreamTypeDetection.h"
#include "TavikXMPKit/XMPFile.h"

namespace CatalogKit {

namespace {

std::optional<std::string> firstText(const std::vector<AVMetadataItem>& items, const char* identifier) {
    auto found = metadataItems(items, identifier);
    return found.empty() ? std::nullopt : found.front().stringValue;
}

bool beginsWith(const Platform::Data& data, const std::string& text) {
    return data.size() >= text.size() && std::equal(text.begin(), text.end(), data.begin());
}

} // namespace

std::optional<Platform::Data> MetaUtilities::xmpData(const AVURLAsset& from) {
    static const std::string meta = "<x:xmpmeta", packet = "<?xpacket";
    for (auto format : {AVMetadataFormat::quickTimeUserData, AVMetadataFormat::isoUserData,
                        AVMetadataFormat::quickTimeMetadata}) {
        for (const auto& item : from.metadata(format)) {
            Platform::Data value;
            if (item.dataValue)
                value = *item.dataValue;
            else if (item.stringValue)
                value.assign(item.stringValue->begin(), item.stringValue->end());
            else
                continue;
            if (beginsWith(value, meta) || beginsWith(value, packet))
                return value;
            const auto head = value.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(512, value.size()));
            for (const auto* marker : {&meta, &packet}) {
                auto found = std::search(value.begin(), head, marker->begin(), marker->end());
                if (found != head)
                    return Platform::Data(found, value.end());
            }
        }
    }
    return std::nullopt;
}

void MetaContainer::__loadFromAsset(const std::shared_ptr<AVURLAsset>& asset) {
    if (!asset)
        return;
    const auto type = CoreMediaIO::VideoStreamTypeDetection::streamType(asset->url());
    const auto& common = asset->commonMetadata();
    if (!rights)
        rights = firstText(common, AVMetadataCommonIdentifier::Copyrights);
    if (!title)
        title = firstText(common, AVMetadataCommonIdentifier::Title);
    if (!creator)
        creator = firstText(common, AVMetadataCommonIdentifier::Creator);
    if (!description)
        description = firstText(common, AVMetadataCommonIdentifier::Description);
    const auto& quickTime = asset->metadata(AVMetadataFormat::quickTimeMetadata);
    EXIF e(std::nullopt, std::nullopt, std::nullopt);
    std::optional<VideoMetadata> v;
    if (type)
        if (auto reader = videoMetadataReader(*type)) {
            try {
                v = reader->readMetadata(asset->url());
            } catch (const std::exception& error) {
                catalogKitLogger()->logMessage(Platform::LogLevel::error, videoMetadataFailureMessage(error.what()));
            }
        }
    video = v;
    e.fill(*asset, common, quickTime, v);
    exif = e;
    if (auto packet = MetaUtilities::xmpData(*asset))
        if (auto document = TavikXMPKit::XMPFile::make(*packet)) {
            iptc = IPTC(*document);
            exif->fillCaptureDateFromXMP(*document);
        }
}

std::optional<VideoMetadata> MetaContainer::loadVideoMetadata(const std::optional<EXIF>& e) const {
    if (!_asset)
        return std::nullopt;
    const auto type = CoreMediaIO::VideoStreamTypeDetection::streamType(_asset->url());
    if (!type)
        return std::nullopt;
    auto reader = videoMetadataReader(*type);
    if (!reader)
        return std::nullopt;
    try {
        auto v = reader->readMetadata(_asset->url());
        v.complete(e);
        return v;
    } catch (const std::exception& error) {
        catalogKitLogger()->logMessage(Platform::LogLevel::error, videoMetadataFailureMessage(error.what()));
        return std::nullopt;
    }
}

} // namespace CatalogKit
