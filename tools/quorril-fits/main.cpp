// quorril-fits: a command-line host that drives the FITS filter as the Quorril kernel does.
#include <stdio.h>

#include <new>

#include "HostError.h"
#include "commands/Arguments.h"
#include "commands/Commands.h"
#include "commands/HelpText.h"

int main(int argc, char** argv) {
    try {
        Arguments arguments = parseArguments(argc, argv);
        switch (arguments.command) {
        case Command::Info: runInfo(arguments); break;
        case Command::Load: runLoad(arguments); break;
        case Command::Save: runSave(arguments); break;
        case Command::Help: fputs(helpText(arguments.helpFor), stdout); break;
        case Command::Version: puts("quorril-fits " FLTFITS_VERSION); break;
        }
        if (fflush(stdout) != 0) {
            fprintf(stderr, "quorril-fits: the output cannot be written\n");
            return EXIT_REFUSED;
        }
        return EXIT_DONE;
    } catch (const HostError& e) {
        fprintf(stderr, "quorril-fits: %s.\n", e.what());
        for (const std::string& command : e.commands) fprintf(stderr, "  %s\n", command.c_str());
        return e.exitCode;
    } catch (const std::bad_alloc&) {
        fprintf(stderr, "quorril-fits: there is not enough memory.\n");
        return EXIT_REFUSED;
    }
}
