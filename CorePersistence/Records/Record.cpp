#include "CorePersistence/Records/Record.h"

namespace CorePersistence::detail {

std::string describeKey(const StatementArguments& args) {
    std::string out = "[";
    for (std::size_t i = 0; i < args.size(); ++i)
        out += (i ? ", " : "") + args[i].description();
    return out + "]";
}

} // namespace CorePersistence::detail
