// quorril-fits: a command-line host that drives the FITS filter as the Quorril kernel does.
#include <signal.h>
#include <stdio.h>

#include <new>

#include "HostError.h"
#include "commands/Arguments.h"
#include "commands/Commands.h"
#include "commands/HelpText.h"
#include "describing/ErrorReport.h"
#include "output/Interruption.h"
#include "output/StandardOutput.h"

int main(int argc, char** argv) {
    holdStandardStreams();
    watchInterruptions();
    // A write beyond the file size limit (ulimit -f) then fails with EFBIG, which the writer
    // reports and cleans up after, instead of ending the program by SIGXFSZ.
    signal(SIGXFSZ, SIG_IGN);
    try {
        Arguments arguments = parseArguments(argc, argv);
        int exitCode = EXIT_DONE;
        switch (arguments.command) {
        case Command::Info: exitCode = runInfo(arguments); break;
        case Command::Load: exitCode = runLoad(arguments); break;
        case Command::Save: runSave(arguments); break;
        case Command::Help: fputs(helpText(arguments.helpFor), stdout); break;
        case Command::Version: puts("quorril-fits " FLTFITS_VERSION); break;
        }
        if (fflush(stdout) != 0) {
            fprintf(stderr, "quorril-fits: the output cannot be written\n");
            return EXIT_REFUSED;
        }
        return exitCode;
    } catch (const HostError& e) {
        printError(e);
        return e.exitCode;
    } catch (const std::bad_alloc&) {
        fprintf(stderr, "quorril-fits: there is not enough memory.\n");
        return EXIT_REFUSED;
    }
}
