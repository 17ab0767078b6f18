// Port settings of the server and their dialog.
#include "server/host/serverports.h"

#include "core/inifile.h"
#include "core/language.h"
#include "server/host/serverprompt.h"

#include "ui/tx11buttons.h"
#include "ui/tx11edits.h"
#include "ui/tx11label.h"
#include "ui/tx11panel.h"

#include <QFormLayout>
#include <QIntValidator>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

// Settles which two ports the process uses; TCPPort and HTTPPort can be relied on once
// ReadServerPorts has returned true. The ini values are tried first, and TSettingPort asks for
// both ports only when TCP is empty or 0 and there is a display. Its Ok button runs accept_ports,
// which lets validatePortTexts check the typed texts, then sets the globals and writes the same
// numbers to the ini. The ini values and the typed texts are checked by separate code, so a change
// to the allowed range belongs in both.
int TCPPort = 0;
int HTTPPort = 0;

namespace {

const QString kSection = QStringLiteral("Port");

// Writes port only on success, so the caller's starting value survives a refusal. Blanks around
// the number are ignored, and the range is left to the caller.
bool parsePort(const QString &text, int *port)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    if (!ok)
        return false;
    *port = value;
    return true;
}

} // namespace

// The outputs are written only after both texts have passed, so a refusal never leaves one new
// port beside an old one.
QString validatePortTexts(const QString &tcpText, const QString &httpText, int *tcp, int *http)
{
    if (tcpText.trimmed().isEmpty())
        return BiMsg(QStringLiteral("من فضلك أدخل أرقام المخارج."), QStringLiteral("Please enter port numbers."));
    int t = 0;
    if (!parsePort(tcpText, &t) || t < 1 || t > 65535)
        return BiMsg(QStringLiteral("مخرج TCP لابد أن يكون رقما من 1 إلى 65535."),
                     QStringLiteral("The TCP port must be a number from 1 to 65535."));
    int h = 0;
    if (!httpText.trimmed().isEmpty()
        && (!parsePort(httpText, &h) || h < 0 || h > 65535))
        return BiMsg(QStringLiteral("مخرج HTTP لابد أن يكون رقما من 1 إلى 65535، أو فارغا أو 0 لإيقاف HTTP."),
                     QStringLiteral("The HTTP port must be a number from 1 to 65535, or empty or 0 to "
                                    "switch HTTP off."));
    *tcp = t;
    *http = h;
    return QString();
}

// The globals are assigned while the checks run, so after a false they can hold the refused value:
// TCP=70000 leaves TCPPort at 70000. HTTP is checked before the range of TCP, so a bad HTTP entry
// ends the call even where the dialog could still have asked for TCP.
bool ReadServerPorts(IniFile &ini, QString *error, bool *cancelled)
{
    if (cancelled)
        *cancelled = false;
    QString ignored;
    // Binding to a local string when error is null spares the branches below a null test.
    QString &why = error ? *error : ignored;
    auto text = [&ini](const QString &key) { return ini.readString(kSection, key).trimmed(); };
    // A value that is there but no number is a bad port, not a missing one.
    bool ok = true;
    TCPPort = text(QStringLiteral("TCP")).isEmpty() ? 0 : text(QStringLiteral("TCP")).toInt(&ok);
    if (!ok) {
        why = QStringLiteral("[Port] TCP=%1 in %2 is not a port number (1 to 65535).")
                  .arg(text(QStringLiteral("TCP")), ini.fileName());
        return false;
    }
    // ok is still true here, and an empty HTTP entry keeps it so because toInt is not called then.
    HTTPPort = text(QStringLiteral("HTTP")).isEmpty() ? 0 : text(QStringLiteral("HTTP")).toInt(&ok);
    if (!ok || HTTPPort < 0 || HTTPPort > 65535) {
        why = QStringLiteral("[Port] HTTP=%1 in %2 is not a port number (1 to 65535; 0 or empty: HTTP off).")
                  .arg(text(QStringLiteral("HTTP")), ini.fileName());
        return false;
    }
    if (TCPPort >= 1 && TCPPort <= 65535)
        return true;
    // A number outside the range is refused at once. Only 0 goes on to the dialog, just like a
    // missing entry.
    if (TCPPort != 0) {
        why = QStringLiteral("[Port] TCP=%1 in %2 is out of range (1 to 65535).").arg(TCPPort).arg(ini.fileName());
        return false;
    }
    if (!serverHasDisplay()) {
        why = QStringLiteral("No TCP port is configured: set [Port] TCP (1 to 65535) in %1.").arg(ini.fileName());
        return false;
    }
    // When exec returns Accepted, accept_ports has already filled the globals and the ini, so
    // nothing is read again.
    TSettingPort dialog(ini);
    if (dialog.exec() == QDialog::Accepted)
        return true;
    why = QStringLiteral("The port dialog was cancelled: no TCP port is configured.");
    if (cancelled)
        *cancelled = true;
    return false;
}

// The ini is kept by reference and must outlive the dialog.
TSettingPort::TSettingPort(IniFile &ini, QWidget *parent) : QDialog(parent), m_ini(ini)
{
    setWindowTitle(BiMsg(QStringLiteral("ضبط مخرج TCP"), QStringLiteral("Setting TCP Port")));
    auto *layout = new QVBoxLayout(this);
    auto *cap = new Tx11Panel(this);
    cap->setObjectName(QStringLiteral("FormCap"));
    cap->SetCaptionA(QStringLiteral("إعداد الإتصالات"));
    cap->SetCaptionE(QStringLiteral("Port settings"));
    cap->setMinimumHeight(28);
    layout->addWidget(cap);
    auto *form = new QFormLayout;
    auto label = [this](const QString &arabic, const QString &english) {
        auto *l = new Tx11Label(this);
        l->SetCaptionA(arabic);
        l->SetCaptionE(english);
        return l;
    };
    auto *tcp = new Tx11Edit(this);
    tcp->setText(QString::number(DefaultTCPPort));
    auto *http = new Tx11Edit(this);
    http->setText(QString::number(DefaultHTTPPort));
    xTCP = tcp;
    xTCP->setObjectName(QStringLiteral("xTCP"));
    // The validator lets unfinished input such as an empty field stand, and it allows 0 for TCP,
    // so accept_ports still has to check the texts.
    xTCP->setValidator(new QIntValidator(0, 65535, xTCP));
    xHTTP = http;
    xHTTP->setObjectName(QStringLiteral("xHTTP"));
    xHTTP->setValidator(new QIntValidator(0, 65535, xHTTP));
    form->addRow(label(QStringLiteral("مخرج TCP"), QStringLiteral("TCP port")), xTCP);
    form->addRow(label(QStringLiteral("مخرج HTTP"), QStringLiteral("HTTP port")), xHTTP);
    layout->addLayout(form);
    auto *ok = new Tx11BitBtn(QStringLiteral("موافق"), QStringLiteral("Ok"), this);
    ok->setObjectName(QStringLiteral("btnOk"));
    ok->setDefault(true);
    auto *cancel = new Tx11BitBtn(QStringLiteral("إهمال"), QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    // Closing with accept is what ReadServerPorts takes as proof that the ports are set, so it
    // must follow a successful accept_ports.
    connect(ok, &QPushButton::clicked, this, [this] {
        if (accept_ports())
            accept();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    xTCP->setFocus();
}

bool TSettingPort::accept_ports()
{
    int tcp = 0, http = 0;
    const QString error = validatePortTexts(xTCP->text(), xHTTP->text(), &tcp, &http);
    if (!error.isEmpty()) {
        serverShowError(error);
        xTCP->setFocus();
        return false;
    }
    TCPPort = tcp;
    HTTPPort = http;
    m_ini.writeInteger(kSection, QStringLiteral("TCP"), tcp);
    m_ini.writeInteger(kSection, QStringLiteral("HTTP"), http);
    return true;
}
