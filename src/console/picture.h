// Picture formatting: values written into a line shaped by a template of
// literal text and fields of picture characters ("####.####").
#pragma once

#include <cstdint>
#include <string_view>

// Item flags.
constexpr uint32_t kPictureEndLine = 0x1;         // with kPictureLastItem only
constexpr uint32_t kPictureLastItem = 0x80000000; // releases the template

// Channel 0 is the console.
constexpr int32_t kConsoleChannel = 0;

// Makes a private copy of the template the current one, scan at its start.
void BeginPicture(std::string_view templateText);

// Writes the literal text at the scan position, up to the next picture
// character.
void PrintLiteralRun(int32_t channel);

// Formats value as the next numeric item of the current template.
void FormatWithPicture(int32_t channel, double value, uint32_t flags);

// Formats text as the next string item ("!", "&", "\  \" fields).
void FormatStringWithPicture(int32_t channel, std::string_view text, uint32_t flags);
