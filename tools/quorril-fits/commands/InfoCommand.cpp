// info: the pages of FITS files, or their units, as a table or as JSON.
#include <stdarg.h>
#include <stdio.h>

#include <string>

#include "HostError.h"
#include "commands/Commands.h"
#include "describing/ErrorReport.h"
#include "describing/Json.h"
#include "describing/Refusals.h"
#include "describing/UnitListing.h"
#include "describing/Units.h"
#include "describing/UnitsProcess.h"
#include "describing/CountedInflate.h"
#include "filter/PageInfo.h"

namespace {

// Prints one listing per input path, either the pages the filter sees or the units CFITSIO sees,
// as a text table or as JSON. runInfo picks listPages or listUnitsOf for each path and gets the
// finished text back as a string. It writes that text to standard output only once it is complete,
// so a refusal thrown midway leaves no half listing there. Refusals travel as HostError with
// EXIT_REFUSED and cost only the file they concern.
std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* pattern, ...) {
    char line[256];
    va_list values;
    va_start(values, pattern);
    // Output beyond 255 characters is cut off here, so text of unbounded length, such as paths and
    // notes, is joined outside this function.
    vsnprintf(line, sizeof line, pattern, values);
    va_end(values);
    return line;
}

// Reads pages[0] for the file's page count, so pages must not be empty.
std::string pagesJson(const std::string& path, const std::vector<PageInfo>& pages,
                      const std::string& note) {
    // Ends in a comma and a space because a member always follows: the warning if there is one,
    // else the pages.
    std::string json = "{" + jsonFileMembers(path) +
                       format(", \"pageCount\": %d, ", (int)pages[0].pageCount);
    if (!note.empty()) json += "\"warning\": " + jsonString(note) + ", ";
    json += "\"pages\": [";
    for (size_t i = 0; i < pages.size(); ++i) {
        const PageInfo& p = pages[i];
        json += format("%s{\"page\": %d, \"width\": %d, \"height\": %d, \"bitsPerPixel\": %d, "
                       "\"imageSize\": %u}",
                       i ? ", " : "", (int)p.page, (int)p.width, (int)p.height,
                       (int)p.bitsPerPixel, (unsigned)p.imageSize);
    }
    return json + "]}\n";
}

std::string pagesTable(const std::string& path, const std::vector<PageInfo>& pages) {
    int32_t count = pages[0].pageCount;
    // The count comes from the file, not from the rows listed. Page 3 alone of a 5-page file gives
    // ": page 3 of 5", all five give ": 5 pages", and a file with a single page gives ": 1 page"
    // even when that page was asked for.
    std::string table = path + (pages.size() == 1 && count > 1
                                    ? format(": page %d of %d\n", (int)pages[0].page, (int)count)
                                    : format(": %d %s\n", (int)count, count == 1 ? "page" : "pages"));
    table += "page   width  height  bits  image size\n";
    for (const PageInfo& p : pages) {
        table += format("%4d  %6d  %6d  %4d  %u bytes\n", (int)p.page, (int)p.width,
                        (int)p.height, (int)p.bitsPerPixel, (unsigned)p.imageSize);
    }
    return table;
}

// A page number of 0 in the arguments means that none was asked for, and selects the whole file.
std::string listPages(const std::string& path, const Arguments& arguments) {
    // One page is one fltInfo call; every page is one call per page.
    std::vector<PageInfo> pages =
        arguments.page ? std::vector<PageInfo>{describePage(path, arguments.page)}
                       : describeFile(path);
    // Said on standard error too, so that a reader of the table sees it.
    std::string note = unlistedPagesNote(path);
    if (!note.empty()) fprintf(stderr, "quorril-fits: %s.\n", note.c_str());
    return arguments.json ? pagesJson(path, pages, note) : pagesTable(path, pages);
}

// The units as CFITSIO reads them, whatever the filter makes of the file. A file that
// CFITSIO cannot read to its end is refused, after the units it could read.
std::string listUnitsOf(const std::string& path, bool json) {
    requireReadableFile(path);
    UnitList list = listUnits(path, false);
    if (!list.listed) throw HostError(EXIT_REFUSED, path + ": " + list.problem);
    if (!list.lost.empty()) {
        throw HostError(EXIT_REFUSED, path + ": its units could not be listed: CFITSIO " + list.lost);
    }
    std::string unpackIt = "unpack it with gunzip (Debian's gzip) to list its units";
    if (list.overLimit) {
        throw HostError(EXIT_REFUSED, path + " is a gzip-compressed file that unpacks to more than " +
                                          std::to_string(LARGEST_UNPACKED) + " bytes (256 MiB), "
                                          "more than the host unpacks: " + unpackIt);
    }
    if (!list.unpackProblem.empty()) {
        throw HostError(EXIT_REFUSED, path + " is a gzip-compressed file that cannot be unpacked (" +
                                          list.unpackProblem + ")");
    }
    // Must come before the next check, which reads the same problem text: here it tells why
    // nothing opened, there why reading stopped after the file had opened.
    if (!list.opened) {
        throw HostError(EXIT_REFUSED, path + ": CFITSIO reads no FITS file in it (" +
                                          list.problem + ")");
    }
    if (!list.problem.empty()) {
        // Units count from 0, so the number of units read is also the number of the one that
        // failed: with units 0 and 1 read, the message names unit 2.
        HostError stopped(EXIT_REFUSED, path + ": CFITSIO cannot read unit " +
                                            std::to_string(list.units.size()) + " (" +
                                            list.problem + ")");
        // The throw gives up the return value, so the units already read go along in the
        // exception, as JSON and, for text output, also as one detail line each.
        stopped.unitsJson = unitsJson(list.units);
        if (!json) {
            for (const Unit& unit : list.units) stopped.details.push_back(unitLine(unit));
        }
        throw stopped;
    }
    if (json) return "{" + jsonFileMembers(path) + ", \"units\": " + unitsJson(list.units) + "}\n";
    std::string text = path + ": " + std::to_string(list.units.size()) +
                       (list.units.size() == 1 ? " unit" : " units") + ", as CFITSIO numbers them\n";
    for (const Unit& unit : list.units) text += "  " + unitLine(unit) + "\n";
    return text;
}

}  // namespace

// EXIT_REFUSED sticks once set: a later file that lists well does not bring back EXIT_DONE.
int runInfo(const Arguments& arguments) {
    int exitCode = EXIT_DONE;
    bool listed = false;  // a listing is on standard output already
    for (const std::string& path : arguments.inputs) {
        try {
            std::string unitName;
            // namesAUnit fills unitName with the text that becomes the refusal's message.
            if (namesAUnit(path, &unitName)) throw HostError(EXIT_REFUSED, unitName);
            std::string listing = arguments.units ? listUnitsOf(path, arguments.json)
                                                  : listPages(path, arguments);
            // Each file under its own name, a blank line between two.
            if (listed && !arguments.json) fputs("\n", stdout);
            fputs(listing.c_str(), stdout);
            // Set only after a successful listing, so a refused first file puts no blank line
            // ahead of the next one.
            listed = true;
        } catch (const HostError& refusal) {
            // Any other exit code ends the whole run, and the remaining inputs are not looked at.
            if (refusal.exitCode != EXIT_REFUSED) throw;
            if (arguments.json) printf("%s\n", errorJson(path, refusal).c_str());
            // What was listed before stays ahead of the message.
            fflush(stdout);
            printError(refusal);
            exitCode = EXIT_REFUSED;
        }
    }
    return exitCode;
}
