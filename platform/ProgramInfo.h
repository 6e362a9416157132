// The --help and --version options of the window programs. They are answered from the command
// line alone, before the application object exists, so they work without a display.
#pragma once

#include <optional>

namespace programinfo {

struct Program {
    const char *name;    // the program's file name, as typed
    const char *summary; // one sentence on what it is for
    bool keepsSettings;  // whether it has a settings file (see SettingsFile.h)
};

// When the arguments ask for help (-h, --help) or the version (-v, --version), prints it to
// standard output and returns the exit status 0; otherwise nothing, and the program goes on.
std::optional<int> answerInfoOptions(int argc, const char *const *argv, const Program &program);

} // namespace programinfo
