// SPDX-License-Identifier: MIT
// Our Linux port library without real ports: how its error texts are made
// and kept, and reads through a port device that is a plain file, a folder
// or missing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "dravik.h"
#include "error_text.h"
#include "port_device.h"

namespace {

// A fresh folder for device files, removed afterwards.
class LinuxPortDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/dravik-linux-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    SelectAccessMode(0);
  }
  void TearDown() override {
    UsePortDevice("/dev/port");
    std::string command = "rm -rf '" + folder_ + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  // A device file of size bytes where byte P holds P * 7 + 3 (mod 256).
  std::string MakeDevice(const char* name, size_t size) {
    std::string path = folder_ + "/" + name;
    FILE* file = std::fopen(path.c_str(), "wb");
    for (size_t offset = 0; offset < size; ++offset) std::fputc(int((offset * 7 + 3) & 0xFF), file);
    std::fclose(file);
    return path;
  }
  std::string folder_;
};

// The pending error as FetchErrorText hands it over, or "" for none.
std::string FetchedError() {
  char buffer[kErrorBufferLength];
  std::memset(buffer, ' ', sizeof buffer);
  if (FetchErrorText(buffer) == 0) return "";
  EXPECT_NE(std::memchr(buffer, '\0', sizeof buffer), nullptr);
  return buffer;
}

TEST(LinuxErrorText, NamesActionPortReasonAndCause) {
  struct Case {
    PortCall call;
    uint16_t first, last;
    const char* text;
  } cases[] = {
      {PortCall::kOpenPorts, 0x80, 0x80,
       "ioperm to open port &H80 (128) failed: Operation not permitted; the cause"},
      {PortCall::kOpenPorts, 0x378, 0x37A,
       "ioperm to open ports &H378..&H37A (888..890) failed: Operation not permitted; the cause"},
      {PortCall::kClosePorts, 0, 0,
       "ioperm to close port &H0 (0) failed: Operation not permitted; the cause"},
      {PortCall::kOpenDevice, 0xFFFF, 0xFFFF,
       "opening /dev/port to read port &HFFFF (65535) failed: Operation not permitted; the cause"},
      {PortCall::kReadDevice, 0xC8, 0xC8,
       "reading /dev/port at port &HC8 (200) failed: Operation not permitted; the cause"},
  };
  for (const Case& c : cases) {
    SelectAccessMode(0);
    RecordPortError(c.call, c.first, c.last, std::strerror(EPERM), "the cause");
    EXPECT_EQ(FetchedError(), c.text);
    EXPECT_EQ(FetchedError(), "") << "the fetch clears the error it reports";
  }
}

// However long the reason, the text is cut to 199 characters and its zero
// byte, and nothing past the caller's 200 bytes is written.
TEST(LinuxErrorText, LongReasonIsCutWithinTheBuffer) {
  const std::string reason(500, 'r');
  for (int viaFetch = 0; viaFetch < 2; ++viaFetch) {
    char buffer[kErrorBufferLength + 64];
    std::memset(buffer, 0x55, sizeof buffer);
    if (viaFetch) {
      SelectAccessMode(0);
      RecordPortError(PortCall::kReadDevice, 1, 1, reason.c_str(), "the cause");
      ASSERT_EQ(FetchErrorText(buffer), 1);
    } else {
      FormatErrorText(buffer, "reading /dev/port at", 1, 1, reason.c_str(), "the cause");
    }
    EXPECT_EQ(std::strlen(buffer), kErrorBufferLength - 1);
    EXPECT_EQ(std::string(buffer, 41), "reading /dev/port at port &H1 (1) failed:");
    for (size_t i = kErrorBufferLength; i < sizeof buffer; ++i) ASSERT_EQ(buffer[i], 0x55) << i;
  }
}

TEST(LinuxErrorText, FirstErrorIsKeptAndModeSelectionForgetsIt) {
  SelectAccessMode(0);
  RecordPortError(PortCall::kOpenPorts, 1, 1, "one", "first");
  RecordPortError(PortCall::kReadDevice, 2, 2, "two", "second");
  RecordRefusal(PortCall::kOpenDevice, 3, 3, ENOENT, PortDevicePath());
  EXPECT_EQ(FetchedError(), "ioperm to open port &H1 (1) failed: one; first");

  RecordPortError(PortCall::kOpenPorts, 3, 3, "three", "stale");
  SelectAccessMode(1);
  EXPECT_EQ(FetchedError(), "");
}

TEST(LinuxErrorText, ReversedRangeIsRefused) {
  SelectAccessMode(1);
  EXPECT_EQ(AllowPortRange(0x200, 0x100), 0);
  EXPECT_EQ(FetchedError(),
            "ioperm to open ports &H200..&H100 (512..256) failed: the range ends before it "
            "starts; give the lower port first");
}

TEST_F(LinuxPortDevice, ReadsTheByteAtThePortsOffset) {
  UsePortDevice(MakeDevice("port", 65536).c_str());
  for (int mode : {0, 1}) {
    // Fast mode on a port that was never opened reads through the device
    // too: executing IN there would fault.
    SelectAccessMode(mode);
    for (uint16_t port : {0, 0x80, 0x3F8, 0xFFFF}) {
      EXPECT_EQ(ReadPortValue(port), (port * 7 + 3) & 0xFF) << "mode " << mode << " port " << port;
    }
    EXPECT_EQ(FetchedError(), "");
  }
}

TEST_F(LinuxPortDevice, DeviceIsOpenedOnceAndKept) {
  std::string path = MakeDevice("port", 256);
  UsePortDevice(path.c_str());
  EXPECT_EQ(ReadPortValue(10), 73);
  ASSERT_EQ(unlink(path.c_str()), 0);
  EXPECT_EQ(ReadPortValue(11), 80);
  EXPECT_EQ(FetchedError(), "");
}

// A failed read records an error that names the port and the reason; the
// read yields 0xFF.
TEST_F(LinuxPortDevice, FailedReadRecordsAnError) {
  std::string missing = folder_ + "/missing";
  std::string empty = MakeDevice("empty", 0);
  struct Case {
    std::string path;
    const char* text;
  } cases[] = {
      {missing,
       "opening /dev/port to read port &H80 (128) failed: No such file or directory; "
       "no /dev/port here (a container without the device, or a kernel without it): "
       "add the device, or use a kernel with it"},
      {folder_,
       "reading /dev/port at port &H80 (128) failed: Is a directory; "
       "the device gave no byte: /dev/port must be the kernel's port device (char 1,4)"},
      {empty,
       "reading /dev/port at port &H80 (128) failed: short read (0 of 1 byte); "
       "the device gave no byte: /dev/port must be the kernel's port device (char 1,4)"},
  };
  for (const Case& c : cases) {
    UsePortDevice(c.path.c_str());
    SelectAccessMode(0);
    EXPECT_EQ(ReadPortValue(0x80), 0xFF) << c.path;
    EXPECT_EQ(FetchedError(), c.text);
    EXPECT_EQ(FetchedError(), "");
  }
}

// Once the device is open, the reads go to it at once; one that gets no
// byte there, after reads that got theirs, still yields 0xFF and records
// its error, and the next read is not held back by it.
TEST_F(LinuxPortDevice, LaterReadThatGetsNoByteRecordsAnError) {
  const std::string noByte =
      "the device gave no byte: /dev/port must be the kernel's port device (char 1,4)";
  UsePortDevice(MakeDevice("port", 256).c_str());
  EXPECT_EQ(ReadPortValue(10), 73);
  EXPECT_EQ(FetchedError(), "");

  EXPECT_EQ(ReadPortValue(0x100), 0xFF) << "a port past the device's end";
  EXPECT_EQ(FetchedError(),
            "reading /dev/port at port &H100 (256) failed: short read (0 of 1 byte); " + noByte);
  EXPECT_EQ(ReadPortValue(11), 80);

  // The open device's reads now fail: its descriptor holds a folder.
  int folder = open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  ASSERT_EQ(dup2(folder, portDevice), portDevice);
  close(folder);
  EXPECT_EQ(ReadPortValue(10), 0xFF);
  EXPECT_EQ(FetchedError(), "reading /dev/port at port &HA (10) failed: Is a directory; " + noByte);
}

TEST_F(LinuxPortDevice, DeviceThatAppearsLaterIsFound) {
  std::string path = folder_ + "/late";
  UsePortDevice(path.c_str());
  EXPECT_EQ(ReadPortValue(1), 0xFF);
  EXPECT_NE(FetchedError(), "");
  MakeDevice("late", 16);
  EXPECT_EQ(ReadPortValue(1), 10);
  EXPECT_EQ(FetchedError(), "");
}

#if defined(__i386__)
// On i386 the opening takes the vDSO's kernel entry; the int $0x80 stub,
// the entry of a kernel without a vDSO, reads the same bytes and hands
// back a refusal's errno the same way.
TEST_F(LinuxPortDevice, ReadsThroughEitherKernelEntry) {
  void* vdso = reinterpret_cast<void*>(getauxval(AT_SYSINFO));
  ASSERT_NE(vdso, nullptr) << "this kernel runs i386 programs with a vDSO";
  UsePortDevice(MakeDevice("port", 65536).c_str());
  EXPECT_EQ(ReadPortValue(0), 3);
  EXPECT_EQ(kernelEntry, vdso);
  for (void* entry : {vdso, reinterpret_cast<void*>(&Int80KernelEntry)}) {
    kernelEntry = entry;
    for (uint16_t port : {0x80, 0x3F8, 0xFFFF}) {
      EXPECT_EQ(ReadPortValue(port), (port * 7 + 3) & 0xFF) << "entry " << entry << " port " << port;
    }
    EXPECT_EQ(FetchedError(), "");
  }
  UsePortDevice(folder_.c_str());
  EXPECT_EQ(ReadPortValue(0x80), 0xFF);
  const std::string refused = FetchedError();
  EXPECT_NE(refused.find("Is a directory"), std::string::npos) << refused;
  kernelEntry = reinterpret_cast<void*>(&Int80KernelEntry);
  EXPECT_EQ(ReadPortValue(0x80), 0xFF);
  EXPECT_EQ(FetchedError(), refused);
}
#endif

}  // namespace
