#pragma once

// The shared movie fixture, under the names these tests use.
#include "tests/support/MovieFixture.h"

namespace CatalogKitTest {
using QuilloTest::MovieOptions;
using QuilloTest::writeMovie;
} // namespace CatalogKitTest
