// Shared fixture pieces of the widget tests: a private program home, the UI library set up, and
// a recorder that answers the library's modal dialogs.
#pragma once

#include "core/paths.h"
#include "ui/modal.h"
#include "ui/msgdialogs.h"
#include "ui/tx11form.h"

#include <QAbstractButton>
#include <QDialog>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

// Sets TARVANE_HOME to a fresh folder so that ini and log files stay inside the test.
inline void initUiTestEnvironment(QTemporaryDir &home)
{
    qputenv("TARVANE_HOME", home.path().toUtf8());
    initProgPaths(QStringLiteral("Tarvane"));
    initUiLibrary();
    SetApplicationLanguage(false);
}

// Records each modal dialog shown and answers it by clicking the named button (or not at all).
struct DialogRecorder {
    QStringList texts;
    QStringList titles;
    QList<Qt::LayoutDirection> directions;
    QString answerButton;
    std::function<void(QDialog *)> inspect;
    ModalDialogHook previous;

    explicit DialogRecorder(const QString &button = QString())
        : answerButton(button)
    {
        previous = setModalDialogHook([this](QDialog *d) {
            auto *info = d->findChild<QLabel *>(QStringLiteral("Info"));
            texts << (info ? info->text() : QString());
            titles << d->windowTitle();
            directions << d->layoutDirection();
            if (inspect)
                inspect(d);
            if (!answerButton.isEmpty())
                if (auto *b = d->findChild<QAbstractButton *>(answerButton))
                    b->click();
        });
    }
    ~DialogRecorder() { setModalDialogHook(previous); }
};
