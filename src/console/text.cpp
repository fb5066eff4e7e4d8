// SPDX-License-Identifier: MIT
#include "text.h"

ConsoleText MakeBlankText(int32_t count) {
  // Without this, a count of -1 would turn into a huge size_t and the constructor would throw.
  if (count <= 0) return ConsoleText();
  return ConsoleText(static_cast<size_t>(count), ' ');
}

ConsoleText JoinText(const ConsoleText& a, const ConsoleText& b) {
  ConsoleText joined;
  // Room for both, so neither append reallocates.
  joined.reserve(a.size() + b.size());
  joined.append(a);
  joined.append(b);
  return joined;
}
