#include "CorePersistence/Connection/ConnectionFactory.h"

// The requirements are checked where the header is compiled.
