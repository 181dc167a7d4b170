#pragma once

#include <string>

#include "Platform/Foundation/QuilloError.h"
#include "Shared/Modules/Module.h"

namespace MediaProcessing {

// Registers the shared representation repository (over the "app" and
// "userData" databases) and a processing service made anew at each
// resolution. No configuration, no banner, no logger.
class MediaProcessingModule : public Shared::Module {
public:
    class Errors : public Platform::QuilloError {
    public:
        enum class Code { missingDependency, noDatabaseConnection };
        static Errors missingDependency(const std::string& name) { return Errors(Code::missingDependency, name); }
        static Errors noDatabaseConnection() { return Errors(Code::noDatabaseConnection, ""); }
        Code code() const { return code_; }
        const std::string& dependency() const { return dependency_; }

    private:
        Errors(Code code, std::string dependency)
            : QuilloError(code == Code::missingDependency ? "missingDependency(" + dependency + ")"
                                                          : std::string("noDatabaseConnection")),
              code_(code), dependency_(std::move(dependency)) {}
        Code code_;
        std::string dependency_;
    };

    using Module::Module;

    // Throws Errors(noDatabaseConnection) before registering anything when
    // either database is missing.
    void registerDependencies() override;
};

} // namespace MediaProcessing
