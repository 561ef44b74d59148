#include "load/BatchLoad.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <new>
#include <string>
#include <vector>

#include "Cores.h"
#include "HostError.h"
#include "PlatformCalls.h"
#include "Progress.h"
#include "describing/ShellWords.h"
#include "filter/PageInfo.h"
#include "input/InputFile.h"
#include "load/PagePicture.h"
#include "load/PictureNames.h"
#include "load/ProcessPool.h"
#include "output/Interruption.h"
#include "output/NewFolders.h"
#include "output/OutputFile.h"
#include "output/OutputTarget.h"

namespace {

struct FileJob {
    std::string input;
    std::vector<int32_t> pages;
    std::vector<std::string> pictures;  // a name per page
    std::vector<std::string> written;
    std::vector<std::string> failures;  // sentences, the first one first
    std::vector<std::string> followers;  // the lines that follow the first one
};

// --out-dir: a folder that this user may write into. Returns true when it is missing, to be
// made.
bool checkFolder(const std::string& folder) {
    FileFacts s;
    if (factsOfName(folder, &s) != 0) {
        if (errno == ENOENT) return true;
        throw HostError(EXIT_REFUSED, folder + " cannot be " +
                                          (errno == ENOTDIR ? "made: " : "written: ") +
                                          strerror(errno));
    }
    if (s.type != FileType::Folder) {
        throw HostError(EXIT_USAGE, folder + " is not a folder (--out-dir)");
    }
    if (!mayWriteInFolder(folder)) {
        throw HostError(EXIT_REFUSED, folder + " cannot be written: " + strerror(errno));
    }
    return false;
}

// Makes the folder of --out-dir with the folders above it; returns those it made (none when
// another program made the folder meanwhile).
std::vector<std::string> makeFolder(const std::string& folder) {
    std::vector<std::string> made;
    std::string failedAt;
    if (int error = makeFolders(folder, &made, &failedAt)) {
        std::string where = failedAt == folder ? std::string() : failedAt + ": ";
        throw HostError(EXIT_REFUSED, folder + " cannot be made: " + where + strerror(error));
    }
    return made;
}

// A failure as a load of one file reports it: its sentence, then the lines that follow it
// there (the units of a refused FITS file, the commands that copy its images out), which
// the sentence announces.
void addFailure(FileJob* file, const HostError& error) {
    file->failures.push_back(error.what());
    if (file->failures.size() > 1) return;
    file->followers = error.details;
    file->followers.insert(file->followers.end(), error.commands.begin(), error.commands.end());
}

// The same from a file's own process, in the lines of its report: "E " the sentence, "L "
// each line that follows it.
void reportFailure(TaskReport& report, const HostError& error) {
    report.line("E " + std::string(error.what()));
    for (const std::string& line : error.details) report.line("L " + line);
    for (const std::string& line : error.commands) report.line("L " + line);
}

// The pages asked of each file, found with one fltInfo each, and their pictures' names; of
// the file numbered `only` alone when it is given (a task's own process on Windows).
void findPages(std::vector<FileJob>* files, const BatchRequest& a, const size_t* only) {
    Progress progress("reading", (int32_t)files->size(), "files", 1);
    for (size_t i = 0; i < files->size(); ++i) {
        FileJob& file = (*files)[i];
        if (only && i != *only) continue;
        try {
            InputFile input = openInput(file.input);
            PageInfo first = describePage(input, a.page ? a.page : 1);
            if (a.allPages) {
                for (int32_t p = 1; p <= first.pageCount; ++p) file.pages.push_back(p);
            } else {
                file.pages.push_back(first.page);
            }
        } catch (const HostError& refusal) {
            if (refusal.exitCode != EXIT_REFUSED) throw;
            addFailure(&file, refusal);
        }
        for (int32_t p : file.pages) {
            file.pictures.push_back(pictureName(a.outDir, file.input, p, a.picture.format));
            // A name that no file can have fails its file now, before any work.
            std::string problem = newNameProblem(file.pictures.back());
            if (!problem.empty() && file.failures.empty()) {
                file.failures.push_back(file.pictures.back() + " cannot be written: " + problem);
            }
        }
        progress.stepDone();
    }
}

void refuseClashes(const std::vector<FileJob>& files) {
    std::vector<std::string> names, inputs;
    for (const FileJob& file : files) {
        names.insert(names.end(), file.pictures.begin(), file.pictures.end());
        inputs.insert(inputs.end(), file.pictures.size(), file.input);
    }
    std::vector<NameClash> clashes = nameClashes(names, inputs);
    if (clashes.empty()) return;
    const NameClash& c = clashes[0];
    std::string more = clashes.size() > 1
                           ? " (and " + std::to_string(clashes.size() - 1) + " more)"
                           : std::string();
    if (!c.firstInput.empty() && c.firstInput == c.secondInput) {
        throw HostError(EXIT_USAGE, c.firstInput + " is given twice; nothing was written");
    }
    if (!c.firstInput.empty()) {
        throw HostError(EXIT_USAGE, c.firstInput + " and " + c.secondInput + " would both be " +
                                        c.name + more + "; nothing was written: convert files "
                                        "of one name into folders of their own");
    }
    throw HostError(EXIT_REFUSED, c.name + " exists" + more + "; nothing was written: "
                                  "quorril-fits puts no picture over a file in --out-dir, so "
                                  "remove it or choose another folder");
}

// One line for a file once it is done: on standard output the pictures written, or on
// standard error its first failure, with how many pictures it did give, and the lines that
// follow that failure.
void printFileLine(const FileJob& file) {
    if (file.failures.empty()) {
        if (file.written.size() == 1) {
            printf("%s: %s\n", file.input.c_str(), file.written[0].c_str());
        } else {
            printf("%s: %zu pictures, %s to %s\n", file.input.c_str(), file.written.size(),
                   file.written.front().c_str(), file.written.back().c_str());
        }
        fflush(stdout);
        return;
    }
    std::string line = file.failures[0];
    if (file.failures.size() > 1) {
        line += " (and " + std::to_string(file.failures.size() - 1) + " more of its pages)";
    }
    if (!file.written.empty()) {
        line += "; " + std::to_string(file.written.size()) + " of its " +
                std::to_string(file.pages.size()) + " pictures were written";
    }
    fprintf(stderr, "quorril-fits: %s.\n", line.c_str());
    for (const std::string& follower : file.followers) fprintf(stderr, "  %s\n", follower.c_str());
}

class BatchTasks : public ProcessTasks {
  public:
    BatchTasks(std::vector<FileJob*> jobs, const PictureRequest& request,
               const std::string& folder, int32_t pictures)
        : jobs(std::move(jobs)), request(request),
          progress("converting into " + folder, pictures, "pictures", 1) {
        // A picture is in DIR only once it is whole (OutputFile.h). How many there are the
        // handler cannot know: a process may have put its picture in place an instant
        // before the interrupt, and not yet said so.
        interruptionSays("interrupted; every picture in " + folder + " is whole, and those "
                         "missing there were not written");
    }

    // In the file's own process: each page in turn, whatever became of the one before.
    int run(size_t n, TaskReport& report) override {
        showProgress(false);
        FileJob& file = *jobs[n];
        bool failed = false;
        try {
            InputFile input = openInput(file.input);
            for (size_t k = 0; k < file.pages.size(); ++k) {
                try {
                    PageInfo page = describePage(input, file.pages[k]);
                    checkPageFits(file.input, page, request);
                    OutputFile output(file.pictures[k], Existing::Kept);
                    writePagePicture(input, page, request, output);
                    report.line("W " + file.pictures[k]);
                } catch (const HostError& error) {
                    reportFailure(report, error);
                    failed = true;
                } catch (const std::bad_alloc&) {
                    report.line("E " + file.pictures[k] + " cannot be written: there is not "
                                                          "enough memory");
                    failed = true;
                }
            }
        } catch (const HostError& error) {
            reportFailure(report, error);
            failed = true;
        }
        return failed ? EXIT_REFUSED : EXIT_DONE;
    }

    void reported(size_t n, const std::string& line) override {
        FileJob& file = *jobs[n];
        if (line.compare(0, 2, "W ") == 0) {
            file.written.push_back(line.substr(2));
            ++written;
            progress.stepDone();
        } else if (line.compare(0, 2, "L ") == 0) {
            if (file.failures.size() == 1) file.followers.push_back(line.substr(2));
        } else {
            file.failures.push_back(line.compare(0, 2, "E ") == 0 ? line.substr(2) : line);
        }
    }

    void ended(size_t n, const TaskEnd& end) override {
        FileJob& file = *jobs[n];
        if (!end.started) {
            file.failures.push_back(file.input + " cannot be converted: no process can be "
                                                 "started for it: " + strerror(end.startError));
        } else if (end.signal != 0) {
            file.failures.push_back("the conversion of " + file.input + " ended by signal " +
                                    std::to_string(end.signal) + " (" + end.signalName + ")");
        } else if (file.failures.empty() && file.written.size() != file.pages.size()) {
            file.failures.push_back("the conversion of " + file.input + " stopped with exit "
                                    "code " + std::to_string(end.exitCode));
        }
        progress.clearLine();
        printFileLine(file);
        progress.redraw();
    }

    int32_t written = 0;

  private:
    std::vector<FileJob*> jobs;
    PictureRequest request;
    Progress progress;
};

}  // namespace

int runBatchLoad(const BatchRequest& a) {
    // Made before the files are read, so that their pictures' names are checked in it.
    std::vector<std::string> made;
    if (checkFolder(a.outDir)) made = makeFolder(a.outDir);
    std::vector<FileJob> files(a.inputs.size());
    for (size_t i = 0; i < files.size(); ++i) files[i].input = a.inputs[i];
    size_t task = 0;
    bool inTask = inTaskProcess(&task);
    try {
        findPages(&files, a, inTask ? &task : nullptr);
        // A task's own process finds its parent's pictures and those of other tasks in DIR.
        if (!inTask) refuseClashes(files);
    } catch (...) {
        // A run refused as a whole leaves no folder that it made.
        removeFolders(made);
        throw;
    }

    // A task is numbered as its file is among the inputs.
    std::vector<FileJob*> all;
    std::vector<size_t> toConvert;
    int32_t pictures = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        FileJob& file = files[i];
        all.push_back(&file);
        if (inTask && i != task) continue;
        if (!file.failures.empty()) {
            printFileLine(file);
            continue;
        }
        toConvert.push_back(i);
        pictures += (int32_t)file.pages.size();
    }
    // A task's process shares the cores as its parent does; it does not know which of the
    // other files failed, so it counts them all (PNG's bytes are the same for any share).
    size_t atOnce = inTask ? files.size() : toConvert.size();
    int jobs = a.jobs ? a.jobs : usableCores();
    if ((size_t)jobs > atOnce) jobs = (int)atOnce;
    int32_t written = 0;
    if (!toConvert.empty()) {
        PictureRequest picture = a.picture;
        picture.png.threads = pngThreadsFor(jobs);
        BatchTasks tasks(all, picture, a.outDir, pictures);
        runInProcesses(tasks, toConvert, jobs);
        written = tasks.written;
    }
    interruptionSays("interrupted");
    size_t failed = 0;
    for (const FileJob& file : files) failed += file.failures.empty() ? 0 : 1;
    printf("%d %s written into %s%s", (int)written, written == 1 ? "picture" : "pictures",
           a.outDir.c_str(), made.empty() ? "" : " (a new folder)");
    if (failed) {
        printf("; %zu of %zu %s failed\n", failed, files.size(), files.size() == 1 ? "file" : "files");
    } else {
        printf(" from %zu %s\n", files.size(), files.size() == 1 ? "file" : "files");
    }
    return failed ? EXIT_REFUSED : EXIT_DONE;
}
