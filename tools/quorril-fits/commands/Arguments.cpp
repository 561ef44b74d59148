/*
 * Turns argv into one Arguments value, or throws a HostError that points to the fitting --help.
 * parseArguments picks the command, then walks the remaining words, collecting file names and
 * looking options up in the OPTIONS table; applyOption checks each value by itself and stores it.
 * Rules between options wait until the whole line is read, since options may come in any order.
 * Given carries to those late checks what Arguments does not record.
 */
#include "commands/Arguments.h"

#include <stdlib.h>

#include <vector>

#include "FilterLimits.h"
#include "HostError.h"
#include "describing/ShellWords.h"
#include "previews/PercentileInterval.h"

namespace {

const char* nameOf(Command command) {
    switch (command) {
    case Command::Info: return "info";
    case Command::Load: return "load";
    case Command::Save: return "save";
    default: return "";
    }
}

// Never returns, and callers lean on that: applyOption uses the found stretch right after the
// check that it is not null. The program's name must be set before the first call.
[[noreturn]] void usageError(Command command, const std::string& sentence) {
    std::string help = command == Command::Help
                           ? hostProgram() + " --help"
                           : hostProgram() + " " + nameOf(command) + " --help";
    throw HostError(EXIT_USAGE, sentence + " (see '" + help + "')");
}

bool commandNamed(const std::string& word, Command* command) {
    if (word == "info") *command = Command::Info;
    else if (word == "load") *command = Command::Load;
    else if (word == "save") *command = Command::Save;
    else return false;
    return true;
}

// A whole decimal number from min to max, or false.
bool parseNumber(const std::string& text, int32_t min, int32_t max, int32_t* value) {
    // Ten characters at most keep atoll far from overflow: 9999999999 still fits a long long and
    // is then refused by the range. Leading zeros count towards the ten. Signs and spaces fail the
    // digit check, so '+5' is no number.
    if (text.empty() || text.size() > 10) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    long long v = atoll(text.c_str());
    if (v < min || v > max) return false;
    *value = (int32_t)v;
    return true;
}

struct Option {
    const char* name;
    bool takesValue;
    bool forInfo, forLoad, forSave;
};
// The columns after the name are: takes a value, then allowed for info, load and save. A new row
// also needs a branch in applyOption, whose chain has no final else: without one the option would
// be accepted and do nothing.
const Option OPTIONS[] = {
    {"--json", false, true, false, false},
    {"--units", false, true, false, false},
    {"--page", true, true, true, true},
    {"--stretch", true, false, true, false},
    {"--limits", true, false, true, false},
    {"--compression", true, false, true, false},
    {"--out-dir", true, false, true, false},
    {"--format", true, false, true, false},
    {"--jobs", true, false, true, false},
    {"--top-down", false, false, true, true},
    {"--bits", true, false, false, true},
};

// The stretches by name: the interval that finds the limits, then the curve. minmax is the
// name linear had first; unlike linear, it names its own limits, so it takes no --limits.
struct StretchName {
    const char* name;
    IntervalKind interval;
    Curve curve;
};
const StretchName STRETCHES[] = {
    {"linear", IntervalKind::MinMax, Curve::Linear},
    {"minmax", IntervalKind::MinMax, Curve::Linear},
    {"zscale", IntervalKind::ZScale, Curve::Linear},
    {"percentile", IntervalKind::Percentile, Curve::Linear},
    {"sqrt", IntervalKind::MinMax, Curve::Sqrt},
    {"log", IntervalKind::MinMax, Curve::Log},
    {"asinh", IntervalKind::MinMax, Curve::Asinh},
};
// For messages only. minmax is accepted but not listed, being another name for linear.
const char* const STRETCH_LIST = "linear, zscale, percentile, sqrt, log or asinh";

// What the command line gave beyond the fields of Arguments, for the checks at its end.
struct Given {
    // Needed because linear and minmax store the same interval and curve in Arguments; only the
    // name typed tells them apart when --limits is checked.
    std::string stretchName;
    bool limits = false;
    bool format = false;
    bool jobs = false;
};

// An unknown option and one that belongs to another command both give null, so both get the same
// message. The pointer leads into OPTIONS, one address for each option, which the check for
// repeats relies on.
const Option* findOption(const std::string& name, Command command) {
    for (const Option& o : OPTIONS) {
        if (name != o.name) continue;
        bool allowed = (command == Command::Info && o.forInfo) ||
                       (command == Command::Load && o.forLoad) ||
                       (command == Command::Save && o.forSave);
        return allowed ? &o : nullptr;
    }
    return nullptr;
}

void applyOption(Arguments* a, Given* given, const std::string& name, const std::string& value) {
    if (name == "--json") {
        a->json = true;
    } else if (name == "--units") {
        a->units = true;
    } else if (name == "--top-down") {
        a->topDown = true;
    } else if (name == "--page") {
        // Only load knows 'all'; for info and save the word goes on to parseNumber, which refuses
        // it. With 'all', page keeps its 0.
        if (a->command == Command::Load && value == "all") {
            a->allPages = true;
        } else if (!parseNumber(value, 1, INT32_MAX, &a->page)) {
            usageError(a->command, std::string("--page wants a page number from 1") +
                                       (a->command == Command::Load ? " or all" : "") +
                                       ", not '" + value + "'");
        }
    } else if (name == "--stretch") {
        const StretchName* found = nullptr;
        for (const StretchName& s : STRETCHES) {
            if (value == s.name) found = &s;
        }
        if (!found) {
            usageError(a->command, std::string("--stretch is ") + STRETCH_LIST + ", not '" +
                                       value + "'");
        }
        a->stretched = true;
        // Only the interval and the curve are set, not the percentages, so '--limits 1,99
        // --stretch sqrt' works as well as the other order.
        a->stretch.interval = found->interval;
        a->stretch.curve = found->curve;
        given->stretchName = value;
    } else if (name == "--limits") {
        if (!parsePercentLimits(value, &a->stretch.lowPercent, &a->stretch.highPercent)) {
            usageError(a->command, "--limits wants two percentages LOW,HIGH with 0 <= LOW < "
                                   "HIGH <= 100, such as 1,99; not '" + value + "'");
        }
        given->limits = true;
    } else if (name == "--compression") {
        if (!pngCompressionOfName(value, &a->compression)) {
            usageError(a->command, "--compression is balanced, fast or small, not '" + value + "'");
        }
        a->compressionGiven = true;
    } else if (name == "--out-dir") {
        if (value.empty()) usageError(a->command, "--out-dir wants the name of a folder");
        a->outDir = value;
    } else if (name == "--format") {
        if (!formatOfWord(value, &a->format)) {
            usageError(a->command, "--format is png, tif or pgm, not '" + value + "'");
        }
        given->format = true;
    } else if (name == "--jobs") {
        if (!parseNumber(value, 1, 1024, &a->jobs)) {
            usageError(a->command, "--jobs wants a number of files from 1 to 1024, not '" +
                                       value + "'");
        }
        given->jobs = true;
    } else if (name == "--bits") {
        // The text itself is compared, so '08' is refused. bits starts at 0 and the option comes
        // once at most, so 0 after the loop means that no depth matched.
        for (int32_t bits : FILTER_DEPTHS) {
            if (value == std::to_string(bits)) a->bits = bits;
        }
        if (!a->bits) usageError(a->command, "--bits is 8, 16 or 32, not '" + value + "'");
    }
}

// The options of load that go only together, or only with --out-dir or "-"; and the format.
void checkLoadOptions(Arguments* a, const Given& given) {
    Command load = Command::Load;
    // An empty outDir can stand for 'not given' because applyOption refuses an empty --out-dir.
    bool batch = !a->outDir.empty();
    if (!batch && a->allPages) {
        usageError(load, "--page all writes a picture per page; give the folder for them with "
                         "--out-dir, and no OUT");
    }
    if (!batch && given.jobs) usageError(load, "--jobs goes with --out-dir");
    bool toStandardOutput = !batch && a->output == "-";
    if (given.format && !batch && !toStandardOutput) {
        usageError(load, "OUT's name gives its format; --format goes with - as OUT or with "
                         "--out-dir");
    }
    // Settled before the compression check, which needs the final format: 'm31.tif' as OUT makes
    // --compression an error, while '-' without --format is PNG and takes it.
    if (!given.format) {
        a->format = batch || toStandardOutput ? ImageFormat::Png : formatOfName(a->output);
    }
    if (a->compressionGiven && a->format != ImageFormat::Png &&
        a->format != ImageFormat::Unknown && a->format != ImageFormat::Fits) {
        usageError(load, "--compression is for PNG pictures");
    }
    if (given.limits && !a->stretched) {
        usageError(load, std::string("--limits goes with --stretch (") + STRETCH_LIST + ")");
    }
    // For '--stretch sqrt --limits 1,99' applyOption stored MinMax with Sqrt; the interval becomes
    // Percentile here and the curve stays Sqrt, so the curve runs between the 1st and 99th
    // percentiles. This must come after all options are read, as a later --stretch would set the
    // interval again.
    if (given.limits) {
        if (given.stretchName == "zscale" || given.stretchName == "minmax") {
            usageError(load, "--stretch " + given.stretchName + " finds its own limits; --limits "
                             "goes with --stretch linear, percentile, sqrt, log or asinh");
        }
        // The limits, as percentiles of the samples, take the place of the smallest and the
        // largest sample.
        a->stretch.interval = IntervalKind::Percentile;
    }
}

}  // namespace

Arguments parseArguments(int argc, char** argv) {
    Arguments a;
    // Comes first because the usage errors below put the program's name in their text.
    setHostProgram(argc > 0 ? argv[0] : nullptr);
    if (argc < 2) usageError(Command::Help, "no command was given");
    std::string first = argv[1];
    // The command is already Help by default. 'help load' sets helpFor, and a plain 'help' leaves
    // it at Help.
    if (first == "--help" || first == "-h" || first == "help") {
        if (argc > 2 && !commandNamed(argv[2], &a.helpFor)) {
            usageError(Command::Help, std::string("there is no command '") + argv[2] + "'");
        }
        return a;
    }
    if (first == "--version") {
        if (argc > 2) usageError(Command::Help, "--version takes nothing after it");
        a.command = Command::Version;
        return a;
    }
    Command command;
    if (!commandNamed(first, &command)) {
        usageError(Command::Help, "there is no command '" + first + "'");
    }
    a.command = command;

    std::vector<std::string> files;
    std::vector<const Option*> given;
    Given values;
    bool optionsEnded = false;
    for (int i = 2; i < argc; ++i) {
        std::string word = argv[i];
        // A lone '-' is shorter than two characters and so counts as a file name, which load takes
        // as standard output. After '--' even a word such as '-a.fits' is a file.
        if (optionsEnded || word.size() < 2 || word[0] != '-') {
            files.push_back(word);
            continue;
        }
        if (word == "--") {
            optionsEnded = true;
            continue;
        }
        // Starts from fresh Arguments, dropping the options and files read so far; a mistake
        // earlier on the line has already thrown by now.
        if (word == "--help" || word == "-h") {
            Arguments help;
            help.helpFor = command;
            return help;
        }
        std::string name = word, value;
        // Split at the first '=' only, so '--out-dir=a=b' gives the folder 'a=b'.
        size_t equals = word.find('=');
        if (equals != std::string::npos) {
            name = word.substr(0, equals);
            value = word.substr(equals + 1);
        }
        const Option* option = findOption(name, command);
        if (!option) usageError(command, std::string(nameOf(command)) + " has no option " + name);
        // Compares table rows, not words, so '--page 2 --page=3' is caught as a repeat.
        for (const Option* g : given) {
            if (g == option) usageError(command, name + " is given twice; give it once");
        }
        given.push_back(option);
        // The next word is taken as the value whatever it looks like, a leading dash included.
        // '--page=' counts as having a value, an empty one, which applyOption then refuses.
        if (option->takesValue && equals == std::string::npos) {
            if (i + 1 >= argc) usageError(command, name + " needs a value");
            value = argv[++i];
        } else if (!option->takesValue && equals != std::string::npos) {
            usageError(command, name + " takes no value");
        }
        applyOption(&a, &values, name, value);
    }

    // page is 0 only when --page was not given, as its smallest accepted value is 1.
    if (a.units && a.page) usageError(command, "--units lists every unit; --page goes without it");
    // info takes one file or more, and so does load with --out-dir; load and save else two.
    bool several = command == Command::Info || !a.outDir.empty();
    const char* names = command == Command::Info   ? "FILE ..."
                        : several                  ? "FILE ... with --out-dir"
                        : command == Command::Load ? "FILE and OUT"
                                                   : "IN and OUT.fits";
    // Past this check there is at least one name, so files[0] exists, and exactly two where
    // files[1] is read. 'load a.fits b.fits c.png' without --out-dir has three and is refused.
    if (several ? files.empty() : files.size() != 2) {
        usageError(command, std::string(nameOf(command)) + " takes " + names + ", but " +
                                std::to_string(files.size()) + " file name" +
                                (files.size() == 1 ? " was" : "s were") + " given");
    }
    a.inputs = files;
    a.input = files[0];
    if (!several) a.output = files[1];
    // Last, because the checks read a.output, both for '-' and for the format its name gives.
    if (command == Command::Load) checkLoadOptions(&a, values);
    return a;
}
