#pragma once

#include "tests/support/LocalHTTPServer.h"

namespace CoreTest {

// The repository's shared test server; new tests use QuilloTest::LocalHTTPServer.
using LocalHTTPServer = QuilloTest::LocalHTTPServer;

} // namespace CoreTest
