#include "describing/Json.h"

#include <stdio.h>

namespace {

// The length of the UTF-8 sequence at text[at], 0 when it is no valid sequence.
size_t sequenceAt(const std::string& text, size_t at) {
    unsigned char c = (unsigned char)text[at];
    if (c < 0x80) return 1;
    size_t length = c >= 0xc2 && c <= 0xdf ? 2 : c >= 0xe0 && c <= 0xef ? 3 : c >= 0xf0 && c <= 0xf4 ? 4 : 0;
    if (length == 0 || at + length > text.size()) return 0;
    for (size_t k = 1; k < length; ++k) {
        if (((unsigned char)text[at + k] & 0xc0) != 0x80) return 0;
    }
    unsigned char second = (unsigned char)text[at + 1];
    // Overlong forms, surrogates and code points past U+10FFFF.
    if ((c == 0xe0 && second < 0xa0) || (c == 0xed && second > 0x9f) ||
        (c == 0xf0 && second < 0x90) || (c == 0xf4 && second > 0x8f)) {
        return 0;
    }
    return length;
}

}  // namespace

bool validUtf8(const std::string& text) {
    for (size_t at = 0; at < text.size();) {
        size_t length = sequenceAt(text, at);
        if (length == 0) return false;
        at += length;
    }
    return true;
}

std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (size_t at = 0; at < text.size();) {
        unsigned char c = (unsigned char)text[at];
        size_t length = sequenceAt(text, at);
        if (length == 0) {
            out += "\xef\xbf\xbd";  // U+FFFD
            ++at;
            continue;
        }
        if (c == '"' || c == '\\') {
            out += '\\';
            out += (char)c;
        } else if (c < 0x20 || c == 0x7f) {
            char escaped[8];
            snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out.append(text, at, length);
        }
        at += length;
    }
    return out + "\"";
}

std::string jsonFileMembers(const std::string& path) {
    std::string members = "\"file\": " + jsonString(path);
    if (validUtf8(path)) return members;
    members += ", \"fileBytes\": [";
    for (size_t k = 0; k < path.size(); ++k) {
        members += (k ? ", " : "") + std::to_string((unsigned char)path[k]);
    }
    return members + "]";
}
