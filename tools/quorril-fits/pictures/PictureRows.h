// A picture to save: read once from top to bottom when it is opened, which gives its shape
// and the range of its samples before anything is written; its rows can then be asked for
// in any order. They are kept in a spill file as they are read, so that the rows saved are
// the very samples whose range chose the depth, whatever happens to the file meanwhile.
#pragma once

#include <stdint.h>

#include <functional>
#include <memory>
#include <string>

#include "input/InputFile.h"
#include "pictures/Picture.h"
#include "pictures/Turn.h"

struct PictureRows {
    virtual ~PictureRows() = default;
    // Row y (0 the top) in the picture's sample form. False when it cannot be read, with
    // the sentence in problem.
    virtual bool readRow(int32_t y, uint8_t* into) = 0;
    PictureShape shape;
    SampleRange range;
    std::string problem;
};

// Called with the shape as soon as the file's header gives it, before any row is read; may
// throw HostError to refuse a picture that cannot be saved.
typedef std::function<void(const PictureShape&)> ShapeCheck;

// The readers of each format. Each throws HostError naming the input when the file is not a
// picture that can be saved (colour, alpha, damaged, truncated, of unknown samples). What
// they take is bounded by what the file holds: no buffer is sized by the picture's declared
// size before the data that fill it have been read.
std::unique_ptr<PictureRows> readPngRows(const InputFile& input, const ShapeCheck& check);
// A TIFF of several pages gives the page asked (from 1; 0 when none was asked, which
// refuses a TIFF of more than one page), turned as its Orientation tag says.
std::unique_ptr<PictureRows> readTiffRows(const InputFile& input, int32_t page,
                                          const ShapeCheck& check);
std::unique_ptr<PictureRows> readPgmRows(const InputFile& input, const ShapeCheck& check);

// Refuses a picture in the words of the readers: "IN cannot be saved: why".
[[noreturn]] void refusePicture(const InputFile& input, const std::string& why);

// Refuses a TIFF whose samples are of a kind that no reader takes, in one sentence for every
// reader: `format` is TIFF's SampleFormat (1 unsigned, 2 signed, 3 floating-point).
[[noreturn]] void refuseTiffSamples(const InputFile& input, uint32_t bits, uint32_t format);

// Refuses the page asked of a picture of `pages` pages (from 1; 0 when none was asked)
// when it is not there, or when none was asked of a picture of several.
void checkPageChoice(const InputFile& input, int64_t pages, int32_t page);

struct RowSpill;

// Rows that could only be decoded in order, kept in a spill file and given back from it.
struct SpilledRows : PictureRows {
    explicit SpilledRows(const InputFile& input);
    ~SpilledRows() override;
    bool readRow(int32_t y, uint8_t* into) override;
    // Ends the spill once every stored row is in it, and gives the rows turned as `how`
    // says: a transposing turn takes the spill's transposition and the shape as it is seen.
    void finishTurned(const Turn& how);
    const InputFile& input;
    std::unique_ptr<RowSpill> spill;  // made once the shape is known
    Turn turn;  // how the rows of the spill are given: reversed, and each row reversed
};
