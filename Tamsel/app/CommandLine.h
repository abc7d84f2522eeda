// The program's command line, read before any window or display is touched, so that the
// questions (--help, --version) and the mistakes are answered on a plain terminal.
#pragma once

#include <QStringList>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tamsel {

// "Morvane X.Y.Z", the program's name and version.
std::string versionLine();
// What `--help` prints: how to start the program, its options and the files it opens.
std::string helpText();
// The usage line and the options, shown after a mistake.
std::string usageText();

// What the arguments ask for.
struct CommandLine {
    enum class Request {
        start,       // open the window (and `files`)
        help,        // --help, -h
        version,     // --version, -v
        listSamples, // --list-samples: print where the sample disks are
        mistake,     // an argument that is no option, or an option used wrongly
    };
    Request request = Request::start;
    // The files to open, made absolute, in the order given ("file://" addresses as their paths).
    std::vector<std::filesystem::path> files;
    // The options Qt's own application object takes (-platform, -style, -reverse, …), each
    // with its value, for that object alone.
    QStringList qtOptions;
    // For a mistake: what was wrong, naming the argument.
    QString mistake;
};

// Reads `arguments`, the program's name first. Options end at "--": every later argument is a
// file. Before it, an argument that starts with "-" (and is not "-" alone) is an option, and
// one that no option has is a mistake; a file of such a name is given as ./-name or after "--".
CommandLine readCommandLine(const QStringList& arguments);

// Answers --help and --version on `out` and a mistake on `errors` (naming it, then the
// usage), and returns the exit status: 0, or 2 for a mistake. None when the program is to
// go on.
std::optional<int> answerCommandLine(const CommandLine& command, std::FILE* out, std::FILE* errors);

} // namespace tamsel
