#pragma once
// Unicode normalization of client text at the call-in boundary. Every name the server files
// from a client passes here first, so names are stored in NFC (a composed letter is one code
// point) and the M report routines, which count code points, count letters.
//
// Contract: NormalizeNfc puts *text in NFC and returns true; ASCII text is left as it is
// without copying. Text that is not valid UTF-8 is left unchanged and refused: false, with
// the reason in *err.

#include <string>

bool NormalizeNfc(std::string* text, std::string* err);
