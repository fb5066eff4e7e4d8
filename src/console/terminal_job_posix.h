// Who else is in porttime's job: the processes of its process group, which
// share the terminal's foreground with it. Async-signal-safe, for the
// signal handlers' waits.
#pragma once

// Whether a process of porttime's process group is alive, other than
// porttime and the processes it runs under (a subshell that waits for it);
// with runningOnly, one that is not stopped either. False where /proc cannot
// be read: the layer then never waits for a program it cannot see.
bool AnotherProgramInJob(bool runningOnly);
