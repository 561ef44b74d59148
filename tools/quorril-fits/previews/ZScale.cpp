/*
 * Takes an evenly strided sample of the page and derives display limits from the slope of its
 * sorted values. ZScaleSampler collects values as rows arrive, tracking positions over the whole
 * page, so rows must come in stored order and none may be skipped. zscaleLimits then sorts them
 * and alternates fitLine and rejectOutliers over a shared set of marks until the marks settle, too
 * few samples remain or the iterations run out.
 */
#include "previews/ZScale.h"
#include "pictures/SampleRows.h"

#include <math.h>

#include <algorithm>

namespace {

const double CONTRAST = 0.25;
const double MAX_REJECT = 0.5;
const int32_t MIN_PIXELS = 5;
const double REJECT_SIGMAS = 2.5;
const int32_t MAX_ITERATIONS = 5;

struct Line {
    double slope;
    double intercept;
};

// Least squares over the samples not rejected (at least MIN_PIXELS of them, so the
// positions differ and the slope is defined). Centred sums: a flat sample fits slope 0
// exactly.
Line fitLine(const std::vector<double>& y, const std::vector<char>& rejected) {
    double sumX = 0, sumY = 0;
    size_t n = 0;
    for (size_t i = 0; i < y.size(); ++i) {
        if (rejected[i]) continue;
        sumX += (double)i;
        sumY += y[i];
        ++n;
    }
    double meanX = sumX / (double)n, meanY = sumY / (double)n;
    double sxx = 0, sxy = 0;
    for (size_t i = 0; i < y.size(); ++i) {
        if (rejected[i]) continue;
        double dx = (double)i - meanX;
        sxx += dx * dx;
        sxy += dx * (y[i] - meanY);
    }
    double slope = sxy / sxx;
    return Line{slope, meanY - slope * meanX};
}

// Marks the samples further than REJECT_SIGMAS standard deviations (of the kept samples'
// residuals) from the line, then grows every mark over its neighbours, (grow - 1) / 2
// samples before it and grow / 2 after it. Returns the number of samples kept.
size_t rejectOutliers(const std::vector<double>& y, const Line& line, size_t grow,
                      std::vector<char>* rejected) {
    size_t n = y.size();
    std::vector<double> residual(n);
    double sum = 0;
    size_t kept = 0;
    for (size_t i = 0; i < n; ++i) {
        residual[i] = y[i] - (line.slope * (double)i + line.intercept);
        if (!(*rejected)[i]) {
            sum += residual[i];
            ++kept;
        }
    }
    double mean = sum / (double)kept, squares = 0;
    for (size_t i = 0; i < n; ++i) {
        if (!(*rejected)[i]) squares += (residual[i] - mean) * (residual[i] - mean);
    }
    // On a flat sample the threshold and the residuals are all 0, and the strict comparisons below
    // keep everything.
    double threshold = REJECT_SIGMAS * sqrt(squares / (double)kept);
    for (size_t i = 0; i < n; ++i) {
        if (residual[i] < -threshold || residual[i] > threshold) (*rejected)[i] = 1;
    }
    // Grown into a separate vector, so that marks just added do not spread further in the same
    // loop. With grow = 10, a mark covers 4 samples before it and 5 after.
    std::vector<char> grown(n, 0);
    size_t before = (grow - 1) / 2, after = grow / 2;
    for (size_t i = 0; i < n; ++i) {
        if (!(*rejected)[i]) continue;
        size_t from = i >= before ? i - before : 0;
        size_t to = std::min(n - 1, i + after);
        for (size_t j = from; j <= to; ++j) grown[j] = 1;
    }
    *rejected = grown;
    return (size_t)std::count(grown.begin(), grown.end(), 0);
}

double median(const std::vector<double>& sorted) {
    size_t n = sorted.size();
    return n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
}

}  // namespace

DisplayLimits zscaleLimits(std::vector<double> samples) {
    if (samples.empty()) return DisplayLimits{0, 0};
    std::sort(samples.begin(), samples.end());
    size_t n = samples.size();
    DisplayLimits limits{samples.front(), samples.back()};

    size_t minKept = std::max((size_t)MIN_PIXELS, (size_t)((double)n * MAX_REJECT));
    size_t grow = std::max((size_t)1, (size_t)((double)n * 0.01));
    std::vector<char> rejected(n, 0);
    // One more than n, so that the first fit runs. Later, an unchanged count means unchanged
    // marks, and another fit would give the same line.
    size_t kept = n, keptBefore = n + 1;
    Line line{0, 0};
    for (int32_t pass = 0; pass < MAX_ITERATIONS; ++pass) {
        if (kept >= keptBefore || kept < minKept) break;
        line = fitLine(samples, rejected);
        keptBefore = kept;
        kept = rejectOutliers(samples, line, grow, &rejected);
    }
    // Too few samples left to trust the line: the smallest and largest stand. Fewer than 5 samples
    // always end here.
    if (kept < minKept) return limits;

    double slope = line.slope / CONTRAST;
    double centre = (double)((n - 1) / 2);
    double middle = median(samples);
    // With n = 1000, centre is 499; a fitted slope of 0.1 becomes 0.4, and a median of 200 gives
    // 0.8 and 400.4 before clamping to the sample's extremes.
    limits.low = std::max(limits.low, middle - (centre - 1) * slope);
    limits.high = std::min(limits.high, middle + ((double)n - centre) * slope);
    return limits;
}

ZScaleSampler::ZScaleSampler(int32_t bits, int32_t width, int32_t height)
    : bits_(bits), width_(width > 0 ? width : 0) {
    uint64_t count = (uint64_t)width_ * (uint64_t)(height > 0 ? height : 0);
    double stride = (double)count / (double)SAMPLE_COUNT;
    // 2,500 samples give 2.5, truncated to 2: positions 0, 2, up to 1998 are taken. Pages of 1,000
    // samples or fewer are taken whole.
    stride_ = stride > 1.0 ? (uint64_t)stride : 1;
    samples_.reserve((size_t)std::min<uint64_t>(count, SAMPLE_COUNT));
}

void ZScaleSampler::addRow(const uint8_t* row) {
    uint64_t rowEnd = rowStart_ + (uint64_t)width_;
    // The next position may lie beyond this row, which then gives nothing but still advances
    // rowStart_.
    while (nextTaken_ < rowEnd && samples_.size() < (size_t)SAMPLE_COUNT) {
        size_t x = (size_t)(nextTaken_ - rowStart_);
        switch (bits_) {
        case 8: samples_.push_back(sampleAt<uint8_t>(row, x)); break;
        case 16: samples_.push_back(sampleAt<uint16_t>(row, x)); break;
        default: samples_.push_back(sampleAt<int32_t>(row, x)); break;
        }
        nextTaken_ += stride_;
    }
    rowStart_ = rowEnd;
}

DisplayLimits ZScaleSampler::limits() const { return zscaleLimits(samples_); }
