// Typed and pasted text in the locale's own encoding: a Latin-1 terminal
// sends ä as the one byte E4, a UTF-8 one as C3 A4.
#pragma once

namespace korvald::terminal {

// Sets the key decoder's text decoder for the locale (LC_CTYPE), read
// afresh: UTF-8 as built in, any other set through iconv.
void UseLocaleInput();

}  // namespace korvald::terminal
