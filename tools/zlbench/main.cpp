// zlbench: measurements of the project's libraries on the simulated board.
//
//   zlbench flash --key FILE [--runs N] [--json]
//   zlbench sampling [--interval SECONDS] [--plugin FILE] [--json]   (where the 32-bit plug-in is built)
//
// Exit codes: 0 the measurements were made and printed; 1 they could not be (a mistake on the
// command line, a key that cannot be read, a run that failed: one line on stderr); 2 the library
// refused a capsule (one line on stderr), as the other tools answer a library's refusal.
#include "tools/common/Command.h"
#include "tools/common/Console.h"
#include "tools/common/Subcommands.h"
#include "tools/common/ToolError.h"
#include "tools/zlbench/FlashBench.h"
#ifdef ZLBENCH_SAMPLING
#include "tools/zlbench/SamplingBench.h"
#endif

#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>
#include <string>

int main(int argc, char **argv)
{
    CLI::App app{"Measurements of the project's libraries on the simulated board.", "zlbench"};
    app.require_subcommand(1);
    zlbench::FlashBench::Options options;
    bool json = false;
    CLI::App *flash = app.add_subcommand(
        "flash", "the BIOS update library's update of the default board with an identical image, one with a "
                 "block of FV_MAIN changed and one different everywhere: flash requests against the fewest "
                 "possible, bytes compared, SPI NOR time and the library's CPU time against a 16 MiB memcmp");
    flash
        ->add_option("--key", options.keyPath,
                     "the private key the board's secure flash trusts, to sign the capsules")
        ->required();
    flash->add_option("--runs", options.runs, "runs of each case; the times are the best of them (default 3)")
        ->check(CLI::Range(1u, 100u));
    flash->add_flag("--json", json, "print JSON instead of text");
#ifdef ZLBENCH_SAMPLING
    zlbench::SamplingBench::Options sampling;
    CLI::App *samplingCommand = app.add_subcommand(
        "sampling",
        "one sampling round of zlhub serve on the default board: its driver calls by kind and the "
        "time it holds the ISA-bus mutex, priced at a stated cost per access");
    samplingCommand
        ->add_option("--interval", sampling.intervalSeconds,
                     "the sampling interval the figure is "
                     "a share of, in seconds (default 1)")
        ->check(CLI::Range(0.001, 86400.0));
    samplingCommand->add_option("--plugin", sampling.pluginPath,
                                "the plug-in (default: the one beside zlbench)");
    samplingCommand->add_flag("--json", json, "print JSON instead of text");
#endif

    if (std::optional<int> done = parseCommandLine(app, argc, argv, "zlbench"))
        return *done;

    try {
#ifdef ZLBENCH_SAMPLING
        if (samplingCommand->parsed()) {
            zlbench::SamplingBench::Measurement measured = zlbench::SamplingBench::run(sampling);
            Console::print(json ? zlbench::SamplingBench::json(measured, sampling)
                                : zlbench::SamplingBench::text(measured, sampling));
            return 0;
        }
#endif
        std::vector<zlbench::FlashBench::Measurement> measured = zlbench::FlashBench::run(options);
        Console::print(json ? zlbench::FlashBench::json(measured, options)
                            : zlbench::FlashBench::text(measured, options));
        return 0;
    } catch (const zlbench::FlashBench::CapsuleRefused &error) {
        Console::fail("zlbench", error.what());
        return Tool::kExitRefused;
    } catch (const std::exception &error) {
        return Console::fail("zlbench", error.what());
    }
}
