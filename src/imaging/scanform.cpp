/*
 * Runs the scan window from choosing a device to handing over the saved files. Choosing a device
 * reads its options and starts an ordered list of settings, which later option changes and the
 * scan job apply again from the start. The job leaves each page as a file in the temp folder;
 * FileNameList holds the page order and CurrentImage the index of the shown page, -1 for none. The
 * page tools rewrite those files in place. Ok turns them into a PDF, a TIFF or separate images,
 * and the free functions at the end run the form modally and copy its results out.
 */
#include "imaging/scanform.h"

#include "core/commonroutines.h"
#include "core/errors.h"
#include "core/inifile.h"
#include "core/language.h"
#include "core/paths.h"
#include "core/registries.h"
#include "imaging/imageconvert.h"
#include "imaging/imageio.h"
#include "imaging/imagepdf.h"
#include "imaging/scanhelper.h"
#include "imaging/zsimage.h"
#include "ui/filedialogs.h"
#include "ui/modal.h"
#include "ui/msgdialogs.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

using namespace imaging;

namespace {

// One chooser shared by all forms, built on first use. It is returned by reference so that
// setSaveChooser() can replace it; while it is empty, chooseFile() shows the normal save dialog.
TScanForm::SaveChooser &saveChooser()
{
    static TScanForm::SaveChooser chooser;
    return chooser;
}

QPushButton *button(const QString &ar, const QString &en, const QString &icon, QWidget *parent)
{
    auto *b = new QPushButton(QIcon::fromTheme(icon), BiStr(ar, en), parent);
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter in a field would
    // then click one of them.
    b->setAutoDefault(false);
    return b;
}

// The file suffix each image type of the list is written with.
QString typeSuffix(const QString &type)
{
    if (type == u"JPEG")
        return QStringLiteral(".JPEG");
    if (type == u"TIFF")
        return QStringLiteral(".TIFF");
    if (type == u"BMP")
        return QStringLiteral(".BMP");
    // GIF is also the answer for any type not matched above, so callers get a usable suffix in
    // every case.
    return QStringLiteral(".GIF");
}

// Judges a source by its name, ignoring case: "ADF Front" or "Automatic Document Feeder" count as
// a feeder, "Flatbed" does not. An empty name, as from a device without a source option, gives
// false.
bool isFeeder(const QString &source)
{
    const QString s = source.toLower();
    return s.contains(u"feeder") || s.contains(u"adf") || s.contains(u"duplex");
}

QString noPagesText()
{
    return BiStr(QStringLiteral("لا توجد صفحات للحفظ"), QStringLiteral("There are no pages to save."));
}

// This computer's choices in the client ini: the scanner (written by the options dialog too)
// and the resolution last set.
const QString kIniSection = QStringLiteral("GenSetting");
const QString kScannerKey = QStringLiteral("Scanner");
// The index is only a fallback for when the stored name matches no listed device; see
// initialDevice().
const QString kScannerIndexKey = QStringLiteral("ScannerIndex");
const QString kResolutionKey = QStringLiteral("ScanResolution");

} // namespace

void TScanForm::setSaveChooser(SaveChooser chooser)
{
    // Takes effect for forms already open too, since the chooser is looked up at each save.
    saveChooser() = std::move(chooser);
}

TScanForm::TScanForm(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("ScanForm"));
    setWindowTitle(BiStr(QStringLiteral("المسح الضوئي"), QStringLiteral("Scan")));
    setLayoutDirection(::isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    // The folder must exist before a job writes its first page there.
    QDir().mkpath(TempPath());
    // Files another open window still uses are kept.
    ClearTempFiles();
    // The widgets come first, because refreshDevices() fills the device box and writes to the
    // status label. No device is opened here; that waits for showEvent() or Scan().
    buildUi();
    refreshDevices();
}

TScanForm::~TScanForm()
{
    // The job is stopped before the holds are released: a page arriving afterwards would take a
    // new hold that nobody gives back.
    cancelScan();
    releasePages();
}

// Lays out three columns: scanner and output choices, the shown page with its tools, and the page
// list. Widgets needed later are kept in members; the other buttons are locals, owned by their
// parent and connected before the function ends.
void TScanForm::buildUi()
{
    auto *root = new QHBoxLayout(this);

    // Scanner and its options.
    auto *left = new QVBoxLayout;
    auto *scanner = new QGroupBox(BiStr(QStringLiteral("الماسح"), QStringLiteral("Scanner")), this);
    auto *form = new QFormLayout(scanner);
    m_device = new QComboBox(scanner);
    m_device->setObjectName(QStringLiteral("cbDevice"));
    m_mode = new QComboBox(scanner);
    m_source = new QComboBox(scanner);
    m_resolution = new QSpinBox(scanner);
    m_resolution->setSuffix(QStringLiteral(" dpi"));
    m_duplex = new QCheckBox(BiStr(QStringLiteral("على الوجهين"), QStringLiteral("Both sides")), scanner);
    form->addRow(BiStr(QStringLiteral("الجهاز"), QStringLiteral("Device")), m_device);
    form->addRow(BiStr(QStringLiteral("الألوان"), QStringLiteral("Mode")), m_mode);
    form->addRow(BiStr(QStringLiteral("الدقة"), QStringLiteral("Resolution")), m_resolution);
    form->addRow(BiStr(QStringLiteral("المصدر"), QStringLiteral("Source")), m_source);
    form->addRow(QString(), m_duplex);
    left->addWidget(scanner);
    auto *scanRow = new QHBoxLayout;
    m_scan = button(QStringLiteral("مسح"), QStringLiteral("Scan"), QStringLiteral("scanner"), this);
    m_stop = button(QStringLiteral("إيقاف"), QStringLiteral("Stop"), QStringLiteral("process-stop"), this);
    // Stop is enabled exactly when the controls in m_busyControls are not; setBusy() switches both
    // together.
    m_stop->setEnabled(false);
    scanRow->addWidget(m_scan);
    scanRow->addWidget(m_stop);
    left->addLayout(scanRow);
    m_progress = new QProgressBar(this);
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    left->addWidget(m_progress);
    m_status = new QLabel(this);
    m_status->setWordWrap(true);
    left->addWidget(m_status);

    auto *output = new QGroupBox(BiStr(QStringLiteral("الحفظ"), QStringLiteral("Output")), this);
    auto *outLayout = new QFormLayout(output);
    m_outPdf = new QRadioButton(QStringLiteral("PDF"), output);
    m_outImage = new QRadioButton(BiStr(QStringLiteral("صور"), QStringLiteral("Image")), output);
    m_outTiff = new QRadioButton(QStringLiteral("TIFF"), output);
    m_outPdf->setChecked(true);
    auto *kinds = new QHBoxLayout;
    kinds->addWidget(m_outPdf);
    kinds->addWidget(m_outImage);
    kinds->addWidget(m_outTiff);
    outLayout->addRow(kinds);
    m_imageType = new QComboBox(output);
    m_imageType->addItems({QStringLiteral("BMP"), QStringLiteral("JPEG"), QStringLiteral("GIF"), QStringLiteral("TIFF")});
    m_imageType->setCurrentText(QStringLiteral("GIF"));
    outLayout->addRow(BiStr(QStringLiteral("نوع الصورة"), QStringLiteral("Image type")), m_imageType);
    m_compression = new QLineEdit(QStringLiteral("80"), output);
    // The length and the validator limit typing to 1 to 99. The value matters only for a TIFF
    // whose pages go through JPEG, since the PDF and image outputs pass fixed qualities.
    m_compression->setMaxLength(2);
    m_compression->setValidator(new QIntValidator(1, 99, m_compression));
    outLayout->addRow(BiStr(QStringLiteral("الضغط"), QStringLiteral("Compression")), m_compression);
    m_landscape = new QCheckBox(BiStr(QStringLiteral("أفقي"), QStringLiteral("LandScape")), output);
    m_stretch = new QCheckBox(BiStr(QStringLiteral("ملء الصفحة"), QStringLiteral("Stretch")), output);
    outLayout->addRow(m_landscape);
    outLayout->addRow(m_stretch);
    left->addWidget(output);
    left->addStretch();
    auto *okRow = new QHBoxLayout;
    auto *ok = button(QStringLiteral("موافق"), QStringLiteral("Ok"), QStringLiteral("dialog-ok"), this);
    auto *cancel = button(QStringLiteral("الغاء"), QStringLiteral("Cancel"), QStringLiteral("dialog-cancel"), this);
    ok->setObjectName(QStringLiteral("btnOk"));
    cancel->setObjectName(QStringLiteral("btnCancel"));
    okRow->addWidget(ok);
    okRow->addWidget(cancel);
    left->addLayout(okRow);
    root->addLayout(left);

    // The page shown and its tools.
    auto *centre = new QVBoxLayout;
    m_view = new TZSImage(this);
    m_view->SetMargin(8);
    m_view->setMinimumSize(420, 480);
    centre->addWidget(m_view, 1);
    auto *nav = new QHBoxLayout;
    // In a right-to-left layout First sits at the right end, so the arrow icons are swapped to
    // keep pointing the way the pages run.
    const bool rtl = isRightToLeft();
    auto *first = button(QStringLiteral("الأولى"), QStringLiteral("First"), rtl ? QStringLiteral("go-last") : QStringLiteral("go-first"), this);
    auto *prev = button(QStringLiteral("السابقة"), QStringLiteral("Previous"), rtl ? QStringLiteral("go-next") : QStringLiteral("go-previous"), this);
    m_pageLabel = new QLabel(this);
    m_pageLabel->setAlignment(Qt::AlignCenter);
    auto *next = button(QStringLiteral("التالية"), QStringLiteral("Next"), rtl ? QStringLiteral("go-previous") : QStringLiteral("go-next"), this);
    auto *last = button(QStringLiteral("الأخيرة"), QStringLiteral("Last"), rtl ? QStringLiteral("go-first") : QStringLiteral("go-last"), this);
    for (QWidget *w : {static_cast<QWidget *>(first), static_cast<QWidget *>(prev), static_cast<QWidget *>(m_pageLabel),
                       static_cast<QWidget *>(next), static_cast<QWidget *>(last)})
        nav->addWidget(w);
    centre->addLayout(nav);
    auto *tools = new QHBoxLayout;
    auto *rotL = button(QStringLiteral("تدوير لليسار"), QStringLiteral("Rotate left"), QStringLiteral("object-rotate-left"), this);
    auto *rotR = button(QStringLiteral("تدوير لليمين"), QStringLiteral("Rotate right"), QStringLiteral("object-rotate-right"), this);
    auto *flipH = button(QStringLiteral("قلب أفقي"), QStringLiteral("Flip"), QStringLiteral("object-flip-horizontal"), this);
    auto *flipV = button(QStringLiteral("قلب رأسي"), QStringLiteral("Flip vertical"), QStringLiteral("object-flip-vertical"), this);
    for (QWidget *w : {rotL, rotR, flipH, flipV})
        tools->addWidget(w);
    centre->addLayout(tools);
    auto *resizeRow = new QHBoxLayout;
    m_resizeW = new QLineEdit(QStringLiteral("460"), this);
    m_resizeH = new QLineEdit(QStringLiteral("640"), this);
    for (QLineEdit *e : {m_resizeW, m_resizeH}) {
        e->setMaxLength(4);
        e->setValidator(new QIntValidator(1, 9999, e));
        e->setMaximumWidth(70);
    }
    auto *resizeBtn = button(QStringLiteral("تغيير الحجم"), QStringLiteral("Resize"), QStringLiteral("transform-scale"), this);
    resizeRow->addWidget(new QLabel(BiStr(QStringLiteral("العرض"), QStringLiteral("Width")), this));
    resizeRow->addWidget(m_resizeW);
    resizeRow->addWidget(new QLabel(BiStr(QStringLiteral("الارتفاع"), QStringLiteral("Height")), this));
    resizeRow->addWidget(m_resizeH);
    resizeRow->addWidget(resizeBtn);
    resizeRow->addStretch();
    centre->addLayout(resizeRow);
    root->addLayout(centre, 1);

    // The page list.
    auto *right = new QVBoxLayout;
    m_pages = new QListWidget(this);
    // Thumbnails are made up to 96 pixels and drawn at 64 at most.
    m_pages->setIconSize(QSize(64, 64));
    m_pages->setMaximumWidth(170);
    right->addWidget(m_pages, 1);
    auto *up = button(QStringLiteral("لأعلى"), QStringLiteral("Move up"), QStringLiteral("go-up"), this);
    auto *down = button(QStringLiteral("لأسفل"), QStringLiteral("Move down"), QStringLiteral("go-down"), this);
    auto *del = button(QStringLiteral("حذف"), QStringLiteral("Delete"), QStringLiteral("edit-delete"), this);
    auto *clear = button(QStringLiteral("مسح الكل"), QStringLiteral("Clear"), QStringLiteral("edit-clear"), this);
    for (QWidget *w : {up, down, del, clear})
        right->addWidget(w);
    root->addLayout(right);

    // Everything here is locked while a scan runs, so the page files and the device settings
    // cannot change under the job. Cancel is left out so that the user can still leave the window.
    m_busyControls = {m_device, m_mode, m_source, m_resolution, m_duplex, m_scan, ok, first, prev, next, last,
                      rotL, rotR, flipH, flipV, resizeBtn, up, down, del, clear};

    // Wraps a handler so that an error raised in it ends in HandleErrors and does not travel
    // through Qt's signal delivery. The callable is captured by copy because the argument is gone
    // by the time a button is clicked.
    auto guard = [](auto f) { return [f] { HandleErrors(f); }; };
    // activated is sent only for a choice by the user, so code that fills the box or sets its
    // index does not reopen the device. The choice is remembered only once the device has
    // answered.
    connect(m_device, &QComboBox::activated, this, [this](int i) {
        HandleErrors([&] {
            if (selectDevice(i))
                rememberDevice();
        });
    });
    connect(m_mode, &QComboBox::activated, this, [this] { HandleErrors([&] { applyOption(scanoption::mode, m_mode->currentText()); }); });
    connect(m_source, &QComboBox::activated, this, [this] { HandleErrors([&] { applyOption(scanoption::source, m_source->currentText()); }); });
    // editingFinished waits for Enter or the loss of focus. Applying each change of value would
    // open the device for 3, 30 and 300 while the user types 300.
    connect(m_resolution, &QSpinBox::editingFinished, this, [this] { HandleErrors([&] { applyOption(scanoption::resolution, m_resolution->value()); }); });
    // toggled also fires when code changes the box, which is why fillOptions() blocks it.
    connect(m_duplex, &QCheckBox::toggled, this, [this](bool on) { HandleErrors([&] { if (offers(scanoption::duplex)) applyOption(scanoption::duplex, on); }); });
    connect(m_scan, &QPushButton::clicked, this, guard([this] { Scan(); }));
    connect(m_stop, &QPushButton::clicked, this, guard([this] { cancelScan(); }));
    connect(ok, &QPushButton::clicked, this, guard([this] { Ok(); }));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(first, &QPushButton::clicked, this, guard([this] { if (!FileNameList.isEmpty()) showPage(0); }));
    connect(last, &QPushButton::clicked, this, guard([this] { if (!FileNameList.isEmpty()) showPage(int(FileNameList.size()) - 1); }));
    connect(prev, &QPushButton::clicked, this, guard([this] { if (CurrentImage > 0) showPage(CurrentImage - 1); }));
    connect(next, &QPushButton::clicked, this, guard([this] { if (CurrentImage + 1 < FileNameList.size()) showPage(CurrentImage + 1); }));
    connect(rotL, &QPushButton::clicked, this, guard([this] { rotateLeft(); }));
    connect(rotR, &QPushButton::clicked, this, guard([this] { rotateRight(); }));
    connect(flipH, &QPushButton::clicked, this, guard([this] { flipHorizontal(); }));
    connect(flipV, &QPushButton::clicked, this, guard([this] { flipVertical(); }));
    connect(resizeBtn, &QPushButton::clicked, this, guard([this] { resizePage(m_resizeW->text().toInt(), m_resizeH->text().toInt()); }));
    connect(up, &QPushButton::clicked, this, guard([this] { movePage(-1); }));
    connect(down, &QPushButton::clicked, this, guard([this] { movePage(1); }));
    connect(del, &QPushButton::clicked, this, guard([this] { deletePage(); }));
    connect(clear, &QPushButton::clicked, this, guard([this] { Clear(); }));
    // The row is -1 when the list is emptied, and equals CurrentImage when the page is already
    // shown; neither needs a page loaded.
    connect(m_pages, &QListWidget::currentRowChanged, this, [this](int row) {
        HandleErrors([&] { if (row >= 0 && row != CurrentImage) showPage(row); });
    });
    updatePageLabel();
    resize(1000, 680);
}

QStringList TScanForm::deviceNames() const
{
    QStringList names;
    for (const ScanDevice &d : m_devices)
        names << d.name;
    return names;
}

// Fills m_devices and the box in the same order, so a row number is also an index into m_devices.
// The "no scanner" row has no entry behind it; selectDevice(0) turns it down because the list is
// empty.
void TScanForm::refreshDevices()
{
    QString error;
    m_devices = listScanners(&error);
    m_device->clear();
    for (const ScanDevice &d : m_devices)
        m_device->addItem(d.label());
    if (m_devices.isEmpty()) {
        m_device->addItem(BiStr(QStringLiteral("لا يوجد ماسح ضوئي"), QStringLiteral("No scanner was found")));
        // A SANE start error is preferred to the general text. Scan() later raises whatever stands
        // in this label.
        m_status->setText(error.isEmpty() ? BiStr(QStringLiteral("لا يوجد ماسح ضوئي متصل"), QStringLiteral("No scanner was found.")) : error);
        m_scan->setEnabled(false);
    }
}

// Asks the device for its options and makes it the current one. The name, settings and options are
// replaced only after the device has answered, so a failure leaves the earlier ones in place and
// shows only its message, with Scan disabled.
bool TScanForm::selectDevice(int index)
{
    if (index < 0 || index >= m_devices.size())
        return false;
    QString error;
    QList<ScanOption> options;
    QList<ScanRefusal> refused;
    // The resolution last set on this computer, when the device takes it.
    ScanSettings settings;
    // 0 stands for no stored resolution, and then the device keeps its own default.
    const double remembered = ReadSetting(kIniSection, kResolutionKey, 0).toDouble();
    if (remembered > 0)
        settings.append({scanoption::resolution, remembered});
    if (!readScanOptions(m_devices[index].name, settings, &options, &refused, &error)) {
        m_status->setText(error);
        m_scan->setEnabled(false);
        return false;
    }
    m_deviceName = m_devices[index].name;
    // The remembered resolution is the only setting sent here, so any refusal means it was not
    // taken and the list starts empty.
    m_settings = refused.isEmpty() ? settings : ScanSettings();
    m_options = options;
    m_device->setCurrentIndex(index);
    // The whole bed by default; the user narrows it in nothing but the options offered here.
    for (ScanOption &o : m_options) {
        // The maximum goes into the settings, to be sent with each later opening, and into the
        // cached option, so that option() agrees without another look at the device. A maximum of
        // 215.9 ends up in both places.
        if ((o.name == scanoption::bottomRightX || o.name == scanoption::bottomRightY) && o.settable && o.hasRange) {
            m_settings.append({o.name, o.max});
            o.value = o.max;
        }
    }
    m_scan->setEnabled(true);
    m_status->clear();
    fillOptions();
    return true;
}

// Looks in the cached options and does not touch the device. An unknown name gives a default
// ScanOption, whose active and settable are true, so callers must test something else, such as its
// choices, or ask offers().
ScanOption TScanForm::option(const QString &name) const
{
    for (const ScanOption &o : m_options)
        if (o.name == name)
            return o;
    return {};
}

// True only when the option is listed and active; a device may list options that its other
// settings switch off.
bool TScanForm::offers(const QString &name) const
{
    return std::any_of(m_options.begin(), m_options.end(), [&](const ScanOption &o) { return o.name == name && o.active; });
}

// Applies several values in one opening of the device. A refused value does not undo the others:
// those taken are stored and shown, yet the result is false and error carries the refusal text. If
// the device cannot be read at all, nothing changes.
bool TScanForm::setOptions(const ScanSettings &values, QString *error)
{
    QString message;
    if (m_deviceName.isEmpty()) {
        message = BiStr(QStringLiteral("لم يختر ماسح ضوئي"), QStringLiteral("No scanner is chosen."));
        if (error)
            *error = message;
        return false;
    }
    // The device is opened afresh for each change: the values so far are applied again in the
    // order they were given, then the new ones, so a refused new value leaves the old in force.
    // An old value the device takes no longer (its option inactive now) is kept for later.
    QList<ScanOption> options;
    QList<ScanRefusal> refused;
    // Old and new values travel as one list, so a refusal's index counts from the first old value.
    if (!readScanOptions(m_deviceName, m_settings + values, &options, &refused, &message)) {
        if (error)
            *error = message;
        return false;
    }
    QList<bool> taken(values.size(), true);
    for (const ScanRefusal &r : std::as_const(refused)) {
        // With 3 old settings and 2 new ones, a refusal at index 4 gives 1, the second new value.
        // Index 1 gives -2, an old setting, which is skipped here and stays in the list.
        const qsizetype at = r.index - m_settings.size();
        if (at >= 0 && at < values.size()) {
            taken[at] = false;
            // The first refusal text is kept; later ones do not overwrite it.
            if (message.isEmpty())
                message = r.message;
        }
    }
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (!taken[i])
            continue;
        // A known option is changed where it stands, so the settings keep the order in which they
        // are applied again. Appending it would leave two entries for the same name.
        auto old = std::find_if(m_settings.begin(), m_settings.end(), [&](const auto &s) { return s.first == values[i].first; });
        if (old != m_settings.end())
            old->second = values[i].second;
        else
            m_settings.append(values[i]);
    }
    m_options = options;
    fillOptions();
    // Saves the resolution the device reports and not the one asked for, since a device may round
    // it. This must follow the update of m_options, which option() reads.
    for (qsizetype i = 0; i < values.size(); ++i)
        if (taken[i] && values[i].first == scanoption::resolution && option(scanoption::resolution).value.toDouble() > 0)
            SaveSetting(kIniSection, kResolutionKey, option(scanoption::resolution).value.toDouble());
    if (error)
        *error = message;
    return message.isEmpty();
}

bool TScanForm::setOption(const QString &name, const QVariant &value, QString *error)
{
    return setOptions({{name, value}}, error);
}

// Brings the option widgets in line with m_options, so after a change they show what the device
// has in force and not what was typed or picked.
void TScanForm::fillOptions()
{
    const ScanOption mode = option(scanoption::mode);
    m_mode->clear();
    m_mode->addItems(mode.choices);
    m_mode->setCurrentText(mode.value.toString());
    // The test for choices also covers a device without this option, whose default ScanOption
    // counts as active and settable.
    m_mode->setEnabled(mode.active && mode.settable && !mode.choices.isEmpty());
    const ScanOption source = option(scanoption::source);
    m_source->clear();
    m_source->addItems(source.choices);
    m_source->setCurrentText(source.value.toString());
    m_source->setEnabled(source.active && source.settable && !source.choices.isEmpty());
    const ScanOption res = option(scanoption::resolution);
    const QSignalBlocker block(m_resolution);
    // A word list gives only its two ends as limits: 75, 150, 300, 600 allows 75 to 600. A number
    // in between can be typed, and the value the device answers with is then shown.
    if (res.hasRange)
        m_resolution->setRange(int(res.min), int(res.max));
    else if (!res.values.isEmpty())
        m_resolution->setRange(int(res.values.first()), int(res.values.last()));
    // The range has to be set first, because a spin box forces its value into the range it has at
    // that moment.
    m_resolution->setValue(qRound(res.value.toDouble()));
    m_resolution->setEnabled(res.active && res.settable);
    const ScanOption duplex = option(scanoption::duplex);
    m_duplex->setVisible(offers(scanoption::duplex));
    // Without the blocker setChecked() would send toggled, and its handler would open the device
    // again and come back into this function.
    const QSignalBlocker blockDuplex(m_duplex);
    m_duplex->setChecked(duplex.value.toBool());
}

// The path for changes made by the user. Without a chosen device it does nothing; a refusal is
// raised as an error, by which time setOptions() has already put the widgets back to the values in
// force.
void TScanForm::applyOption(const QString &name, const QVariant &value)
{
    QString error;
    if (m_deviceName.isEmpty())
        return;
    if (!setOption(name, value, &error))
        RaiseError(error);
}

void TScanForm::setBusy(bool busy)
{
    for (QWidget *w : std::as_const(m_busyControls))
        w->setEnabled(!busy);
    m_stop->setEnabled(busy);
}

// Starts one job and returns; pages and the end of the scan arrive through pageAdded() and
// scanDone(). The code counts on RaiseError leaving the function, so nothing after such a call
// runs.
void TScanForm::Scan()
{
    if (m_job)
        return;
    // The form has no device yet when it was never shown or when the device failed to open, so
    // both the search and the choice are tried again here.
    if (m_deviceName.isEmpty()) {
        if (m_devices.isEmpty())
            refreshDevices();
        if (m_devices.isEmpty())
            RaiseError(m_status->text().isEmpty() ? BiStr(QStringLiteral("لا يوجد ماسح ضوئي متصل"), QStringLiteral("No scanner was found."))
                                                  : m_status->text());
        if (!selectDevice(initialDevice()))
            RaiseError(m_status->text());
    }
    // The device scanned with is this computer's scanner from now on (also the one taken by
    // default when none was chosen).
    rememberDevice();
    m_lastError.clear();
    const bool feeder = isFeeder(option(scanoption::source).value.toString());
    auto *job = new ScanJob(this);
    connect(job, &ScanJob::progress, m_progress, &QProgressBar::setValue);
    connect(job, &ScanJob::pageStarted, this, [this] {
        m_progress->setValue(0);
        // The page being scanned is not in the list yet: with 2 pages collected this says page 3.
        m_status->setText(BiStr(QStringLiteral("جاري مسح الصفحة %1"), QStringLiteral("Scanning page %1")).arg(FileNameList.size() + 1));
    });
    connect(job, &ScanJob::pageScanned, this, &TScanForm::pageAdded);
    connect(job, &ScanJob::finished, this, &TScanForm::scanDone);
    QString error;
    // The number of collected pages goes along so that the new files continue the numbering. The
    // signals are connected beforehand so that none sent by start() is missed.
    if (!job->start(m_deviceName, m_settings, TempPath(), int(FileNameList.size()), feeder, &error)) {
        // The job was not put into m_job, so nothing else refers to it and it can be deleted at
        // once.
        delete job;
        m_lastError = error;
        m_status->setText(error);
        RaiseError(error);
    }
    m_job = job;
    setBusy(true);
    m_progress->setValue(0);
}

// Does nothing without a job, so the closing paths call it without checking first.
void TScanForm::cancelScan()
{
    // The job reports its end (scanDone) before cancel() returns.
    if (m_job)
        m_job->cancel();
}

// The single end of every started job, whether it finished, failed or was stopped. Pages that
// arrived before a stop or an error stay in the list.
void TScanForm::scanDone(const QString &error, bool cancelled)
{
    if (m_job) {
        // The job may still be inside the signal that called this slot, so its deletion waits for
        // the event loop. Clearing m_job right away lets the next Scan() start.
        m_job->deleteLater();
        m_job = nullptr;
    }
    setBusy(false);
    // A finished page stays at 100 %; a stopped or failed one does not count.
    if (cancelled || !error.isEmpty())
        m_progress->setValue(0);
    m_lastError = error;
    if (cancelled)
        m_status->setText(BiStr(QStringLiteral("تم إيقاف المسح"), QStringLiteral("The scan was stopped.")));
    else if (!error.isEmpty())
        m_status->setText(error);
    else
        m_status->setText(BiStr(QStringLiteral("عدد الصفحات: %1"), QStringLiteral("Pages: %1")).arg(FileNameList.size()));
    // Only a form that shows no page yet jumps to the first one; a scan that adds pages leaves the
    // shown page alone.
    if (CurrentImage < 0 && !FileNameList.isEmpty())
        SelectFirst();
    emit scanFinished();
    // The message comes last, after the state is settled and scanFinished is sent. A hidden form
    // shows nothing, and the error stays in m_lastError.
    if (!error.isEmpty() && isVisible())
        ShowError(error);
}

// Each hold is noted in m_held so that it is released exactly once, either with its page or in
// releasePages().
void TScanForm::addPageFile(const QString &file)
{
    holdTempFile(file);
    m_held << file;
    FileNameList << file;
}

void TScanForm::pageAdded(const QString &file)
{
    addPageFile(file);
    m_progress->setValue(100);
    // The thumbnail keeps the page's proportions: a page of 800 by 1200 becomes 64 by 96.
    const QImage thumbnail = readImage(file).scaled(96, 96, Qt::KeepAspectRatio, Qt::FastTransformation);
    // The file is already in the list, so its size is the number of the new page, counted from 1.
    auto *item = new QListWidgetItem(QIcon(QPixmap::fromImage(thumbnail)), QString::number(FileNameList.size()));
    m_pages->addItem(item);
    CurrentImage = -1 == CurrentImage ? -1 : CurrentImage;
    updatePageLabel();
    emit pagesChanged();
}

// Gives back the holds but does not delete the files. Emptying m_held makes a second call
// harmless.
void TScanForm::releasePages()
{
    for (const QString &f : std::as_const(m_held))
        releaseTempFile(f);
    m_held.clear();
}

// Makes the list anew from FileNameList after a page was moved or deleted, so that the numbers run
// from 1 again. Every page file is read for its thumbnail, so the time grows with the number of
// pages.
void TScanForm::rebuildPageList()
{
    // Clearing the list and setting the row would both send currentRowChanged, and its handler
    // could load a page in the middle of the rebuild.
    const QSignalBlocker block(m_pages);
    m_pages->clear();
    for (int i = 0; i < FileNameList.size(); ++i) {
        const QImage image = readImage(FileNameList[i]);
        m_pages->addItem(new QListWidgetItem(QIcon(QPixmap::fromImage(image.scaled(96, 96, Qt::KeepAspectRatio))), QString::number(i + 1)));
    }
    m_pages->setCurrentRow(CurrentImage);
    updatePageLabel();
    emit pagesChanged();
}

void TScanForm::updatePageLabel()
{
    // The index counts from 0 and the label from 1: index 2 of 5 pages reads "3 / 5". Without
    // pages, -1 gives "0 / 0".
    m_pageLabel->setText(QStringLiteral("%1 / %2").arg(CurrentImage + 1).arg(FileNameList.size()));
}

void TScanForm::showPage(int index)
{
    // A wrong index leaves the shown page and CurrentImage as they are.
    if (index < 0 || index >= FileNameList.size())
        return;
    QImage image;
    CurrentImage = index;
    if (LoadImagefromFile(FileNameList[index], image))
        m_view->SetImage(image);
    else
        m_view->SetImage(image); // the error picture names the file
    const QSignalBlocker block(m_pages);
    m_pages->setCurrentRow(index);
    updatePageLabel();
}

void TScanForm::SelectFirst()
{
    if (!FileNameList.isEmpty())
        showPage(0);
}

// Reads the page file, changes the picture and writes it back over the same file, so the change is
// part of whatever is saved later. If either mirror flag is set, t is ignored.
void TScanForm::transformPage(const QTransform &t, bool mirrorH, bool mirrorV)
{
    if (CurrentImage < 0 || CurrentImage >= FileNameList.size())
        return;
    QString error;
    QImage image = readImage(FileNameList[CurrentImage], &error);
    if (image.isNull())
        RaiseError(error);
    if (mirrorH || mirrorV)
        image = image.mirrored(mirrorH, mirrorV);
    else
        image = image.transformed(t);
    // The file is written before the view changes, so after a failed write the window still shows
    // what the file held before.
    if (!writeImage(image, FileNameList[CurrentImage], ImageKind::Bmp, 100, &error))
        RaiseError(error);
    m_view->SetImage(image);
    if (QListWidgetItem *item = m_pages->item(CurrentImage))
        item->setIcon(QIcon(QPixmap::fromImage(image.scaled(96, 96, Qt::KeepAspectRatio))));
}

void TScanForm::rotateLeft()
{
    // QTransform turns clockwise on screen, so 270 degrees is a quarter turn to the left. A page
    // of 600 by 800 becomes 800 by 600.
    transformPage(QTransform().rotate(270), false, false);
}

void TScanForm::rotateRight()
{
    transformPage(QTransform().rotate(90), false, false);
}

void TScanForm::flipHorizontal()
{
    transformPage(QTransform(), true, false);
}

void TScanForm::flipVertical()
{
    transformPage(QTransform(), false, true);
}

// Scales the page file itself to exactly the given pixels without keeping proportions: 1000 by
// 1400 with the default fields becomes 460 by 640. An empty field arrives as 0 and ends in the
// message.
void TScanForm::resizePage(int width, int height)
{
    if (CurrentImage < 0 || CurrentImage >= FileNameList.size())
        return;
    if (width <= 0 || height <= 0)
        RaiseError(BiStr(QStringLiteral("المقاس غير صحيح"), QStringLiteral("Enter a width and a height.")));
    QString error;
    const QImage image = readImage(FileNameList[CurrentImage], &error);
    if (image.isNull())
        RaiseError(error);
    const QImage sized = image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (!writeImage(sized, FileNameList[CurrentImage], ImageKind::Bmp, 100, &error))
        RaiseError(error);
    m_view->SetImage(sized);
}

void TScanForm::deletePage()
{
    if (CurrentImage < 0 || CurrentImage >= FileNameList.size())
        return;
    const QString file = FileNameList.takeAt(CurrentImage);
    // The hold is given back before the file is deleted, and only if it was this form's own.
    if (m_held.removeOne(file))
        releaseTempFile(file);
    QFile::remove(file);
    // Deleting the last of 5 pages, index 4, moves to index 3. Deleting one in the middle keeps
    // the index, which now names the following page. With no page left the index becomes -1 and
    // the view is emptied.
    if (CurrentImage >= FileNameList.size())
        CurrentImage = int(FileNameList.size()) - 1;
    if (CurrentImage >= 0)
        showPage(CurrentImage);
    else
        m_view->SetImage(QImage());
    rebuildPageList();
}

// Swaps the shown page with its neighbour, and CurrentImage follows it so that it stays selected.
// A move past either end is ignored. The order in FileNameList is the page order of the saved
// document.
void TScanForm::movePage(int delta)
{
    const int to = CurrentImage + delta;
    if (CurrentImage < 0 || to < 0 || to >= FileNameList.size())
        return;
    FileNameList.move(CurrentImage, to);
    CurrentImage = to;
    rebuildPageList();
    showPage(to);
}

void TScanForm::Clear()
{
    // With -1 set first, the row change sent by the cleared list finds nothing to show, and the
    // next scan will open on its first page.
    CurrentImage = -1;
    FileNameList.clear();
    m_pages->clear();
    m_view->SetImage(QImage());
    updatePageLabel();
    emit pagesChanged();
}

// The radio buttons exclude each other, so checking one clears the rest. Any kind other than PDF
// or image means TIFF.
void TScanForm::setOutputKind(OutputKind kind)
{
    (kind == OutputPdf ? m_outPdf : kind == OutputImage ? m_outImage : m_outTiff)->setChecked(true);
}

void TScanForm::setImageType(const QString &type)
{
    // A name that is not in the list leaves the present choice as it is.
    m_imageType->setCurrentText(type);
}

// Expects 1 to 99: the field holds two characters, so 100 would be cut to 10.
void TScanForm::setCompression(int value)
{
    m_compression->setText(QString::number(value));
}

void TScanForm::setLandscape(bool on)
{
    m_landscape->setChecked(on);
}

void TScanForm::setStretch(bool on)
{
    m_stretch->setChecked(on);
}

// An installed chooser answers in place of the save dialog. An empty result means the user backed
// out, and the callers then stop without an error.
QString TScanForm::chooseFile(const QString &caption, const QString &filter, const QString &suffix)
{
    if (saveChooser())
        return saveChooser()(this, caption, filter, suffix);
    return chooseSaveFile(this, caption, QString(), filter, suffix);
}

// Returns the page as it will look in the document; its file is not changed. The index must be
// valid, and a null image means failure, with the reason in error.
QImage TScanForm::pageThroughType(int index, const QString &imageType, int quality, QString *error)
{
    QImage page = readImage(FileNameList[index], error);
    if (page.isNull())
        return page;
    // The page takes the look of the chosen type before it goes into the document: GIF's 256
    // colours, JPEG's losses at the given quality; BMP and TIFF keep every pixel.
    switch (kindForSuffix(typeSuffix(imageType))) {
    case ImageKind::Gif:
        // A page that already has a palette is left alone, so its colours are not reduced a second
        // time.
        if (page.format() != QImage::Format_Indexed8)
            page = page.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither | Qt::AvoidDither);
        break;
    case ImageKind::Jpeg: {
        // The picture is encoded and decoded again to take on the JPEG losses. Its resolution is
        // carried across by hand, because the decoded image need not have the same one.
        const int dpmX = page.dotsPerMeterX(), dpmY = page.dotsPerMeterY();
        page = QImage::fromData(encodeJpeg(page, quality), "JPEG");
        page.setDotsPerMeterX(dpmX);
        page.setDotsPerMeterY(dpmY);
        break;
    }
    default:
        break;
    }
    // Reached with a null page only when the conversion failed, since a page that could not be
    // read has already returned with its own text. Index 0 is reported as page 1.
    if (page.isNull() && error)
        *error = BiStr(QStringLiteral("تعذر تحويل الصفحة %1"), QStringLiteral("Page %1 cannot be converted.")).arg(index + 1);
    return page;
}

// Asks for a target, passes each page through the chosen image type and adds it to the PDF. False
// means there was nothing to save or the user backed out; real failures are raised.
bool TScanForm::Convert_TO_PDF(bool landscape, int compression, const QString &imageType, bool stretch)
{
    Q_UNUSED(compression);
    Q_UNUSED(stretch); // both placements fill the page
    if (FileNameList.isEmpty()) {
        ShowError(noPagesText());
        return false;
    }
    const QString target = chooseFile(BiStr(QStringLiteral("حفظ PDF"), QStringLiteral("Save PDF")), BiStr(QStringLiteral("ملفات PDF (*.PDF *.pdf)"), QStringLiteral("PDF files (*.PDF *.pdf)")), QStringLiteral("PDF"));
    if (target.isEmpty())
        return false;
    PdfInfo info;
    info.created = QDateTime::currentDateTime();
    ImagePdfWriter pdf(target, info);
    pdf.setLandscape(landscape);
    // The writer gets a fixed quality of 50, while the type step below uses 100, so the
    // compression field plays no part in a PDF.
    pdf.setJpegQuality(50);
    m_progress->setRange(0, int(FileNameList.size()));
    for (int i = 0; i < FileNameList.size(); ++i) {
        QString error;
        const QImage page = pageThroughType(i, imageType, 100, &error);
        if (page.isNull() || !pdf.addPage(page)) {
            // The bar counts pages here. Its percent range must be back before the error leaves
            // the function, or the next scan's progress would be shown on the wrong scale.
            m_progress->setRange(0, 100);
            // An empty error means the page itself was fine and the writer failed, so the writer's
            // text is used.
            RaiseError(error.isEmpty() ? pdf.errorString() : error);
        }
        m_progress->setValue(i + 1);
        // The loop holds the main thread, so events are handled after each page to let the bar
        // repaint.
        QCoreApplication::processEvents();
    }
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    // The results are set only after commit() succeeds, so a failed save never names a file to the
    // caller.
    if (!pdf.commit())
        RaiseError(pdf.errorString());
    FName = target;
    ResultFileNameList = {target};
    return true;
}

// Writes every page as a file of its own, named from the chosen name and the page index. The temp
// pages are deleted only when all pages have been written, so after a failure the user can try
// again.
bool TScanForm::SaveScan_To_ImageGDIPlus(bool addToResult)
{
    if (FileNameList.isEmpty()) {
        ShowError(noPagesText());
        return false;
    }
    const QString type = m_imageType->currentText();
    const QString target = chooseFile(BiStr(QStringLiteral("حفظ الصور"), QStringLiteral("Save images")),
                                      BiStr(QStringLiteral("ملفات %1 (*%2)"), QStringLiteral("%1 files (*%2)")).arg(type, typeSuffix(type)), type);
    if (target.isEmpty())
        return false;
    // The base is the chosen name without its own suffix, whatever its length.
    const QFileInfo info(target);
    // For "my.scan.gif" the base is "my.scan" and the pages become my.scan0.GIF, my.scan1.GIF and
    // so on. The numbers start at 0, and the chosen name itself is not written.
    const QString base = info.suffix().isEmpty() ? target : info.path() + u'/' + info.completeBaseName();
    const QString suffix = typeSuffix(type);
    QStringList written;
    m_progress->setRange(0, int(FileNameList.size()));
    for (int i = 0; i < FileNameList.size(); ++i) {
        QString error;
        const QImage page = readImage(FileNameList[i], &error);
        const QString name = base + QString::number(i) + suffix;
        if (page.isNull() || !writeImage(page, name, kindForSuffix(suffix), 100, &error)) {
            // Removes the pages already written in this run, so a failed save does not leave half
            // a set behind.
            for (const QString &f : std::as_const(written))
                QFile::remove(f);
            m_progress->setRange(0, 100);
            RaiseError(error);
        }
        written << name;
        m_progress->setValue(i + 1);
    }
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    // From here on the list names the saved files and no longer the temp pages, whose holds are
    // released before they are deleted.
    for (int i = 0; i < FileNameList.size(); ++i) {
        if (m_held.removeOne(FileNameList[i]))
            releaseTempFile(FileNameList[i]);
        QFile::remove(FileNameList[i]);
        FileNameList[i] = written[i];
    }
    // These names are added to the result, while the PDF and TIFF outputs replace it with their
    // single file.
    if (addToResult)
        ResultFileNameList << written;
    return true;
}

// Works like the PDF output, with one TIFF file for all pages and the same rule that only a
// successful commit() sets the results.
bool TScanForm::Create_TIFF_File(int compression, const QString &imageType)
{
    if (FileNameList.isEmpty()) {
        ShowError(noPagesText());
        return false;
    }
    const QString target = chooseFile(BiStr(QStringLiteral("حفظ TIFF"), QStringLiteral("Save TIFF")), BiStr(QStringLiteral("ملفات TIFF (*.TIFF *.tiff *.tif)"), QStringLiteral("TIFF files (*.TIFF *.tiff *.tif)")), QStringLiteral("TIFF"));
    if (target.isEmpty())
        return false;
    TiffWriter tiff(target);
    m_progress->setRange(0, int(FileNameList.size()));
    for (int i = 0; i < FileNameList.size(); ++i) {
        QString error;
        // Here the compression value does count, as the JPEG quality, and only when the chosen
        // type is JPEG.
        const QImage page = pageThroughType(i, imageType, compression, &error);
        if (page.isNull() || !tiff.addPage(page)) {
            m_progress->setRange(0, 100);
            RaiseError(error.isEmpty() ? tiff.errorString() : error);
        }
        m_progress->setValue(i + 1);
        QCoreApplication::processEvents();
    }
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    if (!tiff.commit())
        RaiseError(tiff.errorString());
    FName = target;
    ResultFileNameList = {target};
    return true;
}

// Does nothing while a scan runs, since pages may still be added. The window closes only after a
// save that succeeded; backing out of the file choice or a raised error keeps it open with its
// pages.
void TScanForm::Ok()
{
    if (m_job)
        return;
    const int compression = m_compression->text().toInt();
    const QString type = m_imageType->currentText();
    bool done = false;
    if (m_outPdf->isChecked())
        done = Convert_TO_PDF(m_landscape->isChecked(), compression, type, m_stretch->isChecked());
    else if (m_outImage->isChecked())
        done = SaveScan_To_ImageGDIPlus(true);
    else
        done = Create_TIFF_File(compression, type);
    if (done)
        accept();
}

void TScanForm::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    // The device is opened when the window appears and not in the constructor. If that fails the
    // name stays empty, so the next show tries again, while later shows with a chosen device skip
    // this.
    if (m_deviceName.isEmpty() && !m_devices.isEmpty())
        selectDevice(initialDevice());
}

// Returns the row to start with; it does not open anything.
int TScanForm::initialDevice() const
{
    // By its name first: SANE lists the devices in no fixed order.
    const QString name = ReadSetting(kIniSection, kScannerKey, QString()).toString();
    for (int i = 0; i < m_devices.size(); ++i)
        if (!name.isEmpty() && m_devices[i].name == name)
            return i;
    // The stored index is used only if it fits: 5 with two devices gives 0. With no devices the
    // result is also 0, which selectDevice() turns down.
    return LoadedSource >= 0 && LoadedSource < m_devices.size() ? LoadedSource : 0;
}

// Stores the name and the index together so that they describe the same device. If the current
// device is not in the list, the stored choice is left alone.
void TScanForm::rememberDevice()
{
    const auto at = std::find_if(m_devices.cbegin(), m_devices.cend(), [this](const ScanDevice &d) { return d.name == m_deviceName; });
    if (at == m_devices.cend())
        return;
    SaveSetting(kIniSection, kScannerKey, m_deviceName);
    SaveSetting(kIniSection, kScannerIndexKey, int(at - m_devices.cbegin()));
    LoadedSource = int(at - m_devices.cbegin());
}

void TScanForm::reject()
{
    // Cancel, Escape and the title bar all come here. Pages not handed on yet are the user's
    // work: a shown window asks before it drops them.
    if (isVisible() && !FileNameList.isEmpty()
        && !SelectYes(BiStr(QStringLiteral("الصفحات الممسوحة لم تُحفظ بعد، وإغلاق النافذة يفقدها. هل تريد إغلاقها؟"),
                            QStringLiteral("The scanned pages are not saved yet; closing the window drops them. Close it?")),
                      false))
        return;
    // The scan is stopped only after the question, so answering No leaves it running. A successful
    // Ok() goes through accept() and is never asked.
    cancelScan();
    QDialog::reject();
}

void TScanForm::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)
        return; // Enter never saves by accident
    // All other keys, Escape among them, keep their usual meaning in a dialog.
    QDialog::keyPressEvent(e);
}

void TScanForm::closeEvent(QCloseEvent *e)
{
    // A shown window closes through reject(), which may keep it; a hidden one just goes.
    QDialog::closeEvent(e);
    // An event that is not accepted means the user chose to keep the window, so a running scan
    // goes on.
    if (e->isAccepted())
        cancelScan();
}

namespace {
// Runs the form modally and copies its results out before it is destroyed. Either pointer may be
// null when the caller does not need that result; if the window was not accepted, the given ones
// are emptied.
bool runScanWindow(int loadedSource, QStringList *files, QString *file)
{
    TScanForm form(QApplication::activeWindow());
    form.LoadedSource = loadedSource;
    const ModalScope modal;
    const bool ok = form.exec() == QDialog::Accepted;
    // Makes sure that no job is left running when the form goes out of scope.
    form.cancelScan();
    if (files)
        *files = ok ? form.ResultFileNameList : QStringList();
    if (file)
        *file = ok ? form.FName : QString();
    return ok;
}
} // namespace

bool ImageScan(QStringList &files)
{
    const QString section = QStringLiteral("GenSetting"), key = QStringLiteral("ScannerIndex");
    // -1 tells a computer with no stored scanner from one that stored index 0.
    int source = ReadSetting(section, key, -1).toInt();
    if (source == -1) {
        // No scanner chosen on this computer yet: one who may open the options chooses it there
        // first; anybody else chooses in the scanning window, which remembers the choice.
        if (procRegistered(QStringLiteral("ShowSetupOptions")) && procOffered(QStringLiteral("ShowSetupOptions")))
            ExecProc(QStringLiteral("ShowSetupOptions"));
        // Read again because the options dialog may have stored a choice. If it did not, 0 picks
        // the first device.
        source = ReadSetting(section, key, 0).toInt();
    }
    return runScanWindow(source, &files, nullptr);
}

// For callers that want a single document: it receives the form's FName and skips the setup step
// that ImageScan() offers.
bool ScanDoc(QString &file)
{
    return runScanWindow(ReadSetting(QStringLiteral("GenSetting"), QStringLiteral("ScannerIndex"), 0).toInt(), nullptr, &file);
}
