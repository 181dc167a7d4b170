#pragma once

#include "tests/support/TempDir.h"

namespace CoreTest {

// The repository's shared temporary folder for tests; new tests use QuilloTest::TempDir.
using TempDir = QuilloTest::TempDir;

} // namespace CoreTest
