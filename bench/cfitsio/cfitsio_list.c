/* The peer of fltInfo: lists the HDUs of a file with CFITSIO: open, fits_get_num_hdus, then
 * fits_movabs_hdu to each HDU in turn, counting the images; close.
 * Usage: cfitsio_list FILE REPS. Prints "check hdus=N images=M" from a first listing, then
 * "time SECONDS" per rep (REPS 0: the check only). */
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <fitsio.h>

static double seconds(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

/* One listing; returns CFITSIO's status. */
static int list_hdus(const char* path, int* hdus, int* images) {
    fitsfile* file = NULL;
    int status = 0;
    *hdus = 0;
    *images = 0;
    fits_open_file(&file, path, READONLY, &status);
    fits_get_num_hdus(file, hdus, &status);
    for (int k = 1; k <= *hdus && status == 0; ++k) {
        int type = 0;
        fits_movabs_hdu(file, k, &type, &status);
        *images += type == IMAGE_HDU;
    }
    fits_close_file(file, &status);
    if (status != 0) fits_report_error(stderr, status);
    return status;
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: cfitsio_list FILE REPS\n");
        return 2;
    }
    int hdus = 0, images = 0;
    int reps = atoi(argv[2]);
    if (list_hdus(argv[1], &hdus, &images) != 0) return 1;
    printf("check hdus=%d images=%d\n", hdus, images);
    for (int rep = 0; rep < reps; ++rep) {
        double start = seconds();
        if (list_hdus(argv[1], &hdus, &images) != 0) return 1;
        printf("time %.9f\n", seconds() - start);
    }
    return 0;
}
