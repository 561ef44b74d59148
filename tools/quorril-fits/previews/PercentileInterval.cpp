/*
 * Finds the samples at two percentiles by counting into histograms instead of sorting. Rows come
 * in through addRow; finishPass turns the counts into the keys of four ranks, two neighbours for
 * each percentile, and limits interpolates between them. For 32-bit samples the first pass counts
 * the keys' high halves, then finishPass asks for the rows again so that low halves can be counted
 * in the chosen bins alone. The limits hold only once finishPass has returned false.
 */
#include "previews/PercentileInterval.h"
#include "pictures/SampleRows.h"

#include <math.h>
#include <stdlib.h>

#include <algorithm>

namespace {

// Signed 32-bit samples with the sign bit flipped sort as unsigned keys in the same order.
const uint32_t SIGN_FLIP = 0x80000000u;

template <typename Sample>
void countValues(const uint8_t* row, int32_t width, uint32_t* counts) {
    for (int32_t x = 0; x < width; ++x) counts[sampleAt<Sample>(row, (size_t)x)]++;
}

// The index of the bin that holds the sample of the given rank (rank < the total counted).
size_t binOfRank(const std::vector<uint32_t>& counts, uint64_t rank, uint64_t* before) {
    uint64_t seen = 0;
    for (size_t bin = 0; bin < counts.size(); ++bin) {
        // Strictly greater, so empty bins are passed over: with counts {2, 0, 3}, rank 2 falls in
        // bin 2, with before = 2.
        if (seen + counts[bin] > rank) {
            *before = seen;
            return bin;
        }
        seen += counts[bin];
    }
    *before = seen;
    return counts.size() - 1;
}

// numpy's interpolation between neighbouring ranks: from the nearer end, so that t = 1 gives
// b exactly.
double interpolate(double a, double b, double t) {
    double d = b - a;
    return t >= 0.5 ? b - d * (1 - t) : a + d * t;
}

}  // namespace

PercentileInterval::PercentileInterval(int32_t bits, double lowPercent, double highPercent)
    : bits_(bits), percents_{lowPercent, highPercent},
      counts_(bits == 8 ? 256 : 65536, 0), ranks_() {}

void PercentileInterval::addRow(const uint8_t* row, int32_t width) {
    if (width <= 0) return;
    // Counted in the first pass only: the second brings the same rows again, and doubling the
    // total would move every rank.
    if (pass_ == 0) count_ += (uint64_t)width;
    if (bits_ == 8) return countValues<uint8_t>(row, width, counts_.data());
    if (bits_ == 16) return countValues<uint16_t>(row, width, counts_.data());
    if (pass_ == 0) {
        for (int32_t x = 0; x < width; ++x) {
            counts_[((uint32_t)sampleAt<int32_t>(row, (size_t)x) ^ SIGN_FLIP) >> 16]++;
        }
        return;
    }
    for (int32_t x = 0; x < width; ++x) {
        uint32_t key = (uint32_t)sampleAt<int32_t>(row, (size_t)x) ^ SIGN_FLIP;
        // At most four bins, most often one or two: a short search beats a table.
        for (size_t b = 0; b < bins_.size(); ++b) {
            if (bins_[b] == key >> 16) {
                lowCounts_[b][key & 0xFFFF]++;
                break;
            }
        }
    }
}

bool PercentileInterval::finishPass() {
    ++pass_;
    if (count_ == 0) return false;
    uint64_t last = count_ - 1;
    for (int p = 0; p < 2; ++p) {
        // For 11 samples at 25 percent the position is 2.5, so ranks 2 and 3 are kept and later
        // interpolated at t = 0.5. At 100 percent both ranks clamp to the last sample.
        double position = (double)last * (percents_[p] / 100.0);
        uint64_t below = (uint64_t)floor(position);
        ranks_[2 * p].index = std::min(below, last);
        ranks_[2 * p + 1].index = std::min(below + 1, last);
    }
    if (bits_ != 32) {
        for (Rank& r : ranks_) {
            uint64_t before;
            r.key = (uint32_t)binOfRank(counts_, r.index, &before);
        }
        return false;
    }
    if (pass_ == 1) {
        for (const Rank& r : ranks_) {
            uint64_t before;
            uint32_t bin = (uint32_t)binOfRank(counts_, r.index, &before);
            // Ranks often share a high half; each is listed once, so a sample is counted in one
            // table only.
            if (std::find(bins_.begin(), bins_.end(), bin) == bins_.end()) bins_.push_back(bin);
        }
        lowCounts_.assign(bins_.size(), std::vector<uint32_t>(65536, 0));
        return true;
    }
    for (Rank& r : ranks_) {
        uint64_t before;
        uint32_t bin = (uint32_t)binOfRank(counts_, r.index, &before);
        // The second pass leaves counts_ untouched, so the search gives the bins listed after the
        // first and the lookup succeeds. Subtracting before turns the overall rank into one within
        // the bin.
        size_t b = (size_t)(std::find(bins_.begin(), bins_.end(), bin) - bins_.begin());
        uint64_t inside;
        uint32_t low = (uint32_t)binOfRank(lowCounts_[b], r.index - before, &inside);
        r.key = bin << 16 | low;
    }
    return false;
}

double PercentileInterval::keyValue(uint32_t key) const {
    return bits_ == 32 ? (double)(int32_t)(key ^ SIGN_FLIP) : (double)key;
}

double PercentileInterval::percentileValue(int p) const {
    // Must stay the same formula as in finishPass, or t would not belong to the ranks stored
    // there.
    double position = (double)(count_ - 1) * (percents_[p] / 100.0);
    double t = position - floor(position);
    return interpolate(keyValue(ranks_[2 * p].key), keyValue(ranks_[2 * p + 1].key), t);
}

DisplayLimits PercentileInterval::limits() const {
    if (count_ == 0) return DisplayLimits{0, 0};
    return DisplayLimits{percentileValue(0), percentileValue(1)};
}

bool parsePercentLimits(const std::string& text, double* low, double* high) {
    size_t comma = text.find(',');
    if (comma == std::string::npos) return false;
    double values[2];
    std::string parts[2] = {text.substr(0, comma), text.substr(comma + 1)};
    for (int i = 0; i < 2; ++i) {
        const std::string& part = parts[i];
        // Decimal numbers only: strtod would also take "inf", "nan", hexadecimal and spaces.
        if (part.empty() || part.find_first_not_of("0123456789.+-eE") != std::string::npos) {
            return false;
        }
        char* end = nullptr;
        values[i] = strtod(part.c_str(), &end);
        // Catches text such as "1-2", which passes the character test but stops strtod halfway.
        if (*end != '\0') return false;
    }
    if (!(values[0] >= 0 && values[0] < values[1] && values[1] <= 100)) return false;
    *low = values[0];
    *high = values[1];
    return true;
}
