// info: the pages of a FITS file, as a table or as JSON.
#include <stdio.h>

#include <string>

#include "Commands.h"
#include "PageInfo.h"

namespace {

// Bytes from 0x80 up are copied as they are, so UTF-8 passes through unchanged. c is unsigned
// because a signed char would make those bytes negative and send them into the branch for control
// characters.
std::string jsonString(const std::string& text) {
    std::string out = "\"";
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

void printJson(const std::string& path, const std::vector<PageInfo>& pages) {
    printf("{\"file\": %s, \"pages\": [", jsonString(path).c_str());
    for (size_t i = 0; i < pages.size(); ++i) {
        const PageInfo& p = pages[i];
        // The separator comes before each page but the first, so there is no trailing comma, and
        // zero pages give [].
        printf("%s{\"page\": %d, \"width\": %d, \"height\": %d, \"bitsPerPixel\": %d, "
               "\"imageSize\": %u}",
               i ? ", " : "", (int)p.page, (int)p.width, (int)p.height, (int)p.bitsPerPixel,
               (unsigned)p.imageSize);
    }
    printf("]}\n");
}

void printTable(const std::string& path, const std::vector<PageInfo>& pages) {
    printf("%s: %zu %s\n", path.c_str(), pages.size(), pages.size() == 1 ? "page" : "pages");
    printf("page   width  height  bits  image size\n");
    for (const PageInfo& p : pages) {
        printf("%4d  %6d  %6d  %4d  %u bytes\n", (int)p.page, (int)p.width, (int)p.height,
               (int)p.bitsPerPixel, (unsigned)p.imageSize);
    }
}

}  // namespace

void runInfo(const Arguments& arguments) {
    // The whole list is there before anything is printed, so a failure here leaves no half-written
    // JSON on standard output.
    std::vector<PageInfo> pages = describeFile(arguments.input);
    if (arguments.json) printJson(arguments.input, pages);
    else printTable(arguments.input, pages);
}
