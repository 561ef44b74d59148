/* The peer of fltInfo: lists the HDUs of a file with CFITSIO (open, count, visit each).
 * Usage: cfitsio_list FILE REPS. Prints the HDU count, then one time in seconds per rep. */
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <fitsio.h>

static double seconds(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: cfitsio_list FILE REPS\n");
        return 2;
    }
    int reps = atoi(argv[2]);
    for (int rep = 0; rep < reps; ++rep) {
        double start = seconds();
        fitsfile* file = NULL;
        int status = 0, count = 0, images = 0;
        fits_open_file(&file, argv[1], READONLY, &status);
        fits_get_num_hdus(file, &count, &status);
        for (int k = 1; k <= count && status == 0; ++k) {
            int type = 0;
            fits_movabs_hdu(file, k, &type, &status);
            images += type == IMAGE_HDU;
        }
        fits_close_file(file, &status);
        double elapsed = seconds() - start;
        if (status != 0) {
            fits_report_error(stderr, status);
            return 1;
        }
        if (rep == 0) printf("hdus %d images %d\n", count, images);
        printf("%.9f\n", elapsed);
    }
    return 0;
}
