/*
 * Runs one bench command picked by the first argument from the list that benchCommands returns. A
 * missing or unknown name prints a usage list sorted by name and returns 2. The name is matched
 * twice: first in raw argv, to choose between a console-only QCoreApplication and a QApplication,
 * then in the application's arguments, to run the command with the remaining arguments.
 */
#include "BenchCommand.h"

#include "platform/MemoryAdvice.h"

#include <QApplication>
#include <QTextStream>

#include <algorithm>
#include <memory>

std::vector<BenchCommand> &benchCommands()
{
    static std::vector<BenchCommand> commands;
    return commands;
}

// Sorts the caller's vector in place. Empty gives 0; {3, 1, 2} gives 2, and {4, 1, 3, 2} averages
// the middle pair 2 and 3 to 2.5.
double benchMedian(std::vector<double> &samples)
{
    if (samples.empty())
        return 0;
    std::sort(samples.begin(), samples.end());
    const size_t mid = samples.size() / 2;
    return samples.size() % 2 ? samples[mid] : (samples[mid - 1] + samples[mid]) / 2;
}

int main(int argc, char *argv[])
{
    MemoryAdvice::limitHeaps(); // as the program does
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Commands are looked up by their name in argv before any application
    // exists; QCoreApplication::arguments() then gives the same list.
    const BenchCommand *chosen = nullptr;
    for (const BenchCommand &command : benchCommands()) {
        if (argc > 1 && command.name == QString::fromLocal8Bit(argv[1]))
            chosen = &command;
    }
    std::unique_ptr<QCoreApplication> app;
    // When no command matched, a QApplication is made, so the usage path runs under the GUI
    // application.
    if (chosen && !chosen->needsGui)
        app = std::make_unique<QCoreApplication>(argc, argv);
    else
        app = std::make_unique<QApplication>(argc, argv);
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    QTextStream err(stderr);
    if (!args.isEmpty()) {
        const QString name = args.takeFirst();
        for (const BenchCommand &command : benchCommands()) {
            if (command.name == name)
                return command.run(args);
        }
        err << "quillon-bench: unknown command " << name << "\n";
    }
    err << "usage:\n";
    // auto deduces a value type here, so the sort reorders a copy and leaves benchCommands in its
    // own order.
    auto commands = benchCommands();
    std::sort(commands.begin(), commands.end(), [](const auto &a, const auto &b) { return a.name < b.name; });
    for (const BenchCommand &command : commands)
        err << "  quillon-bench " << command.name << " " << command.usage << "\n";
    return 2;
}
