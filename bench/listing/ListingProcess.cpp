// quillon-bench-list FOLDER [--comments-and-tags]: a pane's listing in a
// process that holds nothing else. It is linked with only the libraries the
// listing uses (Qt Core, ICU, the C++ library), as `ls` is with its own, so
// that its peak memory is what listing a folder costs; `quillon-bench large`
// runs it beside `ls -l` and its own listing child, which carries the
// window's libraries as the program does.
#include "BenchListing.h"

#include <QFile>

int main(int argc, char **argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args.append(QFile::decodeName(argv[i]));
    return runBenchListing(args);
}
