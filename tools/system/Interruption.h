#pragma once

namespace zemdo::velkor
{

/** SIGINT and SIGTERM (on Windows Ctrl+C and Ctrl+Break) only set a flag, so that a render stops at the next block
    and removes what it started writing; SIGPIPE is ignored, so a closed pipe shows up as a failed write. */
void watchForInterruption();

/** The signal that asked this process to stop, or 0. */
int interruptingSignal() noexcept;

/** "SIGINT" or "SIGTERM" ("Ctrl+C" or "Ctrl+Break" on Windows). */
const char* signalName (int signal) noexcept;

} // namespace zemdo::velkor
