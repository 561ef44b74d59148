// quorril-fits-manual VERSION OUT: writes the manual page quorril-fits.1 from the text that
// --help prints, so that the two never say different things. The program's help gives the
// name, the synopsis, the description and the exit status; each command's help its own
// section; their examples the EXAMPLES. A help text that does not have the shape read here
// (usage first, then paragraphs and indented lists, exit codes, examples) fails the build.
#include <stdio.h>

#include <string>
#include <vector>

#include "commands/HelpText.h"

namespace {

using Lines = std::vector<std::string>;

struct Fault {
    std::string what;
};

[[noreturn]] void fault(const std::string& what) { throw Fault{what}; }

Lines linesOf(const std::string& text) {
    Lines lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The text's blocks: runs of lines between blank lines.
std::vector<Lines> blocksOf(const std::string& text) {
    std::vector<Lines> blocks(1);
    for (const std::string& line : linesOf(text)) {
        if (line.empty()) {
            if (!blocks.back().empty()) blocks.emplace_back();
        } else {
            blocks.back().push_back(line);
        }
    }
    if (blocks.back().empty()) blocks.pop_back();
    return blocks;
}

size_t indentOf(const std::string& line) { return line.find_first_not_of(' '); }

std::string trimmed(const std::string& text) {
    size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Text as roff shows it as written: a minus sign for every '-' (so that options can be
// pasted and searched for), backslashes escaped, characters beyond ASCII by their code,
// and a line that would read as a request kept as text.
std::string roff(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = (unsigned char)text[i];
        if (c == '-') {
            out += "\\-";
        } else if (c == '\\') {
            out += "\\e";
        } else if (c < 0x80) {
            out += (char)c;
        } else {
            int more = c >= 0xf0 ? 3 : c >= 0xe0 ? 2 : c >= 0xc0 ? 1 : -1;
            if (more < 0 || i + more >= text.size()) {
                fault("the help text holds a byte that is not UTF-8");
            }
            unsigned code = c & (0x3f >> more);
            for (int k = 1; k <= more; ++k) code = code << 6 | ((unsigned char)text[i + k] & 0x3f);
            i += more;
            char name[16];
            snprintf(name, sizeof name, "\\[u%04X]", code);
            out += name;
        }
    }
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out = "\\&" + out;
    return out;
}

// A filled paragraph: each line of the help text as a line of input, roff joins them.
std::string paragraph(const Lines& lines) {
    std::string out = ".PP\n";
    for (const std::string& line : lines) out += roff(trimmed(line)) + "\n";
    return out;
}

// Lines as the help text lays them out, in a fixed-width font, indented by `drop` less.
std::string asWritten(const Lines& lines, size_t drop) {
    std::string out = ".nf\n";
    for (const std::string& line : lines) {
        if (indentOf(line) < drop) fault("a line of a usage or example block is not indented: " + line);
        out += roff(line.substr(drop)) + "\n";
    }
    return out + ".fi\n";
}

// A description line of an indented list, with the column where its text starts.
struct Placed {
    size_t column;
    std::string text;
};

std::string list(const std::vector<Placed>& lines);

// An item's description: lines at its first line's column are text, filled; deeper lines
// are a list of their own, shown indented.
std::string description(const std::vector<Placed>& lines) {
    std::string out;
    size_t k = 0;
    size_t column = lines.empty() ? 0 : lines[0].column;
    while (k < lines.size()) {
        if (lines[k].column == column) {
            out += roff(lines[k].text) + "\n";
            ++k;
            continue;
        }
        if (lines[k].column < column) fault("a description goes left of its text: " + lines[k].text);
        std::vector<Placed> nested;
        while (k < lines.size() && lines[k].column > column) nested.push_back(lines[k++]);
        out += ".RS\n" + list(nested) + ".RE\n";
    }
    return out;
}

// An indented list: a line at the list's column begins an item, its term up to the first
// two spaces; the rest of that line and the deeper lines after it describe it.
std::string list(const std::vector<Placed>& lines) {
    std::string out;
    size_t column = lines[0].column;
    size_t k = 0;
    while (k < lines.size()) {
        const Placed& first = lines[k++];
        if (first.column != column) fault("an indented list begins deeper than its items: " + first.text);
        size_t gap = first.text.find("  ");
        std::string term = first.text.substr(0, gap);
        std::vector<Placed> rest;
        if (gap != std::string::npos) {
            size_t start = first.text.find_first_not_of(' ', gap);
            rest.push_back({column + start, first.text.substr(start)});
        }
        while (k < lines.size() && lines[k].column > column) rest.push_back(lines[k++]);
        out += ".TP\n\\fB" + roff(term) + "\\fR\n" + description(rest);
    }
    return out;
}

std::string indentedList(const Lines& block) {
    std::vector<Placed> placed;
    for (const std::string& line : block) placed.push_back({indentOf(line), trimmed(line)});
    return list(placed);
}

// "Exit codes: 0 done; 1 ...; 2 ...": an item per code.
std::string exitCodes(const Lines& block) {
    std::string text;
    for (const std::string& line : block) text += (text.empty() ? "" : " ") + trimmed(line);
    const std::string lead = "Exit codes: ";
    text = text.substr(lead.size());
    if (!text.empty() && text.back() == '.') text.pop_back();
    std::string out = ".PD 0\n";  // a line a code
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find("; ", start);
        if (end == std::string::npos) end = text.size();
        std::string code = text.substr(start, end - start);
        size_t space = code.find(' ');
        if (space == std::string::npos || code.find_first_not_of("0123456789") != space) {
            fault("an exit code does not begin with its number: " + code);
        }
        out += ".TP\n\\fB" + code.substr(0, space) + "\\fR\n" + roff(code.substr(space + 1)) + "\n";
        start = end + 2;
    }
    return out + ".PD\n";
}

bool startsWith(const std::string& text, const std::string& lead) {
    return text.compare(0, lead.size(), lead) == 0;
}

// The blocks of a help text after its usage, each as a paragraph or a list; the exit codes
// and the examples are kept apart.
struct Body {
    std::string text;
    std::string exitCodes;
    Lines examples;
};

Body bodyOf(const std::vector<Lines>& blocks, size_t from) {
    Body body;
    for (size_t b = from; b < blocks.size(); ++b) {
        const Lines& block = blocks[b];
        if (startsWith(block[0], "Exit codes: ")) {
            body.exitCodes = exitCodes(block);
        } else if (block[0] == "Examples:") {
            body.examples.assign(block.begin() + 1, block.end());
        } else {
            // Runs of lines at the margin are paragraphs, indented runs lists: a paragraph may
            // lead into a list and go on after it.
            size_t k = 0;
            while (k < block.size()) {
                bool indented = indentOf(block[k]) > 0;
                size_t end = k;
                while (end < block.size() && (indentOf(block[end]) > 0) == indented) ++end;
                Lines run(block.begin() + k, block.begin() + end);
                body.text += indented ? indentedList(run) : paragraph(run);
                k = end;
            }
        }
    }
    if (body.exitCodes.empty()) fault("a help text has no exit codes");
    return body;
}

std::string manualPage(const std::string& version) {
    const std::string program = "quorril-fits";
    std::vector<Lines> overview = blocksOf(helpText(Command::Help));
    if (overview.size() < 3 || overview[0].size() != 1 || !startsWith(overview[0][0], program + ": ") ||
        overview[1][0] != "Usage:") {
        fault("the program's help does not begin with its name and its usage");
    }
    Body about = bodyOf(overview, 2);
    std::string page =
        ".\\\" Made by quorril-fits-manual from the text of quorril-fits --help\n"
        ".\\\" (tools/quorril-fits/commands/HelpText.cpp): change that text, not this page.\n"
        ".TH QUORRIL\\-FITS 1 \"\" \"fltfits " + version + "\" \"User Commands\"\n"
        // No word broken at a line's end (a program's name, an option), no stretched spaces.
        ".nh\n.ad l\n"
        ".SH NAME\n" + roff(program) + " \\- " + roff(overview[0][0].substr(program.size() + 2)) + "\n"
        ".SH SYNOPSIS\n" + asWritten(Lines(overview[1].begin() + 1, overview[1].end()), 2) +
        ".SH DESCRIPTION\n" + about.text + ".SH COMMANDS\n";
    std::string examples;
    const struct {
        Command command;
        const char* name;
    } commands[] = {{Command::Info, "info"}, {Command::Load, "load"}, {Command::Save, "save"}};
    for (const auto& c : commands) {
        std::vector<Lines> help = blocksOf(helpText(c.command));
        const std::string usage = "Usage: " + program + " " + c.name + " ";
        if (help.empty() || !startsWith(help[0][0], usage)) {
            fault(std::string("the help of ") + c.name + " does not begin with its usage");
        }
        help[0][0] = "       " + help[0][0].substr(7);
        Body body = bodyOf(help, 1);
        if (body.examples.empty()) fault(std::string("the help of ") + c.name + " has no example");
        page += ".SS \"" + roff(program + " " + c.name) + "\"\n" + asWritten(help[0], 7) + body.text +
                ".PP\nExit codes:\n.RS\n" + body.exitCodes + ".RE\n";
        examples += ".PP\n" + roff(c.name) + ":\n.RS\n" + asWritten(body.examples, 2) + ".RE\n";
    }
    page += ".SH \"EXIT STATUS\"\n" + about.exitCodes + ".SH EXAMPLES\n" + examples +
            ".SH \"SEE ALSO\"\n" +
            roff("The README of fltfits, share/doc/fltfits/README.md in the tree where " + program +
                 " is installed, says what it reads and writes, and why.") + "\n";
    return page;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: quorril-fits-manual VERSION OUT\n");
        return 2;
    }
    std::string page;
    try {
        page = manualPage(argv[1]);
    } catch (const Fault& f) {
        fprintf(stderr, "quorril-fits-manual: %s\n", f.what.c_str());
        return 1;
    }
    FILE* out = fopen(argv[2], "w");
    if (!out) {
        perror(argv[2]);
        return 1;
    }
    bool written = fwrite(page.data(), 1, page.size(), out) == page.size();
    if (fclose(out) != 0 || !written) {
        perror(argv[2]);
        remove(argv[2]);
        return 1;
    }
    return 0;
}
