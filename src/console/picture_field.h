// SPDX-License-Identifier: MIT
// The text of one picture field: the description gathered while the field's
// picture characters are scanned, and the rendering of a number through it
// into a fixed buffer.
#pragma once

#include <cstddef>
#include <cstdint>

struct NumericField {
  int64_t integerPlaces = 0;
  int64_t decimalPlaces = -1;  // -1: no "." seen; 0: a "." with no places after it
  char fill = ' ';             // or '*'
  bool currency = false;       // "$" in front of the digits
  bool grouping = false;       // "," between groups of three integer digits
  bool trailingSign = false;   // "-" after the number instead of in front
  bool trailingComma = false;  // "," after the number
  int64_t caretCount = 0;      // exponential form when above 0
};

// A field's text is cut at kFieldCapacity characters; it never grows past
// the buffer, and bytes[length] is a zero byte.
constexpr size_t kFieldCapacity = 2048;
struct FieldText {
  char bytes[kFieldCapacity + 1];
  size_t length;
};

void ClearFieldText(FieldText* text);
// Appends what fits of the bytes; the rest is cut.
void AppendToField(FieldText* text, const char* bytes, size_t count);
void AppendRepeatedToField(FieldText* text, char c, int64_t count);

// The value through the field. Fixed form rounds once, to N decimals (N is
// integer places + decimal places - 1 when there are decimal places, else
// the integer places; 1 to 16), and then cuts to the decimal places without
// rounding again; exponential form starts from the "%e" text. The integer
// part is right-aligned in the integer places; a longer one widens the
// field instead of being cut or marked.
void RenderNumericField(const NumericField& field, double value, FieldText* text);
