/* The peer of fltLoad: reads the primary image of a file row by row with CFITSIO's
 * fits_read_pix into one row buffer of the image's own type, and touches each row as the
 * benchmark's other readers do.
 * Usage: cfitsio_read FILE REPS. Prints "check rows=N sum=S" (the sum of the samples'
 * values), then "time SECONDS" per rep. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <fitsio.h>

#include "Touch.h"

static double seconds(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

static int64_t sample_sum(const void* row, long width, int bitpix) {
    int64_t sum = 0;
    for (long i = 0; i < width; ++i) {
        if (bitpix == BYTE_IMG) sum += ((const uint8_t*)row)[i];
        if (bitpix == SHORT_IMG) sum += ((const int16_t*)row)[i];
        if (bitpix == LONG_IMG) sum += ((const int32_t*)row)[i];
    }
    return sum;
}

/* One pass over the image; returns 0 on success. */
static int read_image(const char* path, int check, long* rows, int64_t* sum, uint32_t* touched) {
    fitsfile* file = NULL;
    int status = 0, bitpix = 0, naxis = 0;
    long naxes[2] = {0, 0};
    fits_open_file(&file, path, READONLY, &status);
    fits_get_img_param(file, 2, &bitpix, &naxis, naxes, &status);
    int type = bitpix == BYTE_IMG ? TBYTE : bitpix == SHORT_IMG ? TSHORT : TINT;
    long bytes = naxes[0] * (bitpix == BYTE_IMG ? 1 : bitpix == SHORT_IMG ? 2 : 4);
    uint8_t* row = malloc((size_t)(bytes > 0 ? bytes : 1));
    for (long y = 1; y <= naxes[1] && status == 0; ++y) {
        long first[2] = {1, y};
        fits_read_pix(file, type, first, naxes[0], NULL, row, NULL, &status);
        *touched += touchRow(row, (int32_t)bytes);
        if (check) *sum += sample_sum(row, naxes[0], bitpix);
    }
    *rows = naxes[1];
    free(row);
    fits_close_file(file, &status);
    if (status != 0) fits_report_error(stderr, status);
    return status;
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: cfitsio_read FILE REPS\n");
        return 2;
    }
    long rows = 0;
    int64_t sum = 0;
    uint32_t touched = 0;
    if (read_image(argv[1], 1, &rows, &sum, &touched) != 0) return 1;
    printf("check rows=%ld sum=%lld\n", rows, (long long)sum);
    int reps = atoi(argv[2]);
    for (int rep = 0; rep < reps; ++rep) {
        double start = seconds();
        if (read_image(argv[1], 0, &rows, &sum, &touched) != 0) return 1;
        printf("time %.9f\n", seconds() - start);
    }
    return 0;
}
