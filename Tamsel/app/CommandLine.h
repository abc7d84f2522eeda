// The options that only ask the program something: `--version` and `--help`. They are answered
// before any window or display is touched, so they work on a plain terminal.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

namespace tamsel {

// "Morvane X.Y.Z", the program's name and version.
std::string versionLine();
// What `--help` prints: how to start the program, its options and the files it opens.
std::string helpText();

// When the arguments ask for the version (--version, -v) or the help (--help, -h) before any
// "--", prints the answer to `out` and returns the exit status (0); otherwise none, and the
// program starts.
std::optional<int> answerInformationOptions(int argc, const char* const* argv, std::FILE* out);

}  // namespace tamsel
