// quorril-fits: a command-line host that drives the FITS filter as the Quorril kernel does.
// The program starts in start/ (StartPosix.cpp, or StartWin32.cpp with its UTF-16 command
// line), which hands the arguments on here in UTF-8.
#include <stdio.h>

#include <new>

#include "HostError.h"
#include "commands/Arguments.h"
#include "commands/Commands.h"
#include "commands/HelpText.h"
#include "describing/ErrorReport.h"
#include "output/Interruption.h"
#include "output/StandardOutput.h"
#include "start/HostMain.h"

int hostMain(int argc, char** argv) {
    holdStandardStreams();
    watchInterruptions();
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
