#pragma once

// Everything of the reactive layer in one include.

#include "Platform/Reactive/AnyCancellable.h"
#include "Platform/Reactive/Completion.h"
#include "Platform/Reactive/CurrentValueSubject.h"
#include "Platform/Reactive/PassthroughSubject.h"
#include "Platform/Reactive/Publisher.h"
#include "Platform/Reactive/Subscriber.h"
