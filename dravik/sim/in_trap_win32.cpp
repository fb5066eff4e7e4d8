// SPDX-License-Identifier: MIT
// Emulates IN on 32-bit Windows: an IN without port rights raises
// EXCEPTION_PRIV_INSTRUCTION; a vectored handler decodes it, gives AL the
// simulated value and resumes after it. The registers are those of the
// 32-bit x86 CONTEXT, the only Windows target of this library.
#include <windows.h>

#include <cstdint>

#include "sim.h"

namespace {

LONG CALLBACK OnException(EXCEPTION_POINTERS* exception) {
  if (exception->ExceptionRecord->ExceptionCode != EXCEPTION_PRIV_INSTRUCTION) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  CONTEXT* registers = exception->ContextRecord;
  auto* code = reinterpret_cast<const uint8_t*>(registers->Eip);
  uint16_t port = 0;
  int length = 0;
  if (!DecodeIn(code, static_cast<uint16_t>(registers->Edx), &port, &length)) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  uint8_t value = 0;
  // An ungranted port: the log says so, and the exception goes on to the
  // platform, which ends the process its default way.
  if (!EmulateIn(port, &value)) return EXCEPTION_CONTINUE_SEARCH;
  registers->Eax = (registers->Eax & ~static_cast<DWORD>(0xFF)) | value;
  registers->Eip += length;
  return EXCEPTION_CONTINUE_EXECUTION;
}

}  // namespace

void InstallInTrap() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  // First in the chain, ahead of any handler the program might have.
  AddVectoredExceptionHandler(1, OnException);
}
