#include "Persistence/Models/App/Metadata/EXIF.h"

#include "Platform/Foundation/UUID.h"

namespace Persistence {

using CorePersistence::Row;

namespace {

std::optional<Platform::Date> readDate(const Row& row, const char* name) {
    try {
        return row.get<std::optional<Platform::Date>>(name);
    } catch (const CorePersistence::RowDecodingError&) {
        return std::nullopt;
    }
}

std::optional<std::int64_t> readInteger(const Row& row, const char* name) {
    return row.get<std::optional<std::int64_t>>(name);
}

template <typename T> std::optional<T> key(const Platform::JSON& j, const char* name) {
    if (!j.contains(name) || j.at(name).is_null())
        return std::nullopt;
    return j.at(name).get<T>();
}

} // namespace

EXIF::EXIF() : externalId(Platform::UUID().uuidString()) {}

EXIF EXIF::decode(const Row& row) {
    EXIF e;
    e.id = row.get<std::optional<std::int64_t>>("id");
    e.externalId = row.get<std::string>("externalId");
    e.captureDate = readDate(row, "captureDate");
    e.originalDate = readDate(row, "originalDate");
    e.digitizedDate = readDate(row, "digitizedDate");
    e.captureDateOffset = row.get<std::optional<std::int64_t>>("captureDateOffset");
    e.originalDateOffset = row.get<std::optional<std::int64_t>>("originalDateOffset");
    e.digitizedDateOffset = row.get<std::optional<std::int64_t>>("digitizedDateOffset");
    e.cameraMakerId = row.get<std::optional<std::int64_t>>("cameraMakerId");
    e.cameraModelId = row.get<std::optional<std::int64_t>>("cameraModelId");
    e.cameraLensId = row.get<std::optional<std::int64_t>>("cameraLensId");
    e.cameraLensInfoString = row.get<std::optional<std::string>>("cameraLensInfoString");
    e.cameraSerialNumber = row.get<std::optional<std::string>>("cameraSerialNumber");
    e.focalLength = row.get<std::optional<double>>("focalLength");
    e.focalLengthIn35mmFilm = row.get<std::optional<std::int64_t>>("focalLengthIn35mmFilm");
    e.software = row.get<std::optional<std::string>>("software");
    e.userComment = row.get<std::optional<std::string>>("userComment");
    e.aperture = row.get<std::optional<double>>("aperture");
    e.exposureTime = row.get<std::optional<double>>("exposureTime");
    e.exposureTimeString = row.get<std::optional<std::string>>("exposureTimeString");
    e.exposureBiasValue = row.get<std::optional<double>>("exposureBiasValue");
    e.brightness = row.get<std::optional<double>>("brightness");
    e.contrast = row.get<std::optional<double>>("contrast");
    e.saturation = row.get<std::optional<double>>("saturation");
    e.sharpness = row.get<std::optional<double>>("sharpness");
    e.isoId = row.get<std::optional<std::int64_t>>("isoId");
    e.exposureMode = exifValue<EXIFExposureMode>(readInteger(row, "exposureMode"));
    e.exposureProgram = exifValue<EXIFExposureProgram>(readInteger(row, "exposureProgram"));
    e.meteringMode = exifValue<EXIFMeteringMode>(readInteger(row, "meteringMode"));
    e.whiteBalance = exifValue<EXIFLightSource>(readInteger(row, "whiteBalance"));
    e.whiteBalanceMode = exifValue<EXIFWhiteBalance>(readInteger(row, "whiteBalanceMode"));
    e.orientation = row.get<std::optional<std::int64_t>>("orientation");
    e.pixelWidth = row.get<std::optional<std::int64_t>>("pixelWidth");
    e.pixelHeight = row.get<std::optional<std::int64_t>>("pixelHeight");
    e.dataRate = row.get<std::optional<double>>("dataRate");
    e.duration = row.get<std::optional<double>>("duration");
    e.fps = row.get<std::optional<double>>("fps");
    e.videoCodec = row.get<std::optional<std::string>>("videoCodec");
    e.videoBitDepth = row.get<std::optional<std::int64_t>>("videoBitDepth");
    e.audioCodec = row.get<std::optional<std::string>>("audioCodec");
    e.audioSampleRate = row.get<std::optional<double>>("audioSampleRate");
    e.audioBitsPerSample = row.get<std::optional<std::int64_t>>("audioBitsPerSample");
    e.gpsId = row.get<std::optional<std::int64_t>>("gpsId");
    e.flashCode = exifValue<EXIFFlashCode>(readInteger(row, "flashCode"));
    e.flashFired = row.get<std::optional<bool>>("flashFired");
    e.metadataId = row.get<std::optional<std::int64_t>>("metadataId");
    return e;
}

void to_json(Platform::JSON& j, const EXIF& e) {
    j = Platform::JSON::object();
    if (e.id)
        j["id"] = *e.id;
    j["externalId"] = e.externalId;
    if (e.captureDate)
        j["captureDate"] = *e.captureDate;
    if (e.originalDate)
        j["originalDate"] = *e.originalDate;
    if (e.digitizedDate)
        j["digitizedDate"] = *e.digitizedDate;
    if (e.captureDateOffset)
        j["captureDateOffset"] = *e.captureDateOffset;
    if (e.originalDateOffset)
        j["originalDateOffset"] = *e.originalDateOffset;
    if (e.digitizedDateOffset)
        j["digitizedDateOffset"] = *e.digitizedDateOffset;
    if (e.cameraMakerId)
        j["cameraMakerId"] = *e.cameraMakerId;
    if (e.cameraModelId)
        j["cameraModelId"] = *e.cameraModelId;
    if (e.cameraLensId)
        j["cameraLensId"] = *e.cameraLensId;
    if (e.cameraLensInfoString)
        j["cameraLensInfoString"] = *e.cameraLensInfoString;
    if (e.cameraSerialNumber)
        j["cameraSerialNumber"] = *e.cameraSerialNumber;
    if (e.focalLength)
        j["focalLength"] = *e.focalLength;
    if (e.focalLengthIn35mmFilm)
        j["focalLengthIn35mmFilm"] = *e.focalLengthIn35mmFilm;
    if (e.software)
        j["software"] = *e.software;
    if (e.userComment)
        j["userComment"] = *e.userComment;
    if (e.aperture)
        j["aperture"] = *e.aperture;
    if (e.exposureTime)
        j["exposureTime"] = *e.exposureTime;
    if (e.exposureTimeString)
        j["exposureTimeString"] = *e.exposureTimeString;
    if (e.exposureBiasValue)
        j["exposureBiasValue"] = *e.exposureBiasValue;
    if (e.brightness)
        j["brightness"] = *e.brightness;
    if (e.contrast)
        j["contrast"] = *e.contrast;
    if (e.saturation)
        j["saturation"] = *e.saturation;
    if (e.sharpness)
        j["sharpness"] = *e.sharpness;
    if (e.isoId)
        j["isoId"] = *e.isoId;
    if (e.exposureMode)
        j["exposureMode"] = static_cast<std::int64_t>(*e.exposureMode);
    if (e.exposureProgram)
        j["exposureProgram"] = static_cast<std::int64_t>(*e.exposureProgram);
    if (e.meteringMode)
        j["meteringMode"] = static_cast<std::int64_t>(*e.meteringMode);
    if (e.whiteBalance)
        j["whiteBalance"] = static_cast<std::int64_t>(*e.whiteBalance);
    if (e.whiteBalanceMode)
        j["whiteBalanceMode"] = static_cast<std::int64_t>(*e.whiteBalanceMode);
    if (e.orientation)
        j["orientation"] = *e.orientation;
    if (e.pixelWidth)
        j["pixelWidth"] = *e.pixelWidth;
    if (e.pixelHeight)
        j["pixelHeight"] = *e.pixelHeight;
    if (e.dataRate)
        j["dataRate"] = *e.dataRate;
    if (e.duration)
        j["duration"] = *e.duration;
    if (e.fps)
        j["fps"] = *e.fps;
    if (e.videoCodec)
        j["videoCodec"] = *e.videoCodec;
    if (e.videoBitDepth)
        j["videoBitDepth"] = *e.videoBitDepth;
    if (e.audioCodec)
        j["audioCodec"] = *e.audioCodec;
    if (e.audioSampleRate)
        j["audioSampleRate"] = *e.audioSampleRate;
    if (e.audioBitsPerSample)
        j["audioBitsPerSample"] = *e.audioBitsPerSample;
    if (e.gpsId)
        j["gpsId"] = *e.gpsId;
    if (e.flashCode)
        j["flashCode"] = static_cast<std::int64_t>(*e.flashCode);
    if (e.flashFired)
        j["flashFired"] = *e.flashFired;
    if (e.metadataId)
        j["metadataId"] = *e.metadataId;
}

void from_json(const Platform::JSON& j, EXIF& e) {
    if (!j.contains("externalId"))
        throw Platform::DecodingError(Platform::DecodingError::Code::keyNotFound, "missing key externalId");
    e.id = key<std::int64_t>(j, "id");
    e.externalId = j.at("externalId").get<std::string>();
    e.captureDate = key<Platform::Date>(j, "captureDate");
    e.originalDate = key<Platform::Date>(j, "originalDate");
    e.digitizedDate = key<Platform::Date>(j, "digitizedDate");
    e.captureDateOffset = key<std::int64_t>(j, "captureDateOffset");
    e.originalDateOffset = key<std::int64_t>(j, "originalDateOffset");
    e.digitizedDateOffset = key<std::int64_t>(j, "digitizedDateOffset");
    e.cameraMakerId = key<std::int64_t>(j, "cameraMakerId");
    e.cameraModelId = key<std::int64_t>(j, "cameraModelId");
    e.cameraLensId = key<std::int64_t>(j, "cameraLensId");
    e.cameraLensInfoString = key<std::string>(j, "cameraLensInfoString");
    e.cameraSerialNumber = key<std::string>(j, "cameraSerialNumber");
    e.focalLength = key<double>(j, "focalLength");
    e.focalLengthIn35mmFilm = key<std::int64_t>(j, "focalLengthIn35mmFilm");
    e.software = key<std::string>(j, "software");
    e.userComment = key<std::string>(j, "userComment");
    e.aperture = key<double>(j, "aperture");
    e.exposureTime = key<double>(j, "exposureTime");
    e.exposureTimeString = key<std::string>(j, "exposureTimeString");
    e.exposureBiasValue = key<double>(j, "exposureBiasValue");
    e.brightness = key<double>(j, "brightness");
    e.contrast = key<double>(j, "contrast");
    e.saturation = key<double>(j, "saturation");
    e.sharpness = key<double>(j, "sharpness");
    e.isoId = key<std::int64_t>(j, "isoId");
    e.exposureMode = exifValue<EXIFExposureMode>(key<std::int64_t>(j, "exposureMode"));
    e.exposureProgram = exifValue<EXIFExposureProgram>(key<std::int64_t>(j, "exposureProgram"));
    e.meteringMode = exifValue<EXIFMeteringMode>(key<std::int64_t>(j, "meteringMode"));
    e.whiteBalance = exifValue<EXIFLightSource>(key<std::int64_t>(j, "whiteBalance"));
    e.whiteBalanceMode = exifValue<EXIFWhiteBalance>(key<std::int64_t>(j, "whiteBalanceMode"));
    e.orientation = key<std::int64_t>(j, "orientation");
    e.pixelWidth = key<std::int64_t>(j, "pixelWidth");
    e.pixelHeight = key<std::int64_t>(j, "pixelHeight");
    e.dataRate = key<double>(j, "dataRate");
    e.duration = key<double>(j, "duration");
    e.fps = key<double>(j, "fps");
    e.videoCodec = key<std::string>(j, "videoCodec");
    e.videoBitDepth = key<std::int64_t>(j, "videoBitDepth");
    e.audioCodec = key<std::string>(j, "audioCodec");
    e.audioSampleRate = key<double>(j, "audioSampleRate");
    e.audioBitsPerSample = key<std::int64_t>(j, "audioBitsPerSample");
    e.gpsId = key<std::int64_t>(j, "gpsId");
    e.flashCode = exifValue<EXIFFlashCode>(key<std::int64_t>(j, "flashCode"));
    e.flashFired = key<bool>(j, "flashFired");
    e.metadataId = key<std::int64_t>(j, "metadataId");
}

} // namespace Persistence
