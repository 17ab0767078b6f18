// What a user does in a date box, as keys and clicks sent through Qt Test, shared by the tests
// of the date boxes of every screen. Steps: "click" (into the middle of the text), "selectall"
// (Ctrl+A), "home", "end", "bs" (Backspace), "shiftleft" (Shift+Left), "type:<text>" (each
// character as the keyboard sends it, digits of any script), "paste:<text>" (Ctrl+V with the
// text on the clipboard).
#pragma once

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QStringList>
#include <QTest>

inline void runDateBoxSteps(QLineEdit *edit, const QStringList &steps)
{
    // Keys go where the focus is (a date widget takes them itself, not its line edit).
    const auto keys = [edit] { return QApplication::focusWidget() ? QApplication::focusWidget() : edit; };
    for (const QString &step : steps) {
        if (step == QLatin1String("click")) {
            QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(edit->width() / 2, edit->height() / 2));
        } else if (step == QLatin1String("selectall")) {
            QTest::keyClick(keys(), Qt::Key_A, Qt::ControlModifier);
        } else if (step == QLatin1String("home")) {
            QTest::keyClick(keys(), Qt::Key_Home);
        } else if (step == QLatin1String("end")) {
            QTest::keyClick(keys(), Qt::Key_End);
        } else if (step == QLatin1String("bs")) {
            QTest::keyClick(keys(), Qt::Key_Backspace);
        } else if (step == QLatin1String("shiftleft")) {
            QTest::keyClick(keys(), Qt::Key_Left, Qt::ShiftModifier);
        } else if (step.startsWith(QLatin1String("type:"))) {
            for (const QChar c : step.mid(5)) {
                const int key = c.unicode() < 128 ? QKeySequence(QString(c))[0].key() : Qt::Key_unknown;
                QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
                QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
                QApplication::sendEvent(keys(), &press);
                QApplication::sendEvent(keys(), &release);
            }
        } else if (step.startsWith(QLatin1String("paste:"))) {
            QApplication::clipboard()->setText(step.mid(6));
            QTest::keyClick(keys(), Qt::Key_V, Qt::ControlModifier);
        } else {
            QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
        }
    }
}
