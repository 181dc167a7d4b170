#pragma once

namespace Platform::CurrentProcess {

// Whether the descriptor is a terminal (standard output is 1).
bool isTerminal(int fileDescriptor);

// From now on the first SIGINT or SIGTERM only records the request, so that
// the program can stop its work and close its files; a second one ends the
// process at once, as without this. Call once, on the main thread.
void catchTerminationSignals();

// Whether SIGINT or SIGTERM arrived since catchTerminationSignals().
bool terminationRequested();

} // namespace Platform::CurrentProcess
