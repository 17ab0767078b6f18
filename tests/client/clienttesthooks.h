// Answers the client's modal dialogs in tests: message dialogs are recorded and answered, and a
// test supplies what each other dialog should do.
#pragma once

#include "ui/modal.h"
#include "ui/msgdialogs.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QDialog>
#include <QLabel>
#include <QStringList>

#include <functional>

struct DialogScript
{
    QStringList messages;     // texts of the message dialogs shown, in order
    QStringList titles;       // and their titles
    bool answerYes = true;    // the answer to Yes/No questions
    std::function<void(QDialog *)> other; // every dialog that is not a message dialog

    void install()
    {
        setModalDialogHook([this](QDialog *d) {
            if (auto *m = qobject_cast<TT11FormMsg *>(d)) {
                messages << m->Info->text();
                titles << m->windowTitle();
                QAbstractButton *b = nullptr;
                if (m->BtnYes && m->BtnYes->isVisible())
                    b = answerYes ? static_cast<QAbstractButton *>(m->BtnYes) : m->BtnNo;
                else
                    b = m->BtnOk;
                if (b)
                    b->click();
                if (d->result() == 0 && d->isVisible())
                    d->done(answerYes ? QDialog::Accepted : QDialog::Rejected);
                return;
            }
            if (other)
                other(d);
            else
                d->reject();
        });
    }
    ~DialogScript() { setModalDialogHook({}); }
};
