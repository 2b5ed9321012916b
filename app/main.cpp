// Process entry of kavrel: options, then the application (library kavrel_app).
#include <cstdio>
#include <cstring>

#include <optional>
#include <string>
#include <vector>

#include "kavrel/app/application.h"
#include "kavrel/app/simulate.h"
#include "kavrel/app/window_workers.h"
#include "kavrel/ui/version.h"

namespace {
// Printed to standard output for --help, and to standard error after the error line for an unknown
// option.
constexpr const char* kUsage =
    "Usage: kavrel [--simulate[=mouse,keyboard,pad]] [--show] [--version] [--help]\n"
    "Configurator of the Drovik Morv TZ814 mouse, keyboard and mouse pad.\n"
    "  --simulate   run against emulated devices (kavrel-devsim; default: the mouse);\n"
    "               keyboard-mono is the single-colour keyboard\n"
    "  --show       open the window at start, even without a device\n"
    "  --version    print the version and exit\n"
    "  --help       print this text and exit\n"
    "Set KAVREL_DEBUG=1 for diagnostics on standard error.\n";
} // namespace

// Options are read left to right and the first one that ends the run decides the outcome:
// --version or --help exits with 0 even when a later option is unknown, and any bad option exits
// with 2 before anything is started.
int main(int argc, char** argv) {
    kavrel::app::RunOptions options;
    std::optional<std::vector<std::string>> simulated;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("kavrel %s\n", kavrel::ui::programVersion());
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        std::string error;
        // An engaged result marks a --simulate option, and an empty device list inside it means a
        // malformed value whose reason is in error. A later --simulate replaces an earlier one.
        if (auto devices = kavrel::app::parseSimulateArgument(argv[i], &error)) {
            if (devices->empty()) {
                std::fprintf(stderr, "kavrel: --simulate: %s\n", error.c_str());
                return 2;
            }
            simulated = std::move(*devices);
            continue;
        }
        if (std::strcmp(argv[i], "--show") == 0) {
            options.showWindow = true;
            continue;
        }
        // A mistyped option must not start the program as if it had not been given.
        std::fprintf(stderr, "kavrel: unknown option '%s'\n", argv[i]);
        std::fputs(kUsage, stderr);
        return 2;
    }
    // Runs before either path, because the worker bodies must be in place before the window's
    // windowinit.
    kavrel::app::installWorkerBodies();
    if (simulated)
        return kavrel::app::runSimulated(argc, argv, options, *simulated);
    return kavrel::app::runApplication(argc, argv, options);
}
