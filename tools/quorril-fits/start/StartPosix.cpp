// The program's start on Linux: the arguments are the bytes of the names as they are.
#include <signal.h>

#include "start/HostMain.h"

int main(int argc, char** argv) {
    // A write beyond the file size limit (ulimit -f) then fails with EFBIG, which the writer
    // reports and cleans up after, instead of ending the program by SIGXFSZ.
    signal(SIGXFSZ, SIG_IGN);
    return hostMain(argc, argv);
}
