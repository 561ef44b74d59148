// Rows that come bottom first (a load, the first stored row at the bottom of the picture),
// for a writer that takes them top first: kept in a spill file, then given from its end.
#include "pictures/PictureWriter.h"
#include "pictures/RowSpill.h"

#include <vector>

namespace {

struct BottomFirstRows : PictureWriter {
    BottomFirstRows(std::unique_ptr<PictureWriter> inner, const PictureShape& shape,
                    const PictureOutput& output)
        : inner(std::move(inner)), shape(shape), output(output),
          spill(shape.rowBytes(), shape.height, output.name() + " cannot be written") {}

    void putRow(int32_t y, const uint8_t* row) override {
        (void)y;  // from the bottom up: the spill holds them in the order they came
        spill.append(row);
    }

    int64_t finish(Progress& progress) override {
        spill.finishWriting();
        std::vector<uint8_t> row(shape.rowBytes());
        for (int32_t y = 0; y < shape.height; ++y) {
            if (!spill.get(shape.height - 1 - y, row.data())) {
                output.fail("its rows cannot be read back from the scratch file");
            }
            inner->putRow(y, row.data());
            progress.stepDone();
        }
        return inner->finish(progress);
    }

    std::unique_ptr<PictureWriter> inner;
    PictureShape shape;
    const PictureOutput& output;
    RowSpill spill;
};

}  // namespace

std::unique_ptr<PictureWriter> spillingBottomFirst(std::unique_ptr<PictureWriter> inner,
                                                   const PictureShape& shape,
                                                   const PictureOutput& output) {
    return std::unique_ptr<PictureWriter>(new BottomFirstRows(std::move(inner), shape, output));
}
