// SPDX-License-Identifier: MIT
#include "blocking_io_posix.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace {

// True when the call should be made again: it was interrupted, or the
// descriptor was not ready and now is (or reports a condition, such as a
// hang-up, that the repeated call then meets).
bool ShouldRepeat(int descriptor, short events) {
  if (errno == EINTR) return true;
  if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
  pollfd wanted{descriptor, events, 0};
  while (poll(&wanted, 1, -1) < 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

}  // namespace

ssize_t ReadWaiting(int descriptor, void* buffer, size_t size) {
  for (;;) {
    ssize_t got = read(descriptor, buffer, size);
    if (got >= 0 || !ShouldRepeat(descriptor, POLLIN)) return got;
  }
}

ssize_t WriteWaiting(int descriptor, const void* bytes, size_t count) {
  for (;;) {
    ssize_t taken = write(descriptor, bytes, count);
    if (taken >= 0 || !ShouldRepeat(descriptor, POLLOUT)) return taken;
  }
}
