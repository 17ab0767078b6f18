// The document label window.
#include "archive/docbarcodeprint.h"

#include "client/clientmainform.h"
#include "client/clientoptions.h"
#include "client/datamodule.h"
#include "core/commontypes.h"
#include "core/dates.h"
#include "core/errors.h"
#include "core/inifile.h"
#include "core/language.h"
#include "core/paths.h"
#include "core/registries.h"
#include "reports/reportengine.h"
#include "reports/reportfiles.h"
#include "reports/reportpreview.h"
#include "ui/formroutines.h"

#include <QDateEdit>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPainter>
#include <QPushButton>

namespace {

// Shows a window that prints one document label and, for consecutive labels, keeps the running
// serial. ShowDocBarcode and PrintDocBarCode both open it through openLabelWindow, and the
// document id given there decides the mode: zero means consecutive serials, anything else a label
// for that document. The constructor fills the boxes from the ini file and the setup record.
// print() then has prepareLabel check the serial and set the report's variables, shows the report,
// and in consecutive mode stores the serial on the server and in the shared setup record. The next
// window reads its first number from that record.
const QString kFormName = QStringLiteral("DocBarcodePrint");
const QString kSection = QStringLiteral("BarcodeSetting");

// The window's built-in logo, written to <home>/Log.png when the ini names none.
QString builtInLogo()
{
    // The file is drawn and written again at each call, replacing a Log.png already there. The
    // path is returned because the report takes its logo as a file name, not as an image.
    const QString path = ProgPath() + QStringLiteral("Log.png");
    QImage img(160, 120, QImage::Format_ARGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0x1f, 0x5f, 0x9f));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(10, 10, 140, 100), 14, 14);
    p.setPen(Qt::white);
    QFont f(QStringLiteral("DejaVu Sans"), 28, QFont::Bold);
    p.setFont(f);
    p.drawText(QRectF(10, 10, 140, 100), Qt::AlignCenter, QStringLiteral("T"));
    // The painter must let go of the image before it is saved.
    p.end();
    img.save(path);
    return path;
}

} // namespace

// m_docId is set once here and selects the rules in prepareLabel and print for the window's whole
// life.
TDocBarcodePrint::TDocBarcodePrint(Currency docId, QWidget *parent) : QWidget(parent), m_docId(docId)
{
    setObjectName(kFormName);
    // The window frees itself when closed, so nobody else may delete it or keep its pointer past
    // that point.
    setAttribute(Qt::WA_DeleteOnClose);
    setLayoutDirection(::isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    setWindowTitle(BiMsg(QStringLiteral("طابع الباركود"), QStringLiteral("BarCode printer")));
    xDocSerial = new QLineEdit(this);
    xDate = new QDateEdit(QDate::currentDate(), this);
    xDate->setCalendarPopup(true);
    xDate->setDisplayFormat(QStringLiteral("yyyy/MM/dd"));
    xAttachement = new QLineEdit(this);
    xTitle = new QLineEdit(this);
    m_logo = new QLabel(this);
    m_logo->setFixedSize(120, 90);
    m_logo->setScaledContents(true);
    m_logo->setFrameShape(QFrame::StyledPanel);
    auto *printB = new QPushButton(BiMsg(QStringLiteral("طباعة"), QStringLiteral("Print")), this);
    auto *logoB = new QPushButton(BiMsg(QStringLiteral("تغيير اللوجو"), QStringLiteral("Logo change")), this);
    auto *closeB = new QPushButton(BiMsg(QStringLiteral("إغلاق"), QStringLiteral("Close")), this);
    auto *grid = new QGridLayout(this);
    int row = 0;
    // Each call takes one grid row and moves row on, so after the four calls below row is 4, which
    // is where the buttons go.
    auto add = [&](const QString &ar, const QString &en, QWidget *w) {
        grid->addWidget(new QLabel(BiMsg(ar, en), this), row, 0);
        grid->addWidget(w, row++, 1);
    };
    add(QStringLiteral("رقم الوثيقة :"), QStringLiteral("Document Serial :"), xDocSerial);
    add(QStringLiteral("التاريخ :"), QStringLiteral("Date :"), xDate);
    add(QStringLiteral("المرفقات :"), QStringLiteral("Attachment :"), xAttachement);
    add(QStringLiteral("العنوان :"), QStringLiteral("Title:"), xTitle);
    // The logo stands in the third column and spans the rows of all four fields.
    grid->addWidget(m_logo, 0, 2, 4, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(logoB);
    buttons->addStretch();
    buttons->addWidget(printB);
    buttons->addWidget(closeB);
    grid->addLayout(buttons, row, 0, 1, 3);

    ReadOptions(0, 0);
    xTitle->setText(ReadSetting(kSection, QStringLiteral("Title"), QString()).toString());
    m_logoPath = ReadSetting(kSection, QStringLiteral("Picture"), QString()).toString();
    // A picture that has been moved or deleted since it was chosen counts as none. The path of the
    // built-in logo then replaces it in the ini, so the next window finds an existing file.
    if (m_logoPath.isEmpty() || !QFileInfo::exists(m_logoPath)) {
        m_logoPath = builtInLogo();
        SaveSetting(kSection, QStringLiteral("Picture"), m_logoPath);
    }
    m_logo->setPixmap(QPixmap(m_logoPath));
    // Proposes the number after the last one stored: "41" gives 42. An empty or non-numeric stored
    // value converts to 0 and gives 1. PrintDocBarCode overwrites this proposal with the
    // document's own number.
    xDocSerial->setText(QString::number(SetupData().LastBarcodeDocSerial.trimmed().toLongLong() + 1));

    connect(printB, &QPushButton::clicked, this, [this] { HandleErrors([this] { print(); }); });
    connect(logoB, &QPushButton::clicked, this, [this] {
        HandleErrors([this] {
            const QString path = QFileDialog::getOpenFileName(this, QString(), QString(),
                                                              QStringLiteral("Pictures (*.png *.jpg *.jpeg *.bmp *.gif *.tif *.tiff)"));
            if (!path.isEmpty())
                changeLogo(path);
        });
    });
    connect(closeB, &QPushButton::clicked, this, [this] {
        // Inside an MDI area the parent is the frame around this widget, and the frame has to
        // close with it. Standing alone, the widget closes itself.
        if (auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget())) sub->close(); else close();
    });
}

// The picture is loaded before anything is changed, so an unreadable file leaves the current logo
// and the ini entry as they were. Only the path is stored, so the file has to stay where it is for
// later labels.
void TDocBarcodePrint::changeLogo(const QString &path)
{
    const QPixmap pix(path);
    if (pix.isNull())
        RaiseError(BiMsg(QStringLiteral("لا يمكن قراءة الصورة ") , QStringLiteral("The picture cannot be read: ")) + path);
    m_logoPath = path;
    m_logo->setPixmap(pix);
    SaveSetting(kSection, QStringLiteral("Picture"), path);
}

bool TDocBarcodePrint::prepareLabel(Report &rep)
{
    const QString serial = xDocSerial->text().trimmed();
    bool numeric = false;
    // A failed conversion yields 0, which is why numeric is tested along with value below.
    const qint64 value = serial.toLongLong(&numeric);
    if (m_docId == Currency{}) {
        // An equal serial is a reprint; a lower one would issue a number twice.
        bool storedOk = false;
        // With 41 stored, 40 is refused while 41 and 42 pass. If the stored text is no number
        // there is nothing to compare with, and this check is skipped.
        const qint64 stored = SetupData().LastBarcodeDocSerial.trimmed().toLongLong(&storedOk);
        if (storedOk && numeric && value < stored)
            RaiseError(BiMsg(QStringLiteral("رقم المسلل يجب ان يكون اكبر من الرقم السابق"),
                             QStringLiteral("Serial  No must be greater than the saved serial ")), xDocSerial);
    }
    // A consecutive serial must be a whole number of zero or more. For a document's own label any
    // text that is not empty will do.
    if (serial.isEmpty() || (m_docId == Currency{} && (!numeric || value < 0)))
        RaiseError(BiMsg(QStringLiteral("رقم المسلسل غير صحيح"), QStringLiteral("Invalid serial No.")), xDocSerial);
    if (!loadReportTemplate(rep, QStringLiteral("DocBarcodePrint"), false))
        RaiseError(rep.errorText());
    // The label takes its content from the variables set below, whose names must match those used
    // in the DocBarcodePrint template.
    rep.clearDataSets();
    rep.setVariable(QStringLiteral("RepTitle"), xTitle->text());
    rep.setVariable(QStringLiteral("DocSerial"), serial);
    rep.setVariable(QStringLiteral("docDate"), xDate->date().toString(QStringLiteral("yyyy/MM/dd")));
    rep.setVariable(QStringLiteral("DocAttachement"), xAttachement->text());
    rep.setVariable(QStringLiteral("ImageName"), m_logoPath);
    return true;
}

void TDocBarcodePrint::print()
{
    Report rep;
    prepareLabel(rep);
    showReport(rep);
    // A label for a given document stops here: it uses up no consecutive number, and its title
    // does not become the default.
    if (m_docId == Currency{}) {
        QString error;
        // The trimmed text is sent, the same form that prepareLabel checked and printed. An empty
        // answer means the server refused it.
        const QString stored = docAdmin->StoreLastBarcodeDocSerial(xDocSerial->text().trimmed());
        if (stored.isEmpty())
            RaiseError(docAdmin->ErrorMessage());
        // The setup record is copied, changed and put back whole, so its other fields keep their
        // values. Without this, prepareLabel and the next window would go on comparing with the
        // old serial.
        TSetupDataRec data = SetupData();
        data.LastBarcodeDocSerial = stored;
        setSetupData(data);
        SaveSetting(kSection, QStringLiteral("Title"), xTitle->text());
    }
}

namespace {

TDocBarcodePrint *openLabelWindow(Currency docId)
{
    // One label window at a time. The null result tells PrintDocBarCode to leave the boxes alone,
    // since the open window keeps the document id it was created with.
    if (FormLoaded(kFormName)) {
        BringFormToFront(kFormName);
        return nullptr;
    }
    // The right is asked for only when a new window is about to be made, not when an open one is
    // raised.
    if (!CanUserDoOperation(QStringLiteral("Doc_Barcode_Print"), QStringLiteral("Open")))
        RaiseError(BiMsg(QStringLiteral("ليس لديك الصلاحية لعمل هذه الوظيفة"), QStringLiteral("You do not have permission to do this task")));
    auto *w = new TDocBarcodePrint(docId);
    showInMainWindow(w);
    return w;
}

} // namespace

void ShowDocBarcode()
{
    openLabelWindow({});
}

void PrintDocBarCode(Currency Doc_ID, int date_, int attachementCount)
{
    // The constructor has already put in the next consecutive serial and today's date; these lines
    // replace them with the document's values.
    if (TDocBarcodePrint *w = openLabelWindow(Doc_ID)) {
        w->serialBox()->setText(Doc_ID.toString());
        // A date such as 20240315 becomes 15 March 2024. A number that gives no valid date leaves
        // today's date in the box.
        const QDate d = intToQDate(date_);
        if (d.isValid())
            w->dateBox()->setDate(d);
        w->attachmentBox()->setText(QString::number(attachementCount));
    }
}
