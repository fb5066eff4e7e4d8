// SPDX-License-Identifier: MIT
// The rule by which the POSIX terminal layer changes the controlling
// terminal's mode: a pure function from facts the layer has gathered to
// what to do. No terminal here: terminal_mode_posix.cpp gathers the facts
// and carries out the decision, and the unit tests try every case.
//
// The rule: porttime changes the terminal's mode, and takes keys from it,
// only while it is alone in its job (its process group, which shares the
// terminal's foreground) and that job has the foreground. A program of the
// same job (a pager reading porttime's output, a program feeding its input)
// may save the terminal's mode and restore it later; it could then restore
// porttime's mode after porttime has ended, or read the keys porttime waits
// for. Alone, porttime sets its own mode, made from the saved mode (the
// mode as found, read again whenever porttime sets its own after holding
// none), and restores the saved mode however it ends, stops or leaves the
// foreground.
#pragma once

// What the program wants of the terminal.
enum class WantedMode {
  kFound,    // the saved mode: an entry is typed, or porttime ends or stops
  kQuiet,    // no echo: during the timed runs and between the entries
  kKeyWait,  // no echo and non-canonical, byte by byte: the key wait
};

enum class ModeAction {
  kLeave,    // change nothing
  kSetOwn,   // save the mode if none is saved, and set porttime's own for the want
  kRestore,  // set the saved mode again
  kNoKeys,   // the key wait takes no key: restore the saved mode if porttime
             // holds its own, close the output so that a reader of it comes
             // to its end, and end the wait at once
};

struct ModeFacts {
  WantedMode held;  // porttime's own mode in place, for that want; kFound: none
  bool foreground;  // porttime's process group has the terminal's foreground
  bool alone;       // no other live process is in porttime's process group,
                    // porttime's own ancestors left out (asked only for a
                    // changed mode: false otherwise)
};

ModeAction DecideMode(WantedMode wanted, const ModeFacts& facts);
