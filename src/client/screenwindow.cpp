// The shared frame of the MDI screen windows (see screenwindow.h).
#include "client/screenwindow.h"

#include "client/clientmainform.h"
#include "core/errors.h"
#include "core/language.h"
#include "core/registries.h"
#include "ui/formroutines.h"
#include "ui/tx11form.h"
#include "ui/tx11panel.h"

#include <QVBoxLayout>

// Builds the common frame of a screen window and offers the functions that show one and find it
// again by name. The object name set here is what raiseOpenWindow looks for, so it must match the
// name passed there.
ScreenWindow::ScreenWindow(const QString &name, const QString &captionA, const QString &captionE, QWidget *parent,
                           bool saveSize)
    : QWidget(parent)
{
    setObjectName(name);
    setAttribute(Qt::WA_DeleteOnClose);
    Fx = new Tx11Form(this);
    Fx->SetCapA(captionA);
    Fx->SetCapE(captionE);
    // Added to the options Fx already has, so its defaults stay in force.
    TxFormOptions options = Fx->Options() | FoAutoFree | FoSavePosition;
    if (saveSize)
        options |= FoSaveSize;
    Fx->SetOptions(options);
    m_layout = new QVBoxLayout(this);
    m_caption = new Tx11Panel(captionA, captionE, this);
    m_caption->setFixedHeight(28);
    m_layout->addWidget(m_caption);
    closeOnEscape(this, [this] { escapePressed(); });
}

void ScreenWindow::closeWindow()
{
    closeHostWindow(this);
}

void ScreenWindow::escapePressed()
{
    closeWindow();
}

void showScreenWindow(QWidget *window)
{
    // Set again because any QWidget may be passed, not only a ScreenWindow.
    window->setAttribute(Qt::WA_DeleteOnClose);
    showInMainWindow(window);
}

bool raiseOpenWindow(const QString &windowName)
{
    if (!FormLoaded(windowName))
        return false;
    BringFormToFront(windowName);
    return true;
}
