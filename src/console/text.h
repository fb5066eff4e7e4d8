// SPDX-License-Identifier: MIT
// Console text: a run of 8-bit bytes with a stored length. A zero byte inside
// a text is an ordinary byte: it is copied when texts are joined and written
// when the text is printed. std::string keeps exactly that, and its data()
// is followed by a zero byte, which the error buffer of the timed runs needs.
#pragma once

#include <cstdint>
#include <string>

using ConsoleText = std::string;

// A text of count blanks (0x20); the empty text when count is 0 or less.
ConsoleText MakeBlankText(int32_t count);

// a followed by b, every byte of both, zero bytes included.
ConsoleText JoinText(const ConsoleText& a, const ConsoleText& b);
