// Normal-mode reads: one pread of /dev/port at the port's offset each. The
// read itself is inline in port_access.h; here the opening and the errors.
#include <fcntl.h>
#include <unistd.h>
#if defined(__i386__)
#include <sys/auxv.h>
#endif

#include <cerrno>
#include <string>

#include "port_access.h"

int portDevice = -1;
int inlineReadDevice = -1;

namespace {

std::string devicePath = "/dev/port";
bool inlineAtDevice = true;

void SetInlineReadDevice() { inlineReadDevice = inlineAtDevice ? portDevice : -1; }

}  // namespace

#if defined(__i386__)
// The kernel entry of a kernel without a vDSO: the contract of
// __kernel_vsyscall (number and arguments in registers, the result in eax,
// every other register kept), through the software interrupt.
asm(".pushsection .text\n"
    ".globl Int80KernelEntry\n"
    ".hidden Int80KernelEntry\n"
    ".type Int80KernelEntry, @function\n"
    "Int80KernelEntry:\n"
    "  int $0x80\n"
    "  ret\n"
    ".size Int80KernelEntry, .-Int80KernelEntry\n"
    ".popsection\n");

void* kernelEntry = reinterpret_cast<void*>(&Int80KernelEntry);
#endif

void AimInlineRead(bool atDevice) {
  inlineAtDevice = atDevice;
  SetInlineReadDevice();
}

void UsePortDevice(const char* path) {
  if (portDevice >= 0) close(portDevice);
  portDevice = -1;
  SetInlineReadDevice();
  devicePath = path;
}

const char* PortDevicePath() { return devicePath.c_str(); }

bool OpenDeviceOnFirstReadOrRecordError(uint16_t port, uint8_t* value, long got) {
  // Not open yet (the read got EBADF): open it now and read again. A failed
  // open is tried again on the next read, so a device that appears later is
  // found.
  if (portDevice < 0) {
#if defined(__i386__)
    if (unsigned long vdso = getauxval(AT_SYSINFO)) kernelEntry = reinterpret_cast<void*>(vdso);
#endif
    portDevice = open(devicePath.c_str(), O_RDONLY | O_CLOEXEC);
    SetInlineReadDevice();
    if (portDevice < 0) {
      RecordRefusal(PortCall::kOpenDevice, port, port, errno);
      return false;
    }
    got = PreadPortDevice(portDevice, value, port);
    if (got == 1) return true;
  }
  if (got < 0) {
    RecordRefusal(PortCall::kReadDevice, port, port, static_cast<int>(-got));
  } else {
    RecordPortError(PortCall::kReadDevice, port, port, "short read (0 of 1 byte)",
                    kNotThePortDevice);
  }
  return false;
}
