// SPDX-License-Identifier: MIT
#include <windows.h>

#include <float.h>

#include "platform.h"

void PauseMilliseconds(int milliseconds) { Sleep(static_cast<DWORD>(milliseconds)); }

void SetFloatingPointMode() {
  // Round to nearest (ties to even) and the x87 unit's 64-bit significand;
  // the exception masks stay as the process start left them, all masked.
  _controlfp(_RC_NEAR | _PC_64, _MCW_RC | _MCW_PC);
}
