// The error beep the posting driver sounds before its failure lines.
#pragma once

#include "platform/file.h"

namespace korvald::driver {

// The DOS existence test: the file can be opened for reading and writing.
using platform::FileExists;

// The two-tone error beep; the caller waits its 600 ms.
void ErrorBeep();

}  // namespace korvald::driver
