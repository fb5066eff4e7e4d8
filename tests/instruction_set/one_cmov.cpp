// SPDX-License-Identifier: MIT
// One CMOV, which the scan must find: the smallest proof that it reads the
// code it is given.
extern "C" int pick_if_nonzero(int chosen, int other, int flag) {
  asm("test %2, %2\n\tcmovne %1, %0" : "+r"(chosen) : "r"(other), "r"(flag) : "cc");
  return chosen;
}
