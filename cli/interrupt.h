#ifndef KORVANA_CLI_INTERRUPT_H
#define KORVANA_CLI_INTERRUPT_H

#include <atomic>

// Ctrl+C (SIGINT, and SIGTERM alike): the first one sets the flag, which the
// running operation takes as its cancel request and ends as its protocol
// says; a second one ends the process at once with exit code 130.
void installInterruptHandler();
const std::atomic_bool &interruptFlag();
bool interrupted();

#endif
