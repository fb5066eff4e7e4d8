// SPDX-License-Identifier: MIT
#include "picture_field.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace {

// The longest conversion: 309 integer digits, a point, 16 decimals, a sign.
constexpr size_t kNumberCapacity = 400;
// The exponent part of exponential form: "e", its sign and its digits.
constexpr size_t kExponentCapacity = 31;

struct NumberText {
  char bytes[kNumberCapacity];
  size_t length = 0;
  // From the "e" of exponential form on; empty in fixed form.
  char exponent[kExponentCapacity + 1];
  size_t exponentLength = 0;
};

int64_t FixedDecimals(const NumericField& field) {
  int64_t decimals = field.decimalPlaces > 0
                         ? field.integerPlaces + field.decimalPlaces - 1
                         : field.integerPlaces;
  return std::clamp<int64_t>(decimals, 1, 16);
}

// Fixed form: the value at N decimals, then without its trailing zeros and
// a point left last. Exponential form: the "%e" text (six decimals), its
// exponent part set aside.
void ConvertNumber(const NumericField& field, double value, NumberText* number) {
  char* first = number->bytes;
  char* last = number->bytes + kNumberCapacity;
  std::to_chars_result result;
  if (field.caretCount > 0) {
    result = std::to_chars(first, last, value, std::chars_format::scientific, 6);
  } else {
    result = std::to_chars(first, last, value, std::chars_format::fixed,
                           static_cast<int>(FixedDecimals(field)));
  }
  number->length = result.ec == std::errc() ? static_cast<size_t>(result.ptr - first) : 0;
  number->exponentLength = 0;

  if (field.caretCount > 0) {
    const char* e = static_cast<const char*>(std::memchr(first, 'e', number->length));
    if (e != nullptr) {
      size_t at = static_cast<size_t>(e - first);
      number->exponentLength = std::min(number->length - at, kExponentCapacity);
      std::memcpy(number->exponent, e, number->exponentLength);
      number->length = at;
    }
  } else if (std::memchr(first, '.', number->length) != nullptr) {
    while (number->length > 0 && first[number->length - 1] == '0') --number->length;
    if (number->length > 0 && first[number->length - 1] == '.') --number->length;
  }
}

// The exponent rewritten for C carets: C of 1 or 2 keeps that many of its
// first characters ("e", "e+"); more keep "e" and the sign and write the
// value with C - 2 digits, zeros in front. A value that needs more digits
// keeps them all, as an integer part widens its field.
void AppendExponent(const NumberText& number, int64_t carets, FieldText* text) {
  if (number.exponentLength == 0) return;
  if (carets <= 2) {
    AppendToField(text, number.exponent,
                  std::min(number.exponentLength, static_cast<size_t>(carets)));
    return;
  }
  char part[kExponentCapacity];
  size_t length = 0;
  size_t digitsAt = 1;
  part[length++] = 'e';
  if (number.exponentLength > 1 && (number.exponent[1] == '+' || number.exponent[1] == '-')) {
    part[length++] = number.exponent[1];
    digitsAt = 2;
  }
  // Significant digits of the value, without the zeros "%e" puts in front.
  const char* digits = number.exponent + digitsAt;
  size_t digitCount = number.exponentLength - digitsAt;
  while (digitCount > 1 && digits[0] == '0') {
    ++digits;
    --digitCount;
  }
  int64_t wanted = carets - 2;
  for (int64_t zeros = wanted - static_cast<int64_t>(digitCount);
       zeros > 0 && length < kExponentCapacity; --zeros) {
    part[length++] = '0';
  }
  size_t fits = std::min(digitCount, kExponentCapacity - length);
  std::memcpy(part + length, digits, fits);
  length += fits;
  AppendToField(text, part, length);
}

}  // namespace

void ClearFieldText(FieldText* text) {
  text->length = 0;
  text->bytes[0] = '\0';
}

void AppendToField(FieldText* text, const char* bytes, size_t count) {
  size_t fits = std::min(count, kFieldCapacity - text->length);
  std::memcpy(text->bytes + text->length, bytes, fits);
  text->length += fits;
  text->bytes[text->length] = '\0';
}

void AppendRepeatedToField(FieldText* text, char c, int64_t count) {
  if (count <= 0) return;
  size_t fits = std::min(static_cast<size_t>(std::min<int64_t>(count, kFieldCapacity)),
                         kFieldCapacity - text->length);
  std::memset(text->bytes + text->length, c, fits);
  text->length += fits;
  text->bytes[text->length] = '\0';
}

void RenderNumericField(const NumericField& field, double value, FieldText* text) {
  NumberText number;
  ConvertNumber(field, value, &number);

  const char* digits = number.bytes;
  size_t length = number.length;
  bool negative = length > 0 && digits[0] == '-';
  if (negative) {
    ++digits;
    --length;
  }
  const char* point = static_cast<const char*>(std::memchr(digits, '.', length));
  size_t integerLength = point != nullptr ? static_cast<size_t>(point - digits) : length;
  const char* fraction = point != nullptr ? point + 1 : digits + length;
  size_t fractionLength = static_cast<size_t>(digits + length - fraction);

  bool leadingSign = negative && !field.trailingSign;
  size_t commas = field.grouping && integerLength > 1 ? (integerLength - 1) / 3 : 0;
  // L: the characters before the point that take integer places; the "$"
  // takes none.
  int64_t placesTaken = static_cast<int64_t>(integerLength + commas) + (leadingSign ? 1 : 0);

  ClearFieldText(text);
  if (field.integerPlaces > placesTaken) {
    AppendRepeatedToField(text, field.fill, field.integerPlaces - placesTaken);
  }
  if (leadingSign) AppendToField(text, "-", 1);
  if (field.currency) AppendToField(text, "$", 1);
  for (size_t i = 0; i < integerLength; ++i) {
    if (i > 0 && commas > 0 && (integerLength - i) % 3 == 0) AppendToField(text, ",", 1);
    AppendToField(text, digits + i, 1);
  }
  // Decimal places of 0 or none drop the point and all after it; otherwise
  // the decimals are cut to the places, or filled with zeros up to them.
  if (field.decimalPlaces > 0) {
    AppendToField(text, ".", 1);
    size_t kept = static_cast<size_t>(
        std::min<int64_t>(field.decimalPlaces, static_cast<int64_t>(fractionLength)));
    AppendToField(text, fraction, kept);
    AppendRepeatedToField(text, '0', field.decimalPlaces - static_cast<int64_t>(kept));
  }
  if (field.caretCount > 0) AppendExponent(number, field.caretCount, text);
  if (negative && field.trailingSign) AppendToField(text, "-", 1);
  if (field.trailingComma) AppendToField(text, ",", 1);
}
