/*
 * Turns the manifest's text into FixtureFile records and computes the checksum that ties stored
 * samples to it. Each line starts with a keyword: "file" opens a record, the next ones fill the
 * newest record, and "end" closes it. One line that cannot be read discards the whole list, so a
 * caller gets either a complete manifest or an empty list with the reason.
 */
#include "Manifest.h"

#include <fstream>
#include <sstream>

namespace conformance {

namespace {

// "300,200" gives {300, 200}, and "-" gives no axes. An item that is no number makes std::stoll
// throw, which readManifest catches.
std::vector<int64_t> parseAxes(const std::string& text) {
    std::vector<int64_t> axes;
    if (text == "-") return axes;
    std::istringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) axes.push_back(std::stoll(item));
    return axes;
}

// "hdu key value key value ...": every key of the manifest's hdu lines must be present.
bool parseUnit(std::istringstream& in, Unit* unit) {
    std::string key, value;
    int seen = 0;
    while (in >> key >> value) {
        if (key == "type")
            unit->type = value;
        else if (key == "bitpix")
            unit->bitpix = std::stoi(value);
        else if (key == "axes")
            unit->axes = parseAxes(value);
        else if (key == "extend")
            unit->extend = value[0];
        else if (key == "header")
            unit->header = std::stoll(value);
        else if (key == "cards")
            unit->cardsEnd = std::stoll(value);
        else if (key == "data")
            unit->data = std::stoll(value);
        else if (key == "bytes")
            unit->bytes = std::stoll(value);
        else if (key == "crc") {
            unit->hasCrc = true;
            unit->crc = (uint32_t)std::stoul(value, nullptr, 16);
            // The CRC is optional, so it skips the count of the eight required keys.
            continue;
        } else
            return false;
        ++seen;
    }
    return seen == 8;
}

// Takes the rest of the line with its inner spaces, which >> would cut at the first one.
std::string restOf(std::istringstream& in) {
    std::string rest;
    std::getline(in >> std::ws, rest);
    return rest;
}

}  // namespace

std::vector<FixtureFile> readManifest(const std::string& path, std::string* error) {
    std::vector<FixtureFile> files;
    std::ifstream in(path);
    if (!in) {
        *error = "cannot read " + path + " (ctest runs make_fixtures.py before this test)";
        return {};
    }
    std::string line;
    bool open = false;
    for (int number = 1; std::getline(in, line); ++number) {
        std::istringstream words(line);
        std::string what;
        if (!(words >> what) || what[0] == '#') continue;
        bool ok = true;
        try {
            if (what == "file") {
                // A new file may not begin before the previous one's end line.
                ok = !open;
                files.emplace_back();
                files.back().name = restOf(words);
                open = true;
            } else if (!open) {
                ok = false;
            } else if (what == "size") {
                words >> files.back().size;
            } else if (what == "kind") {
                files.back().kind = restOf(words);
            } else if (what == "astropy") {
                files.back().astropy = restOf(words);
            } else if (what == "hdu") {
                files.back().units.emplace_back();
                ok = parseUnit(words, &files.back().units.back());
            } else if (what == "end") {
                // At least one unit is required, as expectedFor reads units[0] unchecked.
                ok = !files.back().units.empty();
                open = false;
            } else {
                ok = false;
            }
        } catch (const std::exception&) {
            // std::stoi, std::stoll and std::stoul throw on malformed or out-of-range numbers;
            // that becomes an error naming the line.
            ok = false;
        }
        if (!ok) {
            *error = path + ":" + std::to_string(number) + ": cannot read \"" + line + "\"";
            return {};
        }
    }
    if (open) {
        *error = path + ": the last file has no end line";
        return {};
    }
    return files;
}

uint32_t crc32(const std::string& bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    // As unsigned char, bytes from 0x80 up do not sign-extend into the upper bits of crc.
    for (unsigned char byte : bytes) {
        crc ^= byte;
        // The subtraction makes a mask from the low bit: 1 gives all ones, so the polynomial is
        // XORed in; 0 gives zero, leaving only the shift.
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

}  // namespace conformance
