#pragma once

#include "tests/support/TempDir.h"

namespace PersistenceTests {

// The repository's shared temporary folder for tests.
using TempDir = QuilloTest::TempDir;

} // namespace PersistenceTests
