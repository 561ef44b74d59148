// info: the pages of a FITS file, as a table or as JSON.
#include <stdio.h>

#include <string>

#include "HostError.h"
#include "commands/Commands.h"
#include "filter/PageInfo.h"

namespace {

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

void printJson(const std::string& path, const std::vector<PageInfo>& pages,
               const std::string& note) {
    printf("{\"file\": %s, \"pageCount\": %d, ", jsonString(path).c_str(), (int)pages[0].pageCount);
    if (!note.empty()) printf("\"warning\": %s, ", jsonString(note).c_str());
    printf("\"pages\": [");
    for (size_t i = 0; i < pages.size(); ++i) {
        const PageInfo& p = pages[i];
        printf("%s{\"page\": %d, \"width\": %d, \"height\": %d, \"bitsPerPixel\": %d, "
               "\"imageSize\": %u}",
               i ? ", " : "", (int)p.page, (int)p.width, (int)p.height, (int)p.bitsPerPixel,
               (unsigned)p.imageSize);
    }
    printf("]}\n");
}

// A refusal for programs that read the JSON: the filter's result code (null when the host
// refused the file before the filter saw it), and the sentence and the commands printed on
// standard error.
void printJsonRefusal(const std::string& path, const HostError& refusal) {
    std::string code = refusal.filterCode ? std::to_string(refusal.filterCode) : "null";
    std::string commands;
    for (const std::string& c : refusal.commands) {
        commands += (commands.empty() ? "" : ", ") + jsonString(c);
    }
    printf("{\"file\": %s, \"error\": {\"code\": %s, \"message\": %s, \"commands\": [%s]}}\n",
           jsonString(path).c_str(), code.c_str(), jsonString(refusal.what()).c_str(),
           commands.c_str());
}

void printTable(const std::string& path, const std::vector<PageInfo>& pages) {
    int32_t count = pages[0].pageCount;
    if (pages.size() == 1 && count > 1) {
        printf("%s: page %d of %d\n", path.c_str(), (int)pages[0].page, (int)count);
    } else {
        printf("%s: %d %s\n", path.c_str(), (int)count, count == 1 ? "page" : "pages");
    }
    printf("page   width  height  bits  image size\n");
    for (const PageInfo& p : pages) {
        printf("%4d  %6d  %6d  %4d  %u bytes\n", (int)p.page, (int)p.width, (int)p.height,
               (int)p.bitsPerPixel, (unsigned)p.imageSize);
    }
}

}  // namespace

void runInfo(const Arguments& arguments) {
    std::vector<PageInfo> pages;
    try {
        // One page is one fltInfo call; every page is one call per page.
        pages = arguments.page ? std::vector<PageInfo>{describePage(arguments.input, arguments.page)}
                               : describeFile(arguments.input);
    } catch (const HostError& refusal) {
        if (arguments.json && refusal.exitCode == EXIT_REFUSED) {
            printJsonRefusal(arguments.input, refusal);
        }
        throw;
    }
    // Said on standard error too, so that a reader of the table sees it.
    std::string note = unlistedPagesNote(arguments.input);
    if (!note.empty()) fprintf(stderr, "quorril-fits: %s.\n", note.c_str());
    if (arguments.json) printJson(arguments.input, pages, note);
    else printTable(arguments.input, pages);
}
