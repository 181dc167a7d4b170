/*
 * Lists the kinds of machine learning request and gives each one a readable label through a single
 * switch.
 */
#pragma once

#include <string>

namespace Core {

// The values are implicit and follow the order of declaration, so inserting or moving an entry
// changes the numbers of those after it.
enum class AKCoreMLRequestType {
    NimaTech,
    NimaAesthetics,
    PhotographicStyle,
    AbstractStyle,
    AerialStyle,
    CloseUpStyle,
    NightStyle,
    KeywordResnet,
    HolisticDefectDetection,
    PatchDefectDetection,
    FaceDetectionPortrait,
    FaceDetectionLandscape,
    FaceDetectionSquare,
    FaceSignature,
};

// Labels are written out because they don't follow from the enumerator names by a rule:
// FaceDetectionPortrait becomes "Portrait Face Detection". A new enumerator needs its own case
// here.
inline std::string displayName(AKCoreMLRequestType type) {
    switch (type) {
    case AKCoreMLRequestType::NimaTech:
        return "Nima Tech";
    case AKCoreMLRequestType::NimaAesthetics:
        return "Nima Aesthetics";
    case AKCoreMLRequestType::PhotographicStyle:
        return "Photographic Style";
    case AKCoreMLRequestType::AbstractStyle:
        return "Abstract Style";
    case AKCoreMLRequestType::AerialStyle:
        return "AerialStyle";
    case AKCoreMLRequestType::CloseUpStyle:
        return "CloseUp Style";
    case AKCoreMLRequestType::NightStyle:
        return "Night Style";
    case AKCoreMLRequestType::KeywordResnet:
        return "Keyword Resnet";
    case AKCoreMLRequestType::HolisticDefectDetection:
        return "Holistic Defect Detection";
    case AKCoreMLRequestType::PatchDefectDetection:
        return "Patch Defect Detection";
    case AKCoreMLRequestType::FaceDetectionPortrait:
        return "Portrait Face Detection";
    case AKCoreMLRequestType::FaceDetectionLandscape:
        return "Landscape Face Detection";
    case AKCoreMLRequestType::FaceDetectionSquare:
        return "Square Face Detection";
    case AKCoreMLRequestType::FaceSignature:
        return "Face Signature";
    }
    // Reached only by a value outside the enumerators, which gives an empty label.
    return "";
}

} // namespace Core
