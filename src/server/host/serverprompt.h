// How the server host talks to whoever runs it: message boxes on a desktop, the log file when
// there is no display. Without a display every question takes the answer that destroys nothing.
#pragma once

#include <QString>

// False with QT_QPA_PLATFORM=offscreen or minimal, or when no GUI platform is running.
bool serverHasDisplay();

// For tests and tools: force the headless behaviour even when a display exists.
void setServerHeadless(bool headless);

// Each also appends pText to the log file, so a headless run leaves a trace of it.
void serverShowError(const QString &pText);
void serverShowInfo(const QString &pText);
// True for Yes. The default button is No; headless the answer is No.
bool serverAskYesNo(const QString &pText);
