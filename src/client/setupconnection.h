// The connection-settings dialog: edits the client ini's [Connection] section and tests the
// settings on a connection of its own before saving them.
#pragma once

#include <QDialog>

class QCheckBox;
class QRadioButton;
class QToolButton;
class QPushButton;
class QWidget;
class Tx11Edit;
class TSQLConnection;

class TSetupConnection : public QDialog
{
    Q_OBJECT
public:
    explicit TSetupConnection(QWidget *owner = nullptr);

    QRadioButton *rbLocal, *rbNetwork, *rbInternet;
    QWidget *pnlLocal, *pnlNetwork, *pnlInternet;
    Tx11Edit *xTCP1, *xTCP2, *xHost2, *xHTTP, *xHost3, *xPath;
    // Encrypted connection: the server's certificate is trusted through a CA file (PEM) or its
    // SHA-256 fingerprint.
    QCheckBox *xTLS;
    QWidget *pnlTLS;
    Tx11Edit *xCAFile, *xFingerprint;
    QToolButton *btnCAFile;
    QPushButton *btnOk, *btnCancel;
    TSQLConnection *Conn;

    // Reads [Connection] into the fields (run on opening).
    void FxBeforeOpen();
    // Tests the chosen settings; saves them and closes with OK when the test succeeds.
    void Button_Click();

private:
    void enablePanels();
    void chooseCAFile();
};
