#include "interrupt.h"
#include "exitcodes.h"

#include <csignal>
#include <unistd.h>

namespace {

std::atomic_bool g_interrupted{false};
volatile sig_atomic_t g_count = 0;

void onInterrupt(int)
{
    if (++g_count >= 2)
        _exit(ExitInterrupted); // nothing else is safe here; no output file is half written by us
    g_interrupted = true;
}

} // namespace

void installInterruptHandler()
{
    struct sigaction action = {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no SA_RESTART: blocking waits see EINTR and poll the flag
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

const std::atomic_bool &interruptFlag()
{
    return g_interrupted;
}

bool interrupted()
{
    return g_interrupted;
}
