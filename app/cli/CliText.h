#pragma once
// Text that vexlo-cli prints for people: file names may hold any bytes, and a name holding
// ESC[31m or a carriage return must not drive the terminal.

#include <string>
#include <string_view>

// The text with every control character written out: \n, \r, \t, \e, \xHH for the other
// one-byte controls and DEL, \u0080 to \u009f for the C1 controls, \xHH for a byte that is
// not UTF-8. Any other character stays as it is.
std::string terminalSafe(std::string_view text);
