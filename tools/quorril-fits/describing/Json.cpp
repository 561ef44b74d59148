/*
 * Builds JSON string literals, escaping quotes, backslashes and control bytes; other bytes pass
 * through, so UTF-8 stays UTF-8.
 */
#include "describing/Json.h"

#include <stdio.h>

std::string jsonString(const std::string& text) {
    std::string out = "\"";
    // Unsigned, or bytes from 0x80 up could be negative and pass for control characters.
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += (char)c;
        } else if (c < 0x20) {
            char escaped[8];
            snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += (char)c;
        }
    }
    return out + "\"";
}
