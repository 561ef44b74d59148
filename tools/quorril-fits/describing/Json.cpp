#include "describing/Json.h"

#include <stdio.h>

namespace {

// How many bytes at text[at] begin a UTF-8 sequence as far as they go, and whether they
// make a whole one. The second byte's range excludes overlong forms, surrogates and code
// points past U+10FFFF.
size_t sequenceAt(const std::string& text, size_t at, bool* whole) {
    unsigned char c = (unsigned char)text[at];
    *whole = c < 0x80;
    if (c < 0x80) return 1;
    size_t length = c >= 0xc2 && c <= 0xdf ? 2 : c >= 0xe0 && c <= 0xef ? 3 : c >= 0xf0 && c <= 0xf4 ? 4 : 0;
    if (length == 0) return 1;
    size_t k = 1;
    for (; k < length && at + k < text.size(); ++k) {
        unsigned char b = (unsigned char)text[at + k];
        unsigned char low = 0x80, high = 0xbf;
        if (k == 1) {
            low = c == 0xe0 ? 0xa0 : c == 0xf0 ? 0x90 : 0x80;
            high = c == 0xed ? 0x9f : c == 0xf4 ? 0x8f : 0xbf;
        }
        if (b < low || b > high) break;
    }
    *whole = k == length;
    return k;
}

}  // namespace

bool validUtf8(const std::string& text) {
    for (size_t at = 0; at < text.size();) {
        bool whole = false;
        at += sequenceAt(text, at, &whole);
        if (!whole) return false;
    }
    return true;
}

std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (size_t at = 0; at < text.size();) {
        unsigned char c = (unsigned char)text[at];
        bool whole = false;
        size_t length = sequenceAt(text, at, &whole);
        if (!whole) {
            out += "\xef\xbf\xbd";  // U+FFFD for the broken sequence, as far as it went
            at += length;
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
