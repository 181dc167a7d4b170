#pragma once

#include <filesystem>
#include <string>

#include "tests/support/TempDir.h"

namespace CorePersistenceTests {

// The repository's shared temporary folder for tests.
using TempDir = QuilloTest::TempDir;

} // namespace CorePersistenceTests
