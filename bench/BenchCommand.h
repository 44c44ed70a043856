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
};

std::vector<BenchCommand> &benchCommands();

struct BenchRegistration {
    BenchRegistration(QString name, QString usage, std::function<int(const QStringList &)> run)
    {
        benchCommands().push_back({std::move(name), std::move(usage), std::move(run)});
    }
};

// Median of the samples (milliseconds); the samples are reordered.
double benchMedian(std::vector<double> &samples);
