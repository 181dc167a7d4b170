#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace Core {

enum class MLComputeUnits { cpuOnly = 0, cpuAndGPU = 1, all = 2, cpuAndNeuralEngine = 3 };

// How a model is to be run; a value only, no model runs here.
struct MLModelConfiguration {
    MLComputeUnits computeUnits = MLComputeUnits::all;
    std::optional<std::string> preferredMetalDevice;

    // Logs the configuration line and returns the configuration.
    static MLModelConfiguration standard(const std::string& modelName,
                                         std::optional<MLComputeUnits> units = std::nullopt,
                                         std::optional<std::string> preferredMetalDevice = std::nullopt);
};

std::string computeUnitsDescription(MLComputeUnits units);

// A dense multi-dimensional array of model output, stored in linear index order.
class MLMultiArray {
public:
    enum class DataType { float64, float32, int32 };
    using Storage = std::variant<std::vector<double>, std::vector<float>, std::vector<std::int32_t>>;

    MLMultiArray(std::vector<std::size_t> shape, Storage storage);
    const std::vector<std::size_t>& shape() const { return shape_; }
    DataType dataType() const;
    std::size_t count() const;
    double operator[](std::size_t index) const;

    std::vector<double> doubleArray() const;
    std::vector<float> floatArray() const;
    std::vector<std::uint8_t> byteArray() const;

private:
    std::vector<std::size_t> shape_;
    Storage storage_;
};

} // namespace Core
