#pragma once

#include <QStringList>

#include <functional>
#include <vector>

// Each subcommand of quillon-bench lives in a file of its own and registers
// itself with a static BenchRegistration, so that adding one touches nothing else.
struct BenchCommand {
    QString name;
    QString usage;
    std::function<int(const QStringList &args)> run;
    // Whether the command shows or paints anything. A command that does not
    // runs without the GUI application, so that a child process measured
    // against a command-line tool carries no window-system start-up.
    bool needsGui = true;
};

enum class BenchGui { Needed, NotNeeded };

std::vector<BenchCommand> &benchCommands();

struct BenchRegistration {
    BenchRegistration(QString name, QString usage, std::function<int(const QStringList &)> run,
                      BenchGui gui = BenchGui::Needed)
    {
        benchCommands().push_back({std::move(name), std::move(usage), std::move(run), gui == BenchGui::Needed});
    }
};

// Median of the samples (milliseconds); the samples are reordered.
double benchMedian(std::vector<double> &samples);
