// Placeholder until the full conversion lands.
#include "numeric.h"

#include <cmath>
#include <cstdlib>

double ParseNumericText(const ConsoleText& text) { return std::atof(text.c_str()); }

int32_t RoundToInt32(double value) {
  double r = std::nearbyint(value);
  if (!(r >= -2147483648.0 && r <= 2147483647.0)) return INT32_MIN;
  return static_cast<int32_t>(r);
}
