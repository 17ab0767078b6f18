// Add in the treatments window, as a user presses it: the new treatment's editor it opens.
#pragma once

#include "treatments/treatmentbrowser.h"
#include "treatments/treatmentedit.h"

#include <QCoreApplication>
#include <QWidget>

// The editor in insert state that Add opened under mainWindow; null when none opened.
inline TTreatmentEdit *addTreatment(TDocTreatmentAdmin &browser, QWidget &mainWindow)
{
    browser.action(QStringLiteral("btnDocAdd"))->trigger();
    QCoreApplication::processEvents();
    TTreatmentEdit *editor = nullptr;
    for (TTreatmentEdit *c : mainWindow.findChildren<TTreatmentEdit *>())
        if (c->state() == TTreatmentEdit::EditState::Insert)
            editor = c;
    return editor;
}
