#pragma once

namespace Shared {

// Builds the description of the user's device. Stateless; the shared module
// registers one for the modules that describe the device.
class UserDeviceInfoFactory {
public:
    UserDeviceInfoFactory() = default;
};

} // namespace Shared
