/*
 * Builds the settings for running a model and holds the numbers a model produces. MLMultiArray
 * checks its shape against its storage once, on construction, and the conversions then rely on
 * that storage, reading it through operator[] unless it already has the wanted type.
 */
#include "Core/MachineLearning/MLModelConfiguration.h"

#include <cmath>

#include "Core/TavikCore/TavikCoreModule.h"

namespace Core {

std::string computeUnitsDescription(MLComputeUnits units) {
    switch (units) {
    case MLComputeUnits::cpuOnly:
        return "cpu only";
    case MLComputeUnits::cpuAndGPU:
        return "cpu and gpu";
    case MLComputeUnits::all:
        return "all";
    case MLComputeUnits::cpuAndNeuralEngine:
        return "cpu and ANE";
    }
    return "unknown ML compute unit";
}

// When units is none the log says "Unspecified", but the returned configuration keeps its default
// of all.
MLModelConfiguration MLModelConfiguration::standard(const std::string& modelName,
                                                    std::optional<MLComputeUnits> units,
                                                    std::optional<std::string> device) {
    coreLogger()->logMessage(Platform::LogLevel::info,
                             "[MLModelConfiguration] Running '" + modelName +
                                 "' predictions using: Compute Units[" +
                                 (units ? computeUnitsDescription(*units) : std::string("Unspecified")) +
                                 "] Metal device[" + (device ? *device : std::string("Unspecified")) + "]");
    MLModelConfiguration configuration;
    if (units)
        configuration.computeUnits = *units;
    // device is moved only after the log line above has read it.
    configuration.preferredMetalDevice = std::move(device);
    return configuration;
}

// The product of the dimensions must equal the element count: shape {2, 3} needs 6 values. An
// empty shape is refused explicitly, because its product would be 1 and a single value would
// otherwise match.
MLMultiArray::MLMultiArray(std::vector<std::size_t> shape, Storage storage)
    : shape_(std::move(shape)), storage_(std::move(storage)) {
    std::size_t expected = 1;
    for (auto d : shape_)
        expected *= d;
    std::size_t have = std::visit([](const auto& v) { return v.size(); }, storage_);
    if (shape_.empty() || expected != have)
        throw CoreError::MLError("The shape of a MLMultiArray (" + std::to_string(expected) +
                                 " elements) does not match its storage (" + std::to_string(have) + ")");
}

MLMultiArray::DataType MLMultiArray::dataType() const {
    // The index follows the order of the alternatives in Storage, so reordering that variant means
    // changing this mapping too.
    return storage_.index() == 0   ? DataType::float64
           : storage_.index() == 1 ? DataType::float32
                                   : DataType::int32;
}

std::size_t MLMultiArray::count() const {
    return std::visit([](const auto& v) { return v.size(); }, storage_);
}

double MLMultiArray::operator[](std::size_t i) const {
    // The index is linear, not per dimension, and at() throws std::out_of_range when it is too
    // large.
    return std::visit([i](const auto& v) { return double(v.at(i)); }, storage_);
}

std::vector<double> MLMultiArray::doubleArray() const {
    if (auto* d = std::get_if<std::vector<double>>(&storage_))
        return *d;
    std::vector<double> out;
    for (std::size_t i = 0; i < count(); ++i)
        out.push_back((*this)[i]);
    return out;
}

std::vector<float> MLMultiArray::floatArray() const {
    if (auto* f = std::get_if<std::vector<float>>(&storage_))
        return *f;
    std::vector<float> out;
    // Values pass through double and are then narrowed, so large int32 values may be rounded.
    for (std::size_t i = 0; i < count(); ++i)
        out.push_back(float((*this)[i]));
    return out;
}

// Maps 0.0–1.0 to 0–255 and drops the fraction: 0.5 becomes 127.5 and then 127, while 2.0 becomes
// 510 and is clamped to 255. Integer storage is scaled the same way, so 1 gives 255.
std::vector<std::uint8_t> MLMultiArray::byteArray() const {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < count(); ++i) {
        double v = (*this)[i] * 255.0;
        // Outside the byte range (or not a number) the value is clamped rather than wrapped.
        out.push_back(std::isnan(v) ? 0 : std::uint8_t(std::clamp(std::trunc(v), 0.0, 255.0)));
    }
    return out;
}

} // namespace Core
