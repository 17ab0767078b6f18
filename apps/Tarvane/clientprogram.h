// How the client program is put together, in one place: main() builds the client with it, and
// so do the tests that check what the program wires (a screen, button or procedure the program
// leaves unwired shows there as it would to a user).
#pragma once

#include <memory>

class TClientMainForm;
class TDM;

class ClientProgram
{
public:
    // The program's home (TARVANE_HOME, see core/paths.h) and names, the widget library, every
    // subsystem's screens and procedures in the order the screen lists show them, and the
    // connection component. Once per process: the registries keep what is registered.
    ClientProgram();
    ~ClientProgram();
    ClientProgram(const ClientProgram &) = delete;
    ClientProgram &operator=(const ClientProgram &) = delete;

    // Every subsystem's screens and procedures, in the order the screen lists show them (what
    // the constructor registers; tests that build their own session register the same).
    static void registerScreens();
    // The program's name for Qt (the constructor's; window titles are the windows' own).
    static void nameProgram();

    // A new main window, shown; its start-up sequence (connect, version check, log in, the
    // treatments window, the workflow pass) runs from its timer once the event loop turns.
    TClientMainForm *showMainWindow();

private:
    std::unique_ptr<TDM> m_dm;
};
