// SPDX-License-Identifier: MIT
// Who else is in porttime's job: the processes of its process group, which
// share the terminal's foreground with it. Async-signal-safe, for the
// signal handlers.
#pragma once

// Whether no other live process is in porttime's process group, but the
// processes porttime runs under (a wrapper such as sh -c, time or strace
// that waits for it). Processes that have ended or are ending do not count.
// True where /proc cannot be read: the layer then acts as on its own.
bool AloneInProcessGroup();
