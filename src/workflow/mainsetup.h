// The setup window: the administrator's setup editors on the pages of one window, each page
// shown only to users with the Open right on its editor's screen key.
#pragma once

#include <QWidget>

class QPushButton;
class Tx11Form;
class Tx11PageControl;
class Tx11TabSheet;

class TMainSetup : public QWidget
{
    Q_OBJECT
public:
    explicit TMainSetup(QWidget *parent = nullptr);
    ~TMainSetup() override;

    // Fills the pages in order; a page without the right has its tab hidden. An editor that
    // fails stops the remaining pages and is shown; the pages filled so far stay.
    void fillPages();
    // The inner page of a screen key (null for an unknown key).
    Tx11TabSheet *pageOf(const QString &screenKey) const;
    // Puts the focus on the tabs of the pages shown, where Ctrl+Tab turns them.
    void focusPages();

    Tx11Form *Fx;
    Tx11PageControl *Outer, *Setup, *Treatments;
    QPushButton *btnExit;
};

// Entry procedure (window "MainSetup"; no screen right of its own, every page has its own).
// The screens of the setup window's pages: a user holding one of them may open it.
QStringList mainSetupScreens();
void ShowMainSetup();
void RegisterMainSetupScreens();
