// The two cards that make a saved 16-bit file mean the picture's own values to every FITS
// reader: BZERO = 32768 and BSCALE = 1, the FITS standard's convention for unsigned 16-bit
// data. The filter's header carries neither and the filter reads neither, so its own
// loads of the file are unchanged.
#pragma once

#include <string>

// Adds the cards to the header that fltSave wrote into the open file fd, between NAXIS2 and
// END, in the room left in the header's first block. Returns why it could not, in the
// system's words (or that the header is not the one fltSave writes); empty when done.
std::string addUnsignedCards(int fd);
