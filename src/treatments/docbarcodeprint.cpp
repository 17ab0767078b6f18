// The document and treatment label window.
#include "treatments/docbarcodeprint.h"

#include "client/clientmainform.h"
#include "client/clientoptions.h"
#include "client/datamodule.h"
#include "client/screenwindow.h"
#include "core/commontypes.h"
#include "core/dates.h"
#include "core/errors.h"
#include "core/inifile.h"
#include "core/language.h"
#include "core/paths.h"
#include "core/registries.h"
#include "reports/reportdesigner.h"
#include "reports/reportengine.h"
#include "reports/reportfiles.h"
#include "reports/reportpreview.h"
#include "reports/reporttemplate.h"
#include "ui/dateboxes.h"
#include "ui/formroutines.h"
#include "ui/filedialogs.h"

#include <QDateEdit>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPainter>
#include <QPushButton>

namespace {

// Shows one window that turns a serial, a date, an attachment count, a title and a logo into a
// barcode label, for documents or for treatments depending on its kind. The constructor fills the
// boxes from the settings and the setup record, and the functions at the end may then overwrite
// them with one item's values. Printing and designing both go through prepareLabel, which checks
// the serial, loads a template and sets its variables. A document window with a zero id then sends
// its serial to the server and copies the answer into the setup record, from which the next window
// counts on.
const QString kFormName = QStringLiteral("DocBarcodePrint");
const QString kSection = QStringLiteral("BarcodeSetting");
const QString kTreatmentFormName = QStringLiteral("TreatmentBarcodePrint");
const QString kTreatmentSection = QStringLiteral("TreatMentBarcodeSetting");

// The window's built-in logo, written to <home>/Log.png when the ini names none.
QString builtInLogo()
{
    // Both label kinds share this path, so a second call overwrites the file with the same
    // drawing.
    const QString path = ProgPath() + QStringLiteral("Log.png");
    // The 4:3 shape matches the 120 by 90 logo box (160/120 = 120/90). That box stretches its
    // picture to fill, so another ratio would look distorted.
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
    // Painting ends before the image is written; p would otherwise stay active on img until the
    // function returns, after the save.
    p.end();
    img.save(path);
    return path;
}

} // namespace

// The two variants mirror each other inside the 100 wide frame: x becomes 100 - x - w, so the
// picture at 75 with width 22 moves to 3. An element changed in one needs the mirrored change in
// the other. The bracketed names and ImageName must match the variables set in setLabelVariables.
QByteArray builtInTreatmentLabel()
{
    if (!::isRightToLeft())
        return QByteArrayLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<report name="TreatmentBarcodePrint" version="1">
  <page width="210" height="297" left="10" top="10" right="10" bottom="10"/>
  <band kind="ReportTitle" height="62">
    <rect x="0" y="0" w="100" h="60" frame="ltrb" frameWidth="0.3"/>
    <picture x="75" y="3" w="22" h="16" source="variable">ImageName</picture>
    <text x="3" y="3" w="70" h="8" font="DejaVu Sans" size="11" bold="1" align="center" valign="center">[RepTitle]</text>
    <text name="SerialCaption" x="3" y="13" w="37" h="6" font="DejaVu Sans" size="9" bold="1" align="left" valign="center">Treatment No.:</text>
    <text x="40" y="13" w="33" h="6" font="DejaVu Sans" size="10" bold="1" align="left" valign="center">[DocSerial]</text>
    <text x="3" y="19" w="37" h="6" font="DejaVu Sans" size="9" bold="1" align="left" valign="center">Date:</text>
    <text x="40" y="19" w="33" h="6" font="DejaVu Sans" size="9" align="left" valign="center">[docDate]</text>
    <text x="3" y="25" w="37" h="6" font="DejaVu Sans" size="9" bold="1" align="left" valign="center">Attachments:</text>
    <text x="40" y="25" w="33" h="6" font="DejaVu Sans" size="9" align="left" valign="center">[DocAttachement]</text>
    <barcode x="3" y="34" w="94" h="22">[DocSerial]</barcode>
  </band>
</report>
)");
    return QByteArrayLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<report name="TreatmentBarcodePrint" version="1">
  <page width="210" height="297" left="10" top="10" right="10" bottom="10"/>
  <band kind="ReportTitle" height="62">
    <rect x="0" y="0" w="100" h="60" frame="ltrb" frameWidth="0.3"/>
    <picture x="3" y="3" w="22" h="16" source="variable">ImageName</picture>
    <text x="27" y="3" w="70" h="8" font="Noto Naskh Arabic" size="11" bold="1" align="center" valign="center" rtl="1">[RepTitle]</text>
    <text name="SerialCaption" x="60" y="13" w="37" h="6" font="Noto Naskh Arabic" size="9" bold="1" align="right" valign="center" rtl="1">رقم المعاملة:</text>
    <text x="27" y="13" w="33" h="6" font="Noto Naskh Arabic" size="10" bold="1" align="right" valign="center" rtl="1">[DocSerial]</text>
    <text x="60" y="19" w="37" h="6" font="Noto Naskh Arabic" size="9" bold="1" align="right" valign="center" rtl="1">التاريخ :</text>
    <text x="27" y="19" w="33" h="6" font="Noto Naskh Arabic" size="9" align="right" valign="center" rtl="1">[docDate]</text>
    <text x="60" y="25" w="37" h="6" font="Noto Naskh Arabic" size="9" bold="1" align="right" valign="center" rtl="1">المرفقات :</text>
    <text x="27" y="25" w="33" h="6" font="Noto Naskh Arabic" size="9" align="right" valign="center" rtl="1">[DocAttachement]</text>
    <barcode x="3" y="34" w="94" h="22">[DocSerial]</barcode>
  </band>
</report>
)");
}

TDocBarcodePrint::TDocBarcodePrint(Currency docId, QWidget *parent) : TDocBarcodePrint(DocumentLabel, docId, parent)
{
}

// Creates the boxes first and then loads the stored title, logo and serial into them. A given
// docId is only remembered here; the item's serial, date and attachment count arrive through
// showItem.
TDocBarcodePrint::TDocBarcodePrint(Kind kind, Currency docId, QWidget *parent) : QWidget(parent), m_kind(kind), m_docId(docId)
{
    const bool treatment = kind == TreatmentLabel;
    setObjectName(treatment ? kTreatmentFormName : kFormName);
    // Closing destroys the window, which is why openLabelWindow keeps it in a QPointer that turns
    // null by itself.
    setAttribute(Qt::WA_DeleteOnClose);
    setLayoutDirection(::isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    setWindowTitle(treatment ? BiMsg(QStringLiteral("طباعة الباركود للمعاملة"), QStringLiteral("Treatment BarCode printer"))
                             : BiMsg(QStringLiteral("طابع الباركود"), QStringLiteral("BarCode printer")));
    xDocSerial = new QLineEdit(this);
    xDate = newDateBox(this);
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
    // The label goes in before row++ takes effect, so label and box share a row. After the four
    // calls below row is 4, the line the buttons take.
    auto add = [&](const QString &ar, const QString &en, QWidget *w) {
        grid->addWidget(new QLabel(BiMsg(ar, en), this), row, 0);
        grid->addWidget(w, row++, 1);
    };
    add(QStringLiteral("رقم الوثيقة :"), QStringLiteral("Document Serial :"), xDocSerial);
    add(QStringLiteral("التاريخ :"), QStringLiteral("Date :"), xDate);
    add(QStringLiteral("المرفقات :"), QStringLiteral("Attachment :"), xAttachement);
    add(QStringLiteral("العنوان :"), QStringLiteral("Title:"), xTitle);
    grid->addWidget(m_logo, 0, 2, 4, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(logoB);
    buttons->addStretch();
    buttons->addWidget(printB);
    if (treatment) {
        auto *designB = new QPushButton(BiMsg(QStringLiteral("تصميم"), QStringLiteral("Design")), this);
        designB->setObjectName(QStringLiteral("btnDesign"));
        buttons->addWidget(designB);
        connect(designB, &QPushButton::clicked, this, [this] { HandleErrors([this] { design(); }); });
        // Enter closes the treatment label window.
        closeB->setDefault(true);
        // The shortcut does the work: a default button reacts to Enter by itself only inside a
        // QDialog, and this window is a plain QWidget.
        closeB->setShortcut(Qt::Key_Return);
    }
    buttons->addWidget(closeB);
    grid->addLayout(buttons, row, 0, 1, 3);
    printB->setObjectName(QStringLiteral("btnPrint"));
    closeB->setObjectName(QStringLiteral("btnClose"));

    ReadOptions(0, 0);
    xTitle->setText(ReadSetting(section(), QStringLiteral("Title"), QString()).toString());
    // A stored path whose file has gone is treated like an empty one. The built-in logo's path
    // then replaces it in the settings, so the next window finds an existing file.
    m_logoPath = ReadSetting(section(), QStringLiteral("Picture"), QString()).toString();
    if (m_logoPath.isEmpty() || !QFileInfo::exists(m_logoPath)) {
        m_logoPath = builtInLogo();
        SaveSetting(section(), QStringLiteral("Picture"), m_logoPath);
    }
    m_logo->setPixmap(QPixmap(m_logoPath));
    // toLongLong gives 0 for a text that is no number. A stored "41" therefore proposes "42" for
    // both kinds, while a stored "T-7" proposes "1" for a document and stays "T-7" for a
    // treatment.
    const QString last = SetupData().LastBarcodeDocSerial.trimmed();
    bool numeric = false;
    const qint64 lastValue = last.toLongLong(&numeric);
    // A treatment label proposes a stored text that is no number unchanged.
    xDocSerial->setText(treatment && !numeric ? SetupData().LastBarcodeDocSerial : QString::number(lastValue + 1));

    // prepareLabel and print report refusals with RaiseError, so the click handler runs them
    // inside HandleErrors.
    connect(printB, &QPushButton::clicked, this, [this] { HandleErrors([this] { print(); }); });
    connect(logoB, &QPushButton::clicked, this, [this] {
        HandleErrors([this] {
            const QString path = chooseOpenFile(this, QString(), QString(),
                                                              QStringLiteral("Pictures (*.png *.jpg *.jpeg *.bmp *.gif *.tif *.tiff)"));
            if (!path.isEmpty())
                changeLogo(path);
        });
    });
    connect(closeB, &QPushButton::clicked, this, [this] {
        closeHostWindow(this);
    });
}

// The picture is loaded before anything is changed, so an unreadable file leaves the shown logo,
// m_logoPath and the setting as they were. Unlike the title, the new path is saved at once and not
// at printing.
void TDocBarcodePrint::changeLogo(const QString &path)
{
    const QPixmap pix(path);
    if (pix.isNull())
        RaiseError(BiMsg(QStringLiteral("لا يمكن قراءة الصورة ") , QStringLiteral("The picture cannot be read: ")) + path);
    m_logoPath = path;
    m_logo->setPixmap(pix);
    SaveSetting(section(), QStringLiteral("Picture"), path);
}

// Keeps the title and logo of the two kinds apart in the settings.
QString TDocBarcodePrint::section() const
{
    return m_kind == TreatmentLabel ? kTreatmentSection : kSection;
}

// A refusal leaves through RaiseError and the paths that do return give true, so print and design
// do not look at the result.
bool TDocBarcodePrint::prepareLabel(Report &rep)
{
    const QString serial = xDocSerial->text().trimmed();
    if (m_kind == TreatmentLabel) {
        // A treatment serial may be free text; just an empty one, after trimming, is refused.
        if (serial.isEmpty())
            RaiseError(BiMsg(QStringLiteral("رقم السريال غير صحيح"), QStringLiteral("Invalid serial No.")), xDocSerial);
        if (!loadLabelTemplate(rep, QStringLiteral("TreatmentBarcodePrint")))
            rep.setLayout(ReportTemplate::fromXml(builtInTreatmentLabel(), QStringLiteral("TreatmentBarcodePrint")));
        setLabelVariables(rep, serial);
        return true;
    }
    // A text that is no number passes the comparison with the stored serial and is left to the
    // check further down, which decides by m_docId whether a number is required.
    bool numeric = false;
    const qint64 value = serial.toLongLong(&numeric);
    if (m_docId == Currency{}) {
        // An equal serial is a reprint; a lower one would issue a number twice.
        bool storedOk = false;
        // With 41 stored, 40 is refused while 41 and 42 pass. If the stored text is no number
        // there is nothing to compare with and this check is skipped.
        const qint64 stored = SetupData().LastBarcodeDocSerial.trimmed().toLongLong(&storedOk);
        if (storedOk && numeric && value < stored)
            RaiseError(BiMsg(QStringLiteral("رقم المسلل يجب ان يكون اكبر من الرقم السابق"),
                             QStringLiteral("Serial  No must be greater than the saved serial ")), xDocSerial);
    }
    // An item's serial just has to be non-empty, so "A-12" passes with an id set. For consecutive
    // labels it must also be a number of at least 0, because the next one is counted from it.
    if (serial.isEmpty() || (m_docId == Currency{} && (!numeric || value < 0)))
        RaiseError(BiMsg(QStringLiteral("رقم المسلسل غير صحيح"), QStringLiteral("Invalid serial No.")), xDocSerial);
    // The document label has no built-in design to fall back on, so a template that fails to load
    // stops the label here.
    if (!loadLabelTemplate(rep, QStringLiteral("DocBarcodePrint")))
        RaiseError(rep.errorText());
    setLabelVariables(rep, serial);
    return true;
}

void TDocBarcodePrint::showItem(Currency itemId, const QString &serial, int date, int attachments)
{
    // A window opened for consecutive labels becomes one item's: printing then stores no serial.
    m_docId = itemId;
    // Overwrites whatever was typed in the box; the title and the logo stay, as they belong to the
    // label kind and not to the item.
    xDocSerial->setText(serial);
    const QDate d = intToQDate(date);
    if (d.isValid())
        xDate->setDate(d);
    xAttachement->setText(QString::number(attachments));
}

void TDocBarcodePrint::setLabelVariables(Report &rep, const QString &serial) const
{
    // The label prints variables alone, so no data set may remain bound to the report.
    rep.clearDataSets();
    rep.setVariable(QStringLiteral("RepTitle"), xTitle->text());
    // What the preview is called when the label has no title.
    rep.setTitle(m_kind == TreatmentLabel ? BiMsg(QStringLiteral("ملصقات باركود المعاملة"), QStringLiteral("Treatment barcode labels"))
                                          : BiMsg(QStringLiteral("ملصقات الباركود"), QStringLiteral("Barcode labels")));
    // These variable names are the link to the templates: the built-in label uses DocSerial both
    // for the readable number and for the barcode.
    rep.setVariable(QStringLiteral("DocSerial"), serial);
    rep.setVariable(QStringLiteral("docDate"), displayDate(typedDateOf(xDate)));
    rep.setVariable(QStringLiteral("DocAttachement"), xAttachement->text());
    // The path is handed over, not the pixmap; the built-in template's picture element names this
    // variable as its source.
    rep.setVariable(QStringLiteral("ImageName"), m_logoPath);
}

// The report is shown before anything is stored, so an error raised while preparing or showing it
// leaves the saved title and serial unchanged.
void TDocBarcodePrint::print()
{
    Report rep;
    prepareLabel(rep);
    showReport(rep);
    if (m_kind == TreatmentLabel) {
        SaveSetting(kTreatmentSection, QStringLiteral("Title"), xTitle->text());
        return;
    }
    // Only consecutive labels reach the server. The box keeps its number afterwards: if 42 was
    // stored, pressing Print again passes as a reprint of 42, and a newly opened window proposes
    // 43.
    if (m_docId == Currency{}) {
        QString error;
        // An empty answer means failure. Otherwise the server's text, not the typed one, becomes
        // the local last serial.
        const QString stored = docAdmin->StoreLastBarcodeDocSerial(xDocSerial->text().trimmed());
        if (stored.isEmpty())
            RaiseError(docAdmin->ErrorMessage());
        // The whole record is copied, changed in one field and put back, so the other options keep
        // their values.
        TSetupDataRec setup = SetupData();
        setup.LastBarcodeDocSerial = stored;
        setSetupData(setup);
        SaveSetting(kSection, QStringLiteral("Title"), xTitle->text());
    }
}

// Uses the same checks as printing, so the designer opens with a valid serial and the window's
// current values in the label.
void TDocBarcodePrint::design()
{
    Report rep;
    prepareLabel(rep);
    designReport(rep);
}

namespace {

// The window of that kind, raised when already open (one per screen); nullptr when refused.
TDocBarcodePrint *openLabelWindow(TDocBarcodePrint::Kind kind, Currency docId)
{
    const bool treatment = kind == TDocBarcodePrint::TreatmentLabel;
    // One slot for each kind, kept between calls, so a document window and a treatment window can
    // be open side by side.
    static QPointer<TDocBarcodePrint> windows[2];
    QPointer<TDocBarcodePrint> &window = windows[treatment ? 1 : 0];
    // docId reaches the window just when a new one is created; for one already open the callers
    // must use showItem to change the item.
    return openScreen(window, treatment ? QStringLiteral("Treatment_Barcode_Print") : QStringLiteral("Doc_Barcode_Print"),
                      [kind, docId] { return new TDocBarcodePrint(kind, docId); });
}

TDocBarcodePrint *openLabelWindow(Currency docId)
{
    return openLabelWindow(TDocBarcodePrint::DocumentLabel, docId);
}

} // namespace

void ShowDocBarcode()
{
    // Opened empty from the menu: a window already open keeps what it shows.
    openLabelWindow({});
}

// Opened for an item, the window shows that item's values, also when it was already open for
// another one.
void PrintDocBarCode(Currency Doc_ID, int date_, int attachementCount)
{
    // No window comes back when opening is refused. A document has no separate serial here: its
    // id, written as text, is what the barcode carries.
    if (TDocBarcodePrint *w = openLabelWindow(Doc_ID))
        w->showItem(Doc_ID, Doc_ID.toString(), date_, attachementCount);
}

void ShowTreatmentBarcode()
{
    // The zero id does not start consecutive numbering: prepareLabel and print finish their
    // treatment branch before they look at m_docId.
    openLabelWindow(TDocBarcodePrint::TreatmentLabel, {});
}

void PrintTreatmentBarCode(Currency Treatment_ID, int date_, int attachementCount, const QString &document_Serial)
{
    // Here the id and the printed serial differ: the id is just remembered, and document_Serial
    // goes into the box and the barcode.
    if (TDocBarcodePrint *w = openLabelWindow(TDocBarcodePrint::TreatmentLabel, Treatment_ID))
        w->showItem(Treatment_ID, document_Serial, date_, attachementCount);
}
