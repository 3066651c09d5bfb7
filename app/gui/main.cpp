// varivez: the desktop program. Every argument is one file or folder name to optimize.
#include <QApplication>

#include "app/MizerBrain.h"
#include "app/PTOptAdapter.h"
#include "app/gui/kapp.h"

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    IgnoreFileSizeLimitSignal();
    return RunVarivez(ExecutableDirectory(), QApplication::arguments().mid(1),
                      [] { return std::make_unique<PTOptAdapter>(); });
}
