/*
 * Sorts the program's arguments into a request, a list of files and the options left for Qt, then
 * answers the requests that need no window. readCommandLine first sets Qt's options aside, lets
 * QCommandLineParser judge what remains, and turns a failure into a message. answerCommandLine
 * prints the outcome and gives an exit status, or nothing when the caller has to carry on. The
 * help, the usage text and the parser draw on one option table, so what is listed is what is
 * accepted.
 */
#include "CommandLine.h"

#include "MorvaneVersion.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <array>

namespace tamsel {

namespace {

// The program's own options, in the order the help lists them; a short name comes first.
struct OptionText {
    QStringList names;
    const char* description;
};

// readCommandLine picks its options by position in this list (0 help, 1 version, 2 list-samples),
// so reordering it or inserting before the end means changing those indexes too.
const std::vector<OptionText>& ownOptions() {
    static const std::vector<OptionText> options{
        {{QStringLiteral("h"), QStringLiteral("help")}, "show this help and exit"},
        {{QStringLiteral("v"), QStringLiteral("version")}, "show the version and exit"},
        {{QStringLiteral("list-samples")}, "print where the sample disks are and exit"},
    };
    return options;
}

// How "--" is listed with the options.
constexpr const char* endOfOptions = "every later argument is a file, even if it starts with -";

// The options Qt's application object reads for itself (QGuiApplication and QApplication), with
// whether a value follows. They are handed to it as given and take no part in the rest.
struct QtOption {
    // Written without dashes, as optionName returns it.
    const char* name;
    bool value;
};
// The count in the type has to follow the entries: too small does not compile, and too large
// leaves entries with a null name.
constexpr std::array<QtOption, 17> qtOptions{{
    {"platform", true},
    {"platformpluginpath", true},
    {"platformtheme", true},
    {"plugin", true},
    {"qwindowgeometry", true},
    {"geometry", true},
    {"qwindowicon", true},
    {"qwindowtitle", true},
    {"session", true},
    {"display", true},
    {"style", true},
    {"stylesheet", true},
    {"qmljsdebugger", true},
    {"reverse", false},
    {"widgetcount", false},
    {"nograb", false},
    {"dograb", false},
}};

// An argument's option name: without its one or two dashes and any "=value".
QString optionName(const QString& argument) {
    // "--style=fusion" and "-style" both give "style": two dashes or one are cut, then everything
    // from the first "=" on.
    const qsizetype dashes = argument.startsWith(QLatin1String("--")) ? 2 : 1;
    return argument.mid(dashes).section(QLatin1Char('='), 0, 0);
}

bool looksLikeOption(const QString& argument) {
    // A lone "-" is too short to be an option and passes as a file name.
    return argument.size() > 1 && argument.startsWith(QLatin1Char('-'));
}

const QtOption* qtOption(const QString& argument) {
    // "--" has to be refused here because it passes looksLikeOption, having two characters.
    if (!looksLikeOption(argument) || argument == QLatin1String("--")) return nullptr;
    const QString name = optionName(argument);
    // Whole names are compared, so "-platformtheme" is not taken for "-platform". The pointer
    // returned leads into the constant array and stays good for the life of the program.
    const auto found =
        std::find_if(qtOptions.begin(), qtOptions.end(),
                     [&](const QtOption& option) { return name == QLatin1String(option.name); });
    return found == qtOptions.end() ? nullptr : &*found;
}

std::string optionsList() {
    std::vector<std::pair<std::string, std::string>> rows;
    for (const OptionText& option : ownOptions()) {
        // An option without a short name is indented by four, the width of "-h, ", so that the
        // long names line up.
        std::string label = option.names.front().size() == 1 ? "" : "    ";
        for (const QString& name : option.names) {
            if (&name != &option.names.front()) label += ", ";
            label += (name.size() == 1 ? "-" : "--") + name.toStdString();
        }
        rows.emplace_back(label, option.description);
    }
    rows.emplace_back("    --", endOfOptions);
    // Descriptions start two spaces after the widest label. "--list-samples" with its indent is 18
    // wide, so "-h, --help", which is 10, gets 18 + 2 - 10 = 10 spaces.
    std::size_t width = 0;
    for (const auto& row : rows)
        width = std::max(width, row.first.size());
    std::string text = "Options:\n";
    for (const auto& [label, description] : rows)
        text += "  " + label + std::string(width + 2 - label.size(), ' ') + description + "\n";
    return text;
}

std::filesystem::path absoluteFile(QString argument) {
    if (argument.startsWith(QLatin1String("file://"))) argument = QUrl(argument).toLocalFile();
    // Relative names are resolved against the directory current at this moment, and "." and ".."
    // are folded away: "./-x.dmg" given in /home/disks becomes "/home/disks/-x.dmg". The file need
    // not exist.
    return QDir::cleanPath(QFileInfo(argument).absoluteFilePath()).toStdString();
}

} // namespace

std::string versionLine() {
    return std::string("Morvane ") + morvane::version;
}

std::string usageText() {
    return "Usage: morvane [OPTION]... [--] [FILE]...\n\n" + optionsList();
}

std::string helpText() {
    return "Usage: morvane [OPTION]... [--] [FILE]...\n"
           "Opens classic Macintosh and early PC disk images, lets you browse and preview the files\n"
           "inside, and copies them out or converts them; also copies the songs off an old iPod.\n"
           "A FILE given while Morvane runs opens in the window already open.\n"
           "\n" +
           optionsList() +
           "\n"
           "Files it opens:\n"
           "  DiskCopy 4.2 images (.image, .dsk, .img), NDIF and UDIF images (.img, .dmg, .smi),\n"
           "  Toast and ISO 9660 images (.toast, .iso, .cdr), raw floppy, CD and hard-disk images\n"
           "  (.img, .dsk, .hda, .raw) with HFS, MFS, FAT12/16 or ISO 9660 volumes;\n"
           "  MacBinary (.bin), AppleSingle and AppleDouble files, BinHex (.hqx);\n"
           "  single classic files: MacPaint (.pntg, .mac), PICT (.pict, .pct), MacWrite, WriteNow,\n"
           "  AppleWorks and WordPerfect documents.\n";
}

// Works in two passes, because the parser would reject Qt's options as unknown. On a mistake it
// returns early with `files` empty; `qtOptions` is filled by then in either case.
CommandLine readCommandLine(const QStringList& arguments) {
    CommandLine command;
    // Qt's own options go aside as given; the rest is read by the parser.
    QStringList rest{arguments.isEmpty() ? QStringLiteral("morvane") : arguments.front()};
    // Starts at 1 because the program's name already leads `rest`; the parser skips its first
    // entry as that name.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument == QLatin1String("--")) {
            // The "--" is passed on with what follows it, so the parser too stops reading options
            // there. After it, even "-style" is a file.
            rest << arguments.mid(i);
            break;
        }
        const QtOption* option = qtOption(argument);
        if (!option) {
            rest << argument;
            continue;
        }
        command.qtOptions << argument;
        // "-style fusion" moves two arguments, "-style=fusion" just one. The value is taken even
        // if it begins with a dash, and skipping it through `i` keeps it from being read as a
        // file. As the last argument, the option goes to Qt without a value.
        if (option->value && !argument.contains(QLatin1Char('=')) && i + 1 < arguments.size())
            command.qtOptions << arguments[++i];
    }

    QCommandLineParser parser;
    // "-x.dmg" is one unknown option, not the five short options x, ., d, m and g.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // Kept in the order of ownOptions, since the isSet calls further down go by index.
    std::vector<QCommandLineOption> options;
    for (const OptionText& text : ownOptions())
        options.emplace_back(text.names, QString::fromUtf8(text.description));
    for (const QCommandLineOption& option : options)
        parser.addOption(option);
    if (!parser.parse(rest)) {
        command.request = CommandLine::Request::mistake;
        const QStringList unknown = parser.unknownOptionNames();
        // Parsing can fail with no unknown name, for instance when "--help=1" gives a value to an
        // option that takes none. The parser's own sentence is then used, its first letter lowered
        // because it is printed after "morvane: ".
        if (unknown.isEmpty()) {
            command.mistake = parser.errorText();
            if (!command.mistake.isEmpty()) command.mistake[0] = command.mistake[0].toLower();
            return command;
        }
        // Named as it was typed.
        QString typed = unknown.front();
        // The parser reports names without dashes or value, so the arguments are searched for the
        // first that reduces to that name: "x.dmg" is traced back to "-x.dmg". The search ends at
        // "--", as later arguments are files. If nothing matches, the bare name is shown.
        for (const QString& argument : rest.mid(1)) {
            if (argument == QLatin1String("--")) break;
            if (looksLikeOption(argument) && optionName(argument) == unknown.front()) {
                typed = argument;
                break;
            }
        }
        command.mistake = QStringLiteral("unknown option '%1'").arg(typed);
        // A file whose name begins with a dash is a likely cause, so the hint is added only if
        // such a file exists, checked relative to the current directory.
        if (QFileInfo::exists(typed))
            command.mistake +=
                QStringLiteral("\nTo open the file %1, give it as ./%1 or after --.").arg(typed);
        return command;
    }
    // With several of these given, the first tested wins whatever their order: "--version --help"
    // shows the help.
    if (parser.isSet(options[0]))
        command.request = CommandLine::Request::help;
    else if (parser.isSet(options[1]))
        command.request = CommandLine::Request::version;
    else if (parser.isSet(options[2]))
        command.request = CommandLine::Request::listSamples;
    // Filled for the other requests too, so a caller must look at `request` before opening
    // anything.
    for (const QString& argument : parser.positionalArguments())
        command.files.push_back(absoluteFile(argument));
    return command;
}

// Nothing is kept between calls, and only the two given streams are written to: requested answers
// go to `out`, complaints to `errors`, so redirected output stays free of error text.
std::optional<int> answerCommandLine(const CommandLine& command, std::FILE* out,
                                     std::FILE* errors) {
    switch (command.request) {
    case CommandLine::Request::help:
        std::fputs(helpText().c_str(), out);
        return 0;
    case CommandLine::Request::version:
        std::fprintf(out, "%s\n", versionLine().c_str());
        return 0;
    case CommandLine::Request::mistake:
        // The message may repeat a typed argument, so it is converted to the locale's encoding for
        // the terminal.
        std::fprintf(errors, "morvane: %s\n", command.mistake.toLocal8Bit().constData());
        std::fputs(usageText().c_str(), errors);
        return 2;
    case CommandLine::Request::start:
    // Not answered here: the caller gets no status and must tell this request from `start` by
    // itself.
    case CommandLine::Request::listSamples:
        break;
    }
    return std::nullopt;
}

} // namespace tamsel
