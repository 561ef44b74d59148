// The manifest that make_fixtures.py writes: every fixture file and its header units as
// astropy read them.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace conformance {

struct Unit {
    std::string type;  // PRIMARY, GROUPS, IMAGE, BINTABLE, TABLE
    int32_t bitpix = 0;
    std::vector<int64_t> axes;  // NAXIS1, NAXIS2, ...; empty for NAXIS = 0
    char extend = '-';          // the primary's EXTEND: 'T', 'F', or '-' when absent
    int64_t header = 0;         // where the header begins
    int64_t cardsEnd = 0;       // just behind the END card
    int64_t data = 0;           // where the data begin
    int64_t bytes = 0;          // the data's length by the FITS standard
    bool hasCrc = false;        // image units: CRC-32 of the stored samples in the file
    uint32_t crc = 0;
};

struct FixtureFile {
    std::string name;
    int64_t size = 0;
    std::string kind;     // for people
    std::string astropy;  // what astropy makes of the file as it stands
    std::vector<Unit> units;
};

// Reads path; on a malformed or missing manifest, error says why and the list is empty.
std::vector<FixtureFile> readManifest(const std::string& path, std::string* error);

uint32_t crc32(const std::string& bytes);

}  // namespace conformance
