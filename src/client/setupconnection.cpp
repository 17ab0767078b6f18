// The connection-settings dialog.
#include "client/setupconnection.h"

#include "client/datamodule.h"
#include "client/dialoghelpers.h"
#include "client/sqlconnection.h"
#include "core/errors.h"
#include "core/inifile.h"
#include "core/language.h"
#include "core/paths.h"
#include "ui/tx11edits.h"
#include "ui/filedialogs.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// DeInteger goes to the three port fields, which are read back with AsInteger(). Hosts, paths and
// the fingerprint stay free text. The object name repeats the member name, so a widget can be
// found by it.
Tx11Edit *edit(QWidget *parent, const QString &name, bool integer)
{
    auto *e = new Tx11Edit(parent);
    e->setObjectName(name);
    if (integer)
        e->setDataEntry(DeInteger);
    else
        e->SetFixedSize(0); // names and paths take the width of the dialog
    return e;
}
// The Arabic text comes first and the English second. Both literals are UTF-8 and have to be
// decoded as such, or the Arabic would come out garbled.
QString L(const char *ar, const char *en) { return BiStr(QString::fromUtf8(ar), QString::fromUtf8(en)); }
} // namespace

TSetupConnection::TSetupConnection(QWidget *owner) : QDialog(owner), Conn(new TSQLConnection(this))
{
    setObjectName(QStringLiteral("SetupConnection"));
    auto *layout = dialogFrame(this, QStringLiteral("إعداد الإتصالات"), QStringLiteral("Setup connection"));

    // Builds one radio button with its panel below it and returns the panel's form for the caller
    // to fill. The button and panel are taken by reference to the member pointers, so each group()
    // call must come before any edit() that uses its panel as parent. The three buttons go into
    // one layout and so share a parent, which is what makes Qt treat them as mutually exclusive.
    const auto group = [&](QRadioButton *&rb, QWidget *&panel, const char *ar, const char *en, const char *name) {
        rb = new QRadioButton(L(ar, en), this);
        rb->setObjectName(QString::fromLatin1(name));
        layout->addWidget(rb);
        panel = new QWidget(this);
        layout->addWidget(panel);
        connect(rb, &QRadioButton::toggled, this, &TSetupConnection::enablePanels);
        return new QFormLayout(panel);
    };
    QFormLayout *f = group(rbLocal, pnlLocal, "الجهاز المحلي", "Local machine", "rbLocal");
    f->addRow(L("منفذ TCP", "TCP port"), xTCP1 = edit(pnlLocal, QStringLiteral("xTCP1"), true));
    f = group(rbNetwork, pnlNetwork, "شبكة محلية", "Network", "rbNetwork");
    f->addRow(L("منفذ TCP", "TCP port"), xTCP2 = edit(pnlNetwork, QStringLiteral("xTCP2"), true));
    f->addRow(L("الجهاز المضيف", "Host name"), xHost2 = edit(pnlNetwork, QStringLiteral("xHost2"), false));
    f = group(rbInternet, pnlInternet, "إنترنت", "Internet", "rbInternet");
    f->addRow(L("منفذ HTTP", "HTTP port"), xHTTP = edit(pnlInternet, QStringLiteral("xHTTP"), true));
    f->addRow(L("الجهاز المضيف", "Host name"), xHost3 = edit(pnlInternet, QStringLiteral("xHost3"), false));
    f->addRow(L("المسار", "Path"), xPath = edit(pnlInternet, QStringLiteral("xPath"), false));

    xTLS = new QCheckBox(L("اتصال مشفر (TLS)", "Encrypted connection (TLS)"), this);
    xTLS->setObjectName(QStringLiteral("xTLS"));
    layout->addWidget(xTLS);
    pnlTLS = new QWidget(this);
    pnlTLS->setObjectName(QStringLiteral("pnlTLS"));
    layout->addWidget(pnlTLS);
    f = new QFormLayout(pnlTLS);
    auto *caRow = new QHBoxLayout;
    caRow->setContentsMargins(0, 0, 0, 0);
    xCAFile = edit(pnlTLS, QStringLiteral("xCAFile"), false);
    btnCAFile = new QToolButton(pnlTLS);
    btnCAFile->setObjectName(QStringLiteral("btnCAFile"));
    btnCAFile->setText(QStringLiteral("..."));
    caRow->addWidget(xCAFile, 1);
    caRow->addWidget(btnCAFile);
    f->addRow(L("ملف شهادة الجهة (CA)", "CA file"), caRow);
    f->addRow(L("بصمة الشهادة (SHA-256)", "Certificate fingerprint"),
              xFingerprint = edit(pnlTLS, QStringLiteral("xFingerprint"), false));
    connect(xTLS, &QCheckBox::toggled, this, &TSetupConnection::enablePanels);
    // The chooser runs inside HandleErrors because an exception must not escape from a slot into
    // Qt's event loop.
    connect(btnCAFile, &QToolButton::clicked, this, [this] { HandleErrors([this] { chooseCAFile(); }); });

    // One label column for every panel, so the fields of all of them line up.
    int labelWidth = 0;
    const auto labels = findChildren<QLabel *>();
    // The first pass finds the widest label and the second gives that width to all of them: hints
    // of 60, 110 and 90 make every label at least 110 wide. The cast lets in only labels whose
    // parent is laid out by a form, so other labels of the dialog neither widen the column nor are
    // widened by it.
    for (QLabel *label : labels)
        if (qobject_cast<QFormLayout *>(label->parentWidget()->layout()))
            labelWidth = qMax(labelWidth, label->sizeHint().width());
    for (QLabel *label : labels)
        if (qobject_cast<QFormLayout *>(label->parentWidget()->layout()))
            label->setMinimumWidth(labelWidth);
    const auto forms = findChildren<QFormLayout *>();
    for (QFormLayout *form : forms) {
        form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
        form->setLabelAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    }

    addOkCancel(this, layout, &btnOk, &btnCancel);
    connect(btnOk, &QPushButton::clicked, this, [this] { HandleErrors([this] { Button_Click(); }); });
    // A fixed size: the design size is the minimum and the maximum.
    adjustSize();
    // Only the width has a floor: a hint of 300x250 becomes 420x250, while 500x250 stays as it is.
    setFixedSize(sizeHint().expandedTo(QSize(420, 0)));
    // Loading comes last because it writes to every field and button created above.
    FxBeforeOpen();
}

void TSetupConnection::chooseCAFile()
{
    const QString file = chooseOpenFile(this, L("ملف شهادة الجهة", "CA file"), xCAFile->text(),
                                                      L("شهادات PEM", "PEM certificates") + QStringLiteral(" (*.pem *.crt);;*"));
    // An empty name means nothing was chosen, and the present path is kept.
    if (!file.isEmpty())
        xCAFile->setText(file);
}

// Works out all four panels from the current button states, so it can run repeatedly and in the
// middle of a radio switch, when Qt signals the old button and the new one separately.
void TSetupConnection::enablePanels()
{
    pnlLocal->setEnabled(rbLocal->isChecked());
    pnlNetwork->setEnabled(rbNetwork->isChecked());
    pnlInternet->setEnabled(rbInternet->isChecked());
    pnlTLS->setEnabled(xTLS->isChecked());
}

void TSetupConnection::FxBeforeOpen()
{
    int type = 0;
    QString host, path;
    readConnectionSection(type, host, path);
    // Both TCP fields and both host fields start from the same stored value, so changing the
    // connection type still shows the known port and host.
    xTCP1->SetAsInteger(Port_TCP);
    xTCP2->SetAsInteger(Port_TCP);
    xHost2->setText(host);
    xHost3->setText(host);
    xHTTP->SetAsInteger(Port_HTTP);
    xPath->setText(path);
    rbLocal->setEnabled(true);
    rbNetwork->setEnabled(true);
    rbInternet->setEnabled(true);
    (type == 1 ? rbNetwork : type == 2 ? rbInternet : rbLocal)->setChecked(true);
    const ConnectionTls tls = readConnectionTls();
    xTLS->setChecked(tls.enabled);
    xCAFile->setText(tls.caFile);
    xFingerprint->setText(tls.pinnedSha256);
    // The toggled signals fire only when a state changes. This call sets the panels even if the
    // loaded values match what was already checked.
    enablePanels();
}

// Collects the fields of the chosen type only, tests them on Conn and writes the ini last. Types
// are 0 local, 1 network and 2 internet, the same numbers FxBeforeOpen reads back; a local
// connection leaves host and path empty.
void TSetupConnection::Button_Click()
{
    int tcp = Port_TCP, http = Port_HTTP;
    int type = 0;
    QString host, path;
    if (rbNetwork->isChecked()) {
        tcp = int(xTCP2->AsInteger());
        host = xHost2->text().trimmed();
        type = 1;
    } else if (rbInternet->isChecked()) {
        http = int(xHTTP->AsInteger());
        host = xHost3->text().trimmed();
        path = xPath->text().trimmed();
        type = 2;
    } else {
        tcp = int(xTCP1->AsInteger());
    }
    // The ports are globals the parameters read; they keep their old values when the test fails.
    const int oldTcp = Port_TCP, oldHttp = Port_HTTP;
    // Must precede BuildConnectionParams, which is given no port.
    Port_TCP = tcp;
    Port_HTTP = http;
    ConnectionTls tls = readConnectionTls(); // keeps a peer name set in the ini
    tls.enabled = xTLS->isChecked();
    tls.caFile = xCAFile->text().trimmed();
    tls.pinnedSha256 = xFingerprint->text().trimmed();
    try {
        if (!DM)
            throw AppError(QStringLiteral("No connection component."));
        DM->BuildConnectionParams(Conn->Params(), TConnectionTypes(type), host, path);
        // The TLS settings are set apart from the parameters and have to be in place before
        // Open(), or the test would not cover them.
        Conn->Tls() = tls;
        Conn->Open();
        Conn->Close();
    } catch (const std::exception &e) {
        Port_TCP = oldTcp;
        Port_HTTP = oldHttp;
        RaiseError(errorMessage(e));
    }
    IniFile ini(ConfigFile());
    const QString s = QStringLiteral("Connection");
    // Both ports are written whatever the type. The one not in use still holds its former value:
    // with Internet chosen, TCP is saved unchanged.
    ini.writeInteger(s, QStringLiteral("TCP"), Port_TCP);
    ini.writeInteger(s, QStringLiteral("HTTP"), Port_HTTP);
    ini.writeInteger(s, QStringLiteral("Type"), type);
    ini.writeString(s, QStringLiteral("Host"), host);
    ini.writeString(s, QStringLiteral("Path"), path);
    ini.writeString(s, QStringLiteral("TLS"), tls.enabled ? QStringLiteral("1") : QStringLiteral("0"));
    ini.writeString(s, QStringLiteral("CAFile"), tls.caFile);
    ini.writeString(s, QStringLiteral("Fingerprint"), tls.pinnedSha256);
    accept();
}
