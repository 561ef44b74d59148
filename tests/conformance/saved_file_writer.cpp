// Saves bitmaps of every depth and both row orders through fltSave into a folder, beside
// the bitmap rows the kernel delivered, for saved_files_check.py to verify independently.
//
//     saved_file_writer FOLDER
//
// FOLDER/list.txt names each save: "NAME BITS WIDTH HEIGHT ROWORDER". NAME.fits is the
// filter's file; NAME.rows holds the bitmap's rows from row 0 up, as the kernel's conversion
// delivered them (16-bit samples low byte first).
#include <stdio.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Harness.h"

namespace {

struct SaveCase {
    int32_t bits;
    int32_t width;
    int32_t height;
    int32_t rowOrder;
};

const SaveCase CASES[] = {
    {8, 7, 5, 4},
    {8, 7, 5, 1},
    {16, 7, 5, 4},
    {16, 7, 5, 1},
    {32, 7, 5, 4},
    {32, 7, 5, 1},
    // data of exactly one block, so no fill follows
    {8, 72, 40, 1},
    {16, 36, 40, 4},
    {32, 18, 40, 1},
    // data over several blocks, and no data at all
    {16, 300, 20, 1},
    {32, 0, 3, 4},
    {8, 5, 0, 4},
};

// Rows of bytes that reach every value, different in every case and row.
std::vector<std::string> bitmapRows(const SaveCase& c, uint32_t seed) {
    std::vector<std::string> rows;
    uint32_t state = seed * 2654435761u + 1;
    for (int32_t r = 0; r < c.height; ++r) {
        std::string row;
        for (int32_t k = 0; k < c.bits / 8 * c.width; ++k) {
            state = state * 1664525u + 1013904223u;
            row += (char)(state >> 24);
        }
        rows.push_back(row);
    }
    return rows;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: saved_file_writer FOLDER\n");
        return 2;
    }
    std::string folder = argv[1];  // harness paths are UTF-8 strings
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    std::ofstream list(folder + "/list.txt");
    int failures = 0;
    uint32_t seed = 1;
    for (const SaveCase& c : CASES) {
        std::string name = "saved-" + std::to_string(c.bits) + "-" + std::to_string(c.width) + "x" +
                           std::to_string(c.height) + "-order" + std::to_string(c.rowOrder);
        harness::SaveSetup setup;
        setup.bitsPerPixel = c.bits;
        setup.width = c.width;
        setup.height = c.height;
        setup.rowOrder = c.rowOrder;
        setup.rows = bitmapRows(c, seed++);
        harness::SaveRun run = harness::runSave(folder + "/" + name + ".fits", setup);
        if (run.result != 1 || !run.leftovers.empty()) {
            fprintf(stderr, "%s: fltSave gave %d with %zu leftovers\n", name.c_str(),
                    (int)run.result, run.leftovers.size());
            ++failures;
            continue;
        }
        std::string all;
        for (const std::string& row : setup.rows) all += row;
        harness::writeFile(folder + "/" + name + ".rows", all);
        list << name << " " << c.bits << " " << c.width << " " << c.height << " " << c.rowOrder
             << "\n";
    }
    return failures == 0 ? 0 : 1;
}
