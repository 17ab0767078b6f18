// The client program: its set-up (clientprogram.h), the main window, then the event loop.
#include "clientprogram.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    ClientProgram program;
    program.showMainWindow();
    // The main window, still there when the program ended from the start-up sequence, goes with
    // the program's set-up.
    return app.exec();
}
