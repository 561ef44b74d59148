/*
 * Turns already filled Unit records into text, either a sentence-like line for one unit or a JSON
 * list of them all. Nothing here opens the file. The line tells absent data from truncated data,
 * while the JSON folds both into one flag.
 */
#include "describing/UnitListing.h"

#include "describing/Json.h"

namespace {

const char* kindName(const Unit& unit) {
    switch (unit.kind) {
    case UnitKind::AsciiTable: return "ASCII table";
    case UnitKind::BinaryTable: return "binary table";
    case UnitKind::RandomGroups: return "random groups";
    default: return unit.tileCompressed ? "tile-compressed image" : "image";
    }
}

// Takes only the kind, so a tile-compressed image is plain "image" here, unlike in kindName.
const char* jsonKind(UnitKind kind) {
    switch (kind) {
    case UnitKind::AsciiTable:
    case UnitKind::BinaryTable: return "table";
    case UnitKind::RandomGroups: return "random groups";
    default: return "image";
    }
}

std::string bytes(int64_t count) { return std::to_string(count) + (count == 1 ? " byte" : " bytes"); }

}  // namespace

std::string shapeOf(const std::vector<int64_t>& axes) {
    if (axes.empty()) return "no axes";
    std::string shape;
    for (size_t k = 0; k < axes.size(); ++k) shape += (k ? " x " : "") + std::to_string(axes[k]);
    return shape;
}

std::string unitLine(const Unit& unit) {
    std::string line = "[" + std::to_string(unit.index) + "] " + kindName(unit) + ", BITPIX " +
                       std::to_string(unit.bitpix) + ", ";
    bool table = unit.kind == UnitKind::AsciiTable || unit.kind == UnitKind::BinaryTable;
    if (table) {
        // A table must come with two axes, as listOpenFile gives it: bytes per row, then rows.
        // They are indexed unchecked.
        line += std::to_string(unit.axes[1]) + (unit.axes[1] == 1 ? " row" : " rows") + " of " +
                bytes(unit.axes[0]);
    } else {
        line += shapeOf(unit.axes);
    }
    if (unit.hasExtname) line += ", EXTNAME '" + unit.extname + "'";
    // Zero must be tested first: with nothing declared, dataPresent is 0 too and would read as a
    // header only. With 8000 bytes declared and 2880 present, the last branch applies.
    if (unit.dataBytes == 0) {
        line += ", no data";
    } else if (unit.dataPresent == 0) {
        line += ", a header only: its " + bytes(unit.dataBytes) + " of data are not in the file";
    } else if (unit.dataPresent < unit.dataBytes) {
        line += ", cut short: " + std::to_string(unit.dataPresent) + " of its " +
                bytes(unit.dataBytes) + " of data are in the file";
    }
    return line;
}

std::string unitsJson(const std::vector<Unit>& units) {
    std::string json = "[";
    for (const Unit& unit : units) {
        std::string axes;
        for (int64_t axis : unit.axes) axes += (axes.empty() ? "" : ", ") + std::to_string(axis);
        // A size above 1 means a unit already follows the bracket, so a comma is due. hasData is
        // false for truncated data too.
        json += std::string(json.size() > 1 ? ", " : "") + "{\"index\": " +
                std::to_string(unit.index) + ", \"kind\": \"" + jsonKind(unit.kind) +
                "\", \"bitpix\": " + std::to_string(unit.bitpix) + ", \"axes\": [" + axes +
                "], \"extname\": " + (unit.hasExtname ? jsonString(unit.extname) : "null") +
                ", \"hasData\": " + (unitHasData(unit) ? "true" : "false") + "}";
    }
    return json + "]";
}
