// JSON text for the host's --json output: always valid UTF-8, whatever bytes a name holds.
#pragma once

#include <string>

// A JSON string literal of text, quotes included. Bytes that are no UTF-8 become U+FFFD
// (the replacement character), one for each broken sequence as far as it goes, as Unicode
// advises; control characters are escaped.
std::string jsonString(const std::string& text);

// Whether text is valid UTF-8 (no overlong form, no surrogate, nothing past U+10FFFF).
bool validUtf8(const std::string& text);

// The "file" member of a listing, and, when the name is no UTF-8, "fileBytes": the name's
// bytes as a list of numbers, so that a reader can open the file by them.
std::string jsonFileMembers(const std::string& path);
