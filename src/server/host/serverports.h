// The server's two ports: section "Port" of the server ini and the dialog that asks for them.
#pragma once

#include <QDialog>
#include <QString>

class IniFile;
class QLineEdit;

inline constexpr int DefaultTCPPort = 2010;
inline constexpr int DefaultHTTPPort = 8080;

// The ports of this run. TCPPort 0: none configured. HTTPPort 0: the HTTP transport is off.
extern int TCPPort;
extern int HTTPPort;

// Checks the two texts of the port dialog. Empty string when they are good, else the message
// to show; on success tcp and http hold the ports (an empty or "0" HTTP text gives 0: off).
QString validatePortTexts(const QString &tcpText, const QString &httpText, int *tcp, int *http);

// Fills TCPPort and HTTPPort from ini ("Port", "TCP"/"HTTP"). When no usable TCP port is
// configured it shows the port dialog (headless: answers False). False: end the program
// without starting anything; *error then says why (a missing or bad port, the dialog cancelled:
// *cancelled is set then, and the program ends without a message box).
bool ReadServerPorts(IniFile &ini, QString *error = nullptr, bool *cancelled = nullptr);

// The port dialog. On Ok it has set TCPPort/HTTPPort and written them to the ini.
class TSettingPort : public QDialog
{
    Q_OBJECT
public:
    explicit TSettingPort(IniFile &ini, QWidget *parent = nullptr);

    QLineEdit *xTCP = nullptr;
    QLineEdit *xHTTP = nullptr;

    // The Ok button's work; false (and the dialog stays open) when the texts are refused.
    bool accept_ports();

private:
    IniFile &m_ini;
};
