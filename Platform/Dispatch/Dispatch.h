#pragma once

// Everything of the dispatch layer in one include.

#include "Platform/Dispatch/Clock.h"
#include "Platform/Dispatch/DispatchGroup.h"
#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Dispatch/DispatchSemaphore.h"
#include "Platform/Dispatch/DispatchSourceTimer.h"
#include "Platform/Dispatch/DispatchTypes.h"
#include "Platform/Dispatch/DispatchWorkItem.h"
#include "Platform/Dispatch/RunLoop.h"
