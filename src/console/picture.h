// SPDX-License-Identifier: MIT
// Picture formatting: values written into a line shaped by a template of
// literal text and fields of picture characters ("####.####").
#pragma once

#include <cstdint>
#include <string_view>

// Item flags.
constexpr uint32_t kPictureEndLine = 0x1;         // with kPictureLastItem only
constexpr uint32_t kPictureLastItem = 0x80000000; // releases the template

// Channel 0 is the console; other channels receive nothing.
constexpr int32_t kConsoleChannel = 0;

// Makes a private copy of the template the current one, scan at its start.
// The only call here that allocates.
void BeginPicture(std::string_view templateText);

// Writes the literal text at the scan position, up to the next picture
// character ("!", "#", "$", "&", "*", "+", ",", "." or the backslash) and
// at most 2048 characters; "_" takes the character after it as literal.
void PrintLiteralRun(int32_t channel);

// Formats value as the next numeric item of the current template: the
// literal text before the field, the field, the literal text after it.
// When nothing of the template remains, it starts over from its beginning.
// Flag bit 31 releases the template after the item; bit 0 together with it
// ends the line first.
void FormatWithPicture(int32_t channel, double value, uint32_t flags);

// Formats text as the next string item of the current template, through a
// "!" (first character), "&" (whole text) or "\  \" (as wide as the field,
// cut or filled with blanks) field; flags as for FormatWithPicture.
void FormatStringWithPicture(int32_t channel, std::string_view text, uint32_t flags);
