/*
 * Takes report templates the whole way to paper: a template is loaded for the current language,
 * given tables and variables, prepared into pages and exported as PDF, and the PDF is read back
 * for its words, their positions and its codes. Other tests work directly on layouts, expressions,
 * the designer and the preview. They share the application language, which cleanup resets after
 * each test, and a temporary home, where a user's own templates are written and then removed.
 * initTestCase has to direct the program's paths to that home before a template is looked up.
 */
#include <QScrollArea>
// The report engine: every shipped template renders in both languages with its texts in the
// right order, labels' codes decode back, templates survive the designer, bad input is harmless.
#include "support/filedialoganswer.h"
#include "support/temporaryhome.h"
#include "core/language.h"
#include "core/paths.h"
#include "reports/barcodes.h"
#include "reports/reportdesigner.h"
#include "reports/reportengine.h"
#include "reports/reportfiles.h"
#include "reports/reportpreview.h"
#include "reports/reportexpr.h"
#include "reports/pdftext.h"
#include "ui/filedialogs.h"
#include "ui/tx11form.h"

#include <ZXing/ReadBarcode.h>

#include <QApplication>
#include <QDir>
#include <QScopeGuard>
#include <QFileDialog>
#include <QLineEdit>
#include <QToolButton>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextOption>
#include <QtMath>
#include <QLabel>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Goes straight to the folder of shipped templates, past the lookup that prefers a user's copy.
// The macro must expand to a string literal, because it is joined with the slash at compile time.
QString templatePath(const QString &file)
{
    return QStringLiteral(TARVANE_REPORTS_DIR "/") + file;
}

// The folder lies outside the temporary home unless the variable says otherwise, so the PDFs and
// pictures remain for viewing after the run.
QString outputDir()
{
    const QString dir = qEnvironmentVariable("TARVANE_TEST_OUTPUT", QDir::tempPath());
    QDir().mkpath(dir);
    return dir;
}

// Fields a band's texts name as a bare [Field], in the order of their x position.
struct Column
{
    QString field;
    qreal x;
    // True when the text has a format. Its printed form then differs from the raw value, so it
    // cannot be searched for as a token.
    bool formatted;
};

QList<Column> columnsOf(const ReportBand &band)
{
    // The anchors accept a text that is one field and nothing else: [Name] matches, while
    // [db.Name] and No. [Name] do not.
    static const QRegularExpression bare(QStringLiteral("^\\[([A-Za-z_]+)\\]$"));
    QList<Column> cols;
    for (const ReportObject &o : band.objects) {
        const auto m = bare.match(o.text);
        // Objects at y 0 form the top row of the band. Texts placed lower would mix a second row
        // into the column order.
        if (o.kind == ObjectKind::Text && m.hasMatch() && o.rect.y() == 0)
            cols << Column{m.captured(1), o.rect.x(), !o.format.isEmpty()};
    }
    // Objects may be listed in a template in another order than they are placed, so the order
    // comes from x.
    std::sort(cols.begin(), cols.end(), [](const Column &a, const Column &b) { return a.x < b.x; });
    return cols;
}

// A table for each dataset the template names: every field a text names, and unique tokens
// (t<table>c<column>r<row>) as values, numbers for formatted fields.
QHash<QString, ReportTable> fixtureTables(const ReportTemplate &t, int rows)
{
    // Also takes a dataset prefix and quotes, which are left out of the capture: both [Name] and
    // [db."Name"] give Name.
    static const QRegularExpression names(QStringLiteral("\\[(?:[A-Za-z0-9_]+\\.)?\"?([A-Za-z_]+)\"?\\]"));
    QHash<QString, QStringList> fields;
    QSet<QString> formatted;
    // This pass covers all bands before any table is built, since a field formatted in one band
    // must get a number even where another band shows it plain.
    for (const ReportBand &b : t.bands)
        for (const ReportObject &o : b.objects)
            if (!o.format.isEmpty())
                for (auto it = names.globalMatch(o.text); it.hasNext();)
                    formatted << it.next().captured(1);
    for (const ReportBand &b : t.bands) {
        if (!b.isData())
            continue;
        // Bands on the same dataset add to one list. The entry is created even when no text names
        // a field, so the dataset still gets a table.
        QStringList &f = fields[b.dataset];
        for (const ReportObject &o : b.objects)
            for (auto it = names.globalMatch(o.text); it.hasNext();)
                f << it.next().captured(1);
        // Adds the part before the equals sign, so a link of the form a=b gives this band's table
        // a column a.
        if (!b.masterLink.isEmpty())
            f << b.masterLink.section(u'=', 0, 0);
    }
    // Fields named by bands outside the data bands (group conditions, titles) join every table.
    QStringList extra;
    for (const ReportBand &b : t.bands)
        if (!b.isData())
            for (const ReportObject &o : b.objects)
                for (auto it = names.globalMatch(o.text + b.condition); it.hasNext();) {
                    const QString n = it.next().captured(1);
                    // These names are filled in by the report itself or by a variable, so they
                    // must not become table columns.
                    if (!QStringList{"Page", "TotalPages", "Date", "Line", "RepTitle"}.contains(n))
                        extra << n;
                }
    QHash<QString, ReportTable> out;
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        QStringList f = it.value() + extra;
        // Keeps the first occurrence of each name, which leaves one column, and so one token, per
        // field.
        f.removeDuplicates();
        ReportTable table(f);
        for (int r = 1; r <= rows; ++r) {
            std::vector<QVariant> v;
            // Numbers depend on the row alone, so row 3 holds 20140103 in every table and linked
            // id fields agree between tables. Text tokens also carry the table's number, as in
            // t0c2r1, so a printed word can be traced to one cell. That number follows the hash
            // order and is not fixed, which is why the tests read tokens from the table.
            for (int c = 0; c < f.size(); ++c)
                v.push_back(f[c].endsWith(QLatin1String("_id"), Qt::CaseInsensitive) || formatted.contains(f[c])
                                ? QVariant(20140100 + r)
                                : QVariant(QStringLiteral("t%1c%2r%3").arg(out.size()).arg(c).arg(r)));
            table.appendRow(std::move(v));
        }
        out.insert(it.key(), table);
    }
    return out;
}

QString normalizedPageText(const QString &pdf, int page)
{
    std::unique_ptr<Poppler::Document> doc = Poppler::Document::load(pdf);
    // An unreadable PDF or a page past the end gives an empty string, which makes a caller's
    // search for a caption fail.
    if (!doc || page >= doc->numPages())
        return {};
    // An empty rectangle asks poppler for the whole page. The KC form turns the Arabic
    // presentation glyphs of a PDF back into ordinary letters, so they can be compared with a
    // caption.
    QString s = doc->page(page)->text(QRectF()).normalized(QString::NormalizationForm_KC);
    // Blanks and direction marks depend on how the text was laid out, so they are dropped before
    // searching.
    s.remove(QRegularExpression(QStringLiteral("[\\s\\x{200E}\\x{200F}\\x{202A}-\\x{202E}]")));
    return s;
}

// A caption as normalizedPageText finds it: without blanks, and without lam-alef, whose
// ligature glyph the PDF does not map back to text.
QString comparable(const QString &caption)
{
    QString s = caption.normalized(QString::NormalizationForm_KC);
    // Only the caption loses its lam-alef pairs, while the page text is searched as extracted. An
    // English caption such as Doc name just becomes Docname.
    s.remove(QRegularExpression(QStringLiteral("\\s|\\x{0644}[\\x{0627}\\x{0623}\\x{0625}\\x{0622}]")));
    return s;
}

} // namespace

// The slots run in the order declared here, and each _data slot feeds rows to the slot of the same
// name. Templates that a test writes under ReportPath() are removed by that test, since one left
// behind would win over the shipped file in later lookups.
class TestReports : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        qputenv("TARVANE_HOME", m_home.path().toUtf8());
        initProgPaths(QStringLiteral("Tarvane"));
    }
    // Qt calls this after every test and data row, failed ones included, so a test that stops
    // while the interface is Arabic does not pass that language on.
    void cleanup() { SetApplicationLanguage(false); }

    void shippedTemplates_data();
    void shippedTemplates();
    void templateLookup();
    void ownLabelDesignKeptInEnglish();
    void labelCodesDecode();
    void flipMirrorsObjects();
    void expressionsAndFormats_data();
    void expressionsAndFormats();
    void badInputIsHarmless();
    void designerRoundTrip();
    void screenshots_data();
    void screenshots();
    void previewPageCount();
    void historyAndLogFitTheirCells_data();
    void historyAndLogFitTheirCells();
    void exportPdfDialogFolder();

private:
    QTemporaryDir m_home;
};

void TestReports::shippedTemplates_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("arabic");
    for (const char *name : {"DocHist", "Treatment_History", "FolderDetails", "Doc_Search", "Doc_Treatment_Admin",
                             "Treatment_Search", "Treatment_Late", "Rep_Assignment_Documents", "Rep_Late_Document",
                             "Rep_User_Performance", "UserLog"}) {
        // Each name is added twice, so 11 templates make 22 rows.
        QTest::addRow("%s English", name) << QString::fromLatin1(name) << false;
        QTest::addRow("%s Arabic", name) << QString::fromLatin1(name) << true;
    }
}

// Each language-dependent template prints its captions and its first row's values, in columns
// ordered left to right in English and right to left in Arabic, over more than one page.
void TestReports::shippedTemplates()
{
    QFETCH(QString, name);
    QFETCH(bool, arabic);
    SetApplicationLanguage(arabic);
    Report rep;
    QVERIFY2(loadReportTemplate(rep, name), qPrintable(rep.errorText()));
    // Arabic uses the plain file name and English puts an e before it, so DocHist is read from
    // DocHist.fr3 or eDocHist.fr3.
    QCOMPARE(QFileInfo(rep.fileName()).fileName(), (arabic ? QString() : QStringLiteral("e")) + name + ".fr3");
    if (arabic && name == u"Treatment_History")
        FlipFastReport(rep.layout()); // as the screen does in the right-to-left interface
    // 80 rows per dataset are meant to run past the first page, which the page count check below
    // relies on.
    const auto tables = fixtureTables(rep.layout(), 80);
    for (auto it = tables.begin(); it != tables.end(); ++it)
        rep.setTable(it.key(), it.value());
    // The title holds an apostrophe and double quotes to show that a variable's value is printed
    // as it is and not parsed as part of an expression.
    rep.setVariable(QStringLiteral("RepTitle"), QStringLiteral("It's \"Q1\""));
    // Every fixed caption shows whole in its box: on its line, or on the lines its box has room
    // for when it wraps (a word never broken).
    QStringList cut;
    for (const ReportBand &b : rep.layout().bands)
        for (const ReportObject &o : b.objects) {
            // Texts with a bracket depend on data and have no fixed width, so only literal
            // captions are measured.
            if (o.kind != ObjectKind::Text || o.text.contains(u'[') || o.text.trimmed().isEmpty())
                continue;
            const QFontMetricsF metrics(reportQFont(o.font));
            const qreal room = o.rect.width() * kUnitsPerMm; // what the box shows, its padding included
            const QStringList words = o.wordWrap ? o.text.split(u' ', Qt::SkipEmptyParts) : QStringList{o.text};
            // A wrapping caption needs each single word to fit the width. Without wrapping the
            // whole text counts as one word.
            bool fits = std::all_of(words.begin(), words.end(), [&](const QString &w) { return metrics.horizontalAdvance(w) <= room; });
            if (fits && o.wordWrap)
                fits = metrics.boundingRect(QRectF(0, 0, room, 1e6), Qt::TextWordWrap, o.text).height() <= o.rect.height() * kUnitsPerMm;
            if (!fits)
                cut << QStringLiteral("\"%1\" in %2 x %3 mm").arg(o.text).arg(o.rect.width()).arg(o.rect.height());
        }
    // Captions that do not fit are gathered first, so a single run names them all with their box
    // sizes.
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral(", "))));
    auto prepared = rep.prepare();
    QVERIFY(prepared->errorText().isEmpty());
    QVERIFY(prepared->pageCount() >= 2);
    // The preview's title is the report's own, in the report's language (never the file's name).
    if (rep.layout().bands.first().objects.first().text == u"[RepTitle]")
        QCOMPARE(prepared->title, QStringLiteral("It's \"Q1\""));
    else
        QVERIFY2(!prepared->title.contains(QRegularExpression(arabic ? QStringLiteral("[A-Za-z]") : QStringLiteral("\\p{Arabic}")))
                     && !prepared->title.isEmpty(),
                 qPrintable(prepared->title));
    // The e prefix keeps the English and Arabic PDFs of one template from overwriting each other.
    const QString pdf = outputDir() + QStringLiteral("/%1%2.pdf").arg(arabic ? "" : "e", name);
    QString error;
    QVERIFY2(prepared->exportPdf(pdf, &error), qPrintable(error));
    const auto pages = pdfWords(pdf);
    QCOMPARE(pages.size(), prepared->pageCount());

    // The column captions of the first table of columns.
    const ReportBand *header = nullptr;
    // More than three objects are required so that a short title or group heading is not taken for
    // the row of column captions.
    for (const ReportBand &b : rep.layout().bands)
        if ((b.kind == BandKind::ColumnHeader || b.kind == BandKind::Header) && b.objects.size() > 3) {
            header = &b;
            break;
        }
    // QVERIFY returns from the test when the pointer is null, so the code below may dereference
    // it.
    QVERIFY(header);
    const QString text = normalizedPageText(pdf, 0);
    for (const ReportObject &o : header->objects) {
        if (o.text.startsWith(u'['))
            continue;
        QVERIFY2(text.contains(comparable(o.text)), qPrintable(o.text + " missing on " + pdf));
    }
    if (rep.layout().bands.first().objects.first().text == u"[RepTitle]") {
        // Printed as typed (the quotes of a right-to-left line move by the bidi rules).
        QVERIFY(text.contains(QStringLiteral("It's")));
        // Only the count is checked, because bidi reordering can move the two quotes away from the
        // words they enclose.
        QCOMPARE(text.count(u'"'), 2);
    }

    // The first data band's plain columns, placed in the direction of the language.
    const ReportBand *data = nullptr;
    // Takes the first data band with at least three bare fields, since a band with fewer says
    // little about column order.
    for (const ReportBand &b : rep.layout().bands)
        if (b.isData() && columnsOf(b).size() >= 3) {
            data = &b;
            break;
        }
    QVERIFY(data);
    // The columns in their reading order: as the English template places them.
    QList<Column> logical = columnsOf(*data);
    if (arabic) {
        Report english;
        // Loaded by file name and not by the current language, which is Arabic at this point.
        QVERIFY(english.loadFromFile(templatePath(QStringLiteral("e") + name + ".fr3")));
        // The band is matched by kind and dataset, not by index. Its fields, read left to right in
        // English, must then run right to left on the Arabic page.
        for (const ReportBand &b : english.layout().bands)
            if (b.kind == data->kind && b.dataset == data->dataset) {
                logical = columnsOf(b);
                break;
            }
    }
    const ReportTable &table = tables[data->dataset];
    // Starts beyond either edge of the page, so the first column passes in both directions.
    qreal lastX = arabic ? 1e9 : -1;
    int checked = 0;
    for (const Column &c : logical) {
        const int f = table.fieldIndex(c.field);
        const QString token = table.value(0, f).toString();
        // Formatted fields and ids hold numbers that may print in another form, so only values
        // that are t tokens are looked up.
        if (c.formatted || !token.startsWith(u't'))
            continue;
        // The word has to be equal to the token, so t0c1r1 is not mistaken for t0c1r10.
        const PdfWord w = findWord(pages[0], token);
        QVERIFY2(!w.text.isEmpty(), qPrintable(token + " (" + c.field + ") missing"));
        QVERIFY2(arabic ? w.box.x() < lastX : w.box.x() > lastX, qPrintable(c.field + " out of order"));
        lastX = w.box.x();
        ++checked;
    }
    // With fewer than two words found, the order comparison would have passed without comparing
    // anything.
    QVERIFY(checked >= 2);
    // Page numbers with the final page count.
    const QString last = QString::number(pages.size());
    // The first page has to show the total, which is at least 2 here, so the page's own number 1
    // cannot satisfy this. It proves that the total is filled in after all pages are known.
    QVERIFY(!findWord(pages[0], last).text.isEmpty());
}

void TestReports::templateLookup()
{
    // The user's copy wins over the shipped one.
    SetApplicationLanguage(false);
    QCOMPARE(ReportFileName(QStringLiteral("FolderDetails")), QStringLiteral("eFolderDetails.fr3"));
    // With false as the second argument the name stays plain although the language is English.
    QCOMPARE(ReportFileName(QStringLiteral("DocBarcodePrint"), false), QStringLiteral("DocBarcodePrint.fr3"));
    // Labels come in both languages: English captions read left to right, Arabic ones right to left.
    for (const char *label : {"DocBarcodePrint", "TreatmentBarcodePrint"})
        for (const bool arabic : {false, true}) {
            SetApplicationLanguage(arabic);
            Report rep;
            QVERIFY(loadReportTemplate(rep, QString::fromLatin1(label)));
            const ReportObject *caption = rep.layout().findObject(QStringLiteral("SerialCaption"));
            QVERIFY(caption);
            // The script of the first letter tells which language the caption was written in, so a
            // template under the wrong name is noticed.
            const bool latin = caption->text.front().script() == QChar::Script_Latin;
            QCOMPARE(latin, !arabic);
            for (const ReportBand &b : rep.layout().bands)
                for (const ReportObject &o : b.objects)
                    if (o.kind == ObjectKind::Text)
                        QVERIFY2(o.rightToLeft == arabic, qPrintable(QString::fromLatin1(label) + u' ' + o.text));
            // The caption stands at the reading start of the label, its value after it.
            const ReportObject *serial = rep.layout().findObject(QStringLiteral("Serial"));
            QVERIFY(serial);
            // Reading starts at the left in English and at the right in Arabic, so the caption
            // must be left of its value in English only.
            QCOMPARE(caption->rect.left() < serial->rect.left(), !arabic);
        }
    SetApplicationLanguage(true);
    SetApplicationLanguage(true);
    QCOMPARE(ReportFileName(QStringLiteral("FolderDetails")), QStringLiteral("FolderDetails.fr3"));
    // Checked before the user's copy exists, so that the same call below proves the copy is what
    // changes the answer.
    QVERIFY(FindReportTemplate(QStringLiteral("FolderDetails.fr3")) != ReportPath() + "FolderDetails.fr3");
    QDir().mkpath(ReportPath());
    ReportTemplate own;
    own.name = QStringLiteral("Own");
    own.saveFile(ReportPath() + "FolderDetails.fr3");
    QCOMPARE(FindReportTemplate(QStringLiteral("FolderDetails.fr3")), ReportPath() + "FolderDetails.fr3");
    // Removed so that later tests asking for FolderDetails get the shipped template again.
    QFile::remove(ReportPath() + "FolderDetails.fr3");
}

// An office's own label design under the label's plain name stays in use in English too; the
// shipped "e" file stands in only where the office made none, and an own "e" design wins.
void TestReports::ownLabelDesignKeptInEnglish()
{
    QDir().mkpath(ReportPath());
    // Writes a template without bands. Only the file that gets chosen matters to this test, not
    // what it prints.
    const auto own = [](const QString &file) {
        ReportTemplate t;
        t.name = file;
        t.saveFile(ReportPath() + file);
    };
    const auto loaded = [](bool arabic) {
        SetApplicationLanguage(arabic);
        Report rep;
        // A failed load returns a text that no path equals, so the comparison shows it as a
        // failure.
        return loadLabelTemplate(rep, QStringLiteral("DocBarcodePrint")) ? rep.fileName() : QStringLiteral("<failed>");
    };
    const QString shippedEnglish = loaded(false);
    QVERIFY(shippedEnglish.endsWith(QLatin1String("/eDocBarcodePrint.fr3")));
    // Together with the check above this fixes the starting point: without an own design, English
    // takes the shipped e file.
    QVERIFY(!shippedEnglish.startsWith(ReportPath()));
    own(QStringLiteral("DocBarcodePrint.fr3"));
    // The own plain design wins over the shipped e file, although the language is English.
    QCOMPARE(loaded(false), ReportPath() + "DocBarcodePrint.fr3");
    QCOMPARE(loaded(true), ReportPath() + "DocBarcodePrint.fr3");
    own(QStringLiteral("eDocBarcodePrint.fr3"));
    // With both own files present, English takes the e one. Arabic keeps to the plain one, as the
    // next check shows.
    QCOMPARE(loaded(false), ReportPath() + "eDocBarcodePrint.fr3");
    QCOMPARE(loaded(true), ReportPath() + "DocBarcodePrint.fr3");
    QFile::remove(ReportPath() + "eDocBarcodePrint.fr3");
    QFile::remove(ReportPath() + "DocBarcodePrint.fr3");
    // Once the own files are gone the first answer returns, so the choice depends on the files
    // present at each load and not on a remembered result.
    QCOMPARE(loaded(false), shippedEnglish);
    SetApplicationLanguage(true);
}

void TestReports::labelCodesDecode()
{
    // One solid colour makes the logo easy to recognise on the rendered label by its pixels alone.
    QImage logo(120, 80, QImage::Format_RGB32);
    logo.fill(Qt::darkGreen);
    const QString logoPath = m_home.filePath(QStringLiteral("Log.png"));
    QVERIFY(logo.save(logoPath));
    for (const char *file : {"DocBarcodePrint.fr3", "TreatmentBarcodePrint.fr3", "eDocBarcodePrint.fr3", "eTreatmentBarcodePrint.fr3"}) {
        Report rep;
        QVERIFY2(rep.loadFromFile(templatePath(QString::fromLatin1(file))), qPrintable(rep.errorText()));
        rep.setVariable(QStringLiteral("RepTitle"), QStringLiteral("أرشيف 'A'"));
        rep.setVariable(QStringLiteral("DocSerial"), QStringLiteral("120457"));
        rep.setVariable(QStringLiteral("docDate"), QStringLiteral("2026/12/14"));
        rep.setVariable(QStringLiteral("DocAttachement"), QStringLiteral("3"));
        rep.setVariable(QStringLiteral("ImageName"), logoPath);
        auto prepared = rep.prepare();
        const QString pdf = outputDir() + u'/' + QString::fromLatin1(file).replace(".fr3", ".pdf");
        QString error;
        QVERIFY2(prepared->exportPdf(pdf, &error), qPrintable(error));

        std::unique_ptr<Poppler::Document> doc = Poppler::Document::load(pdf);
        QVERIFY(doc);
        // 300 dots per inch leave the bars and QR modules wide enough to decode, and the reader
        // takes the single grey channel as brightness.
        QImage img = doc->page(0)->renderToImage(300, 300).convertToFormat(QImage::Format_Grayscale8);
        // The view only points into the image's memory, so img has to live until decoding is done.
        // The row length is passed because QImage pads its rows to whole 32-bit words.
        const ZXing::ImageView view(img.constBits(), img.width(), img.height(), ZXing::ImageFormat::Lum,
                                    int(img.bytesPerLine()));
        // One format at a time: this zxing build asserts when it merges several 1D results.
        auto decode = [&view](ZXing::BarcodeFormat format) {
            ZXing::DecodeHints hints;
            hints.setFormats(format);
            const ZXing::Result r = ZXing::ReadBarcode(view, hints);
            // When nothing is found the result is a null string, which fails the comparisons
            // below.
            return r.isValid() ? QString::fromStdWString(r.text()) : QString();
        };
        const QStringList code39{decode(ZXing::BarcodeFormat::Code39)};
        const QStringList qr{decode(ZXing::BarcodeFormat::QRCode)};
        QCOMPARE(code39, QStringList{QStringLiteral("120457")});
        // The ending matches both the Arabic and the English document label but neither treatment
        // label. The QR text is the serial, the date and the title on three lines.
        if (QByteArray(file).endsWith("DocBarcodePrint.fr3"))
            QCOMPARE(qr, QStringList{QStringLiteral("120457\n2026/12/14\nأرشيف 'A'")});
        // The logo printed: the label's top corner (the left one in Arabic, the right one in
        // English) is the logo's green.
        const QImage colour = doc->page(0)->renderToImage(72, 72);
        bool green = false;
        for (int y = 10; y < 120 && !green; ++y)
            for (int x = 10; x < 320 && !green; ++x)
                {
                const QColor c = colour.pixelColor(x, y);
                // Qt's dark green is red 0, green 128, blue 0, so the limits leave room for
                // smoothing while black bars and white paper fail. One matching pixel ends both
                // loops.
                green = c.green() > 100 && c.red() < 40 && c.blue() < 40;
            }
        QVERIFY(green);
    }
}

void TestReports::flipMirrorsObjects()
{
    // The page is 210 wide with margins of 10 on either side, so objects are mirrored within 190.
    ReportTemplate t = ReportTemplate::fromXml(R"(<report name="f"><page width="210" left="10" right="10"/>
        <band kind="MasterData" dataset="d" height="6">
          <text x="10" y="0" w="30" h="6" align="right" frame="lt">[A]</text>
          <line x1="0" y1="5" x2="50" y2="5"/>
          <barcode x="100" y="0" w="40" h="6">[B]</barcode>
        </band></report>)");
    FlipFastReport(t);
    const auto &o = t.bands[0].objects;
    // The new x is 190 - 10 - 30 = 150. Mirroring the left edge alone would give 180 and push the
    // box over the margin.
    QCOMPARE(o[0].rect, QRectF(150, 0, 30, 6));
    QVERIFY(o[0].rightToLeft);
    QVERIFY(o[0].align & Qt::AlignLeft);
    // The left side of the frame becomes the right one, and the top stays.
    QCOMPARE(o[0].frame, quint8(FrameRight | FrameTop));
    // Each end of the line is mirrored by itself, 0 to 190 and 50 to 140. The rectangle then runs
    // from right to left with a negative width, so it must not be normalized.
    QCOMPARE(o[1].rect.left(), 190.0);
    QCOMPARE(o[1].rect.right(), 140.0);
    // The same rule for the barcode: 190 - 100 - 40 = 50.
    QCOMPARE(o[2].rect.x(), 50.0);
    // The template survives writing and reading.
    QCOMPARE(ReportTemplate::fromXml(t.toXml()), t);
}

void TestReports::expressionsAndFormats_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("expected");
    // The value contains brackets itself. It must be inserted once and not expanded again, or [c]
    // would be taken for a field and vanish.
    QTest::newRow("variable is a value") << "[Title]" << "" << "a 'b' [c]";
    QTest::newRow("field of the band") << "[Name]!" << "" << "Doc 1!";
    QTest::newRow("qualified field") << "[db.\"Name\"]" << "" << "Doc 1";
    QTest::newRow("unknown prints empty") << "x[Nope]y" << "" << "xy";
    // The mask takes the digits from left to right, so 20140131 fills ####-##-## as 2014-01-31.
    QTest::newRow("date mask") << "[When]" << "mask:####-##-##" << "2014-01-31";
    // A date column holds 0 when there is no date, and the mask must then print nothing rather
    // than zeros.
    QTest::newRow("zero date is empty") << "[Zero]" << "mask:####-##-##" << "";
    QTest::newRow("log time") << "[Clock]" << "mask:##:##:##:##" << "12:30:05:07";
    QTest::newRow("int as date") << "[When]" << "date:dd/MM/yyyy" << "31/01/2014";
    QTest::newRow("decimals") << "[Amount]" << "number:2" << "12.50";
    // A doubled opening bracket prints one bracket and starts no expression, so the rest of the
    // text stays as written.
    QTest::newRow("escaped bracket") << "[[Name]" << "" << "[Name]";
    // The total is not known while pages are being made, so a mark stands in its place until
    // later.
    QTest::newRow("page count") << "[Page]/[TotalPages]" << "" << QStringLiteral("3/") + kTotalPagesMark;
}

void TestReports::expressionsAndFormats()
{
    QFETCH(QString, text);
    QFETCH(QString, format);
    QFETCH(QString, expected);
    ReportTable t({"Name", "When", "Zero", "Clock", "Amount"});
    t.appendRow({QStringLiteral("Doc 1"), 20140131, 0, 12300507, 12.5});
    ReportTables tables{{QStringLiteral("db"), std::make_shared<const ReportTable>(t)}};
    // The key is in lower case while the text asks for [Title], so the lookup has to bridge the
    // difference.
    const QHash<QString, QVariant> vars{{QStringLiteral("title"), QStringLiteral("a 'b' [c]")}};
    ExprContext ctx;
    // The context keeps plain pointers to the tables and variables, so these locals must outlive
    // the expandText call.
    ctx.tables = &tables;
    ctx.variables = &vars;
    ctx.currentRows.insert(QStringLiteral("db"), 0);
    // A bare [Name] is looked up in the band's own dataset, here at the row set above, while
    // db."Name" names its dataset itself.
    ctx.bandDataset = QStringLiteral("db");
    ctx.page = 3;
    QCOMPARE(expandText(text, format, ctx), expected);
}

void TestReports::badInputIsHarmless()
{
    // A broken template keeps what was loaded and names the file.
    const QString broken = m_home.filePath(QStringLiteral("broken.fr3"));
    QFile f(broken);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The band element is never closed, so this is not well-formed XML and the parser must reject
    // it.
    f.write("<report><band kind=\"MasterData\" height=\"x\"></report>");
    f.close();
    Report rep;
    // A recognisable name in the layout shows that the failed load below did not replace or clear
    // it.
    rep.layout().name = QStringLiteral("kept");
    QVERIFY(!rep.loadFromFile(broken));
    QVERIFY(rep.errorText().contains(broken));
    QCOMPARE(rep.layout().name, QStringLiteral("kept"));
    QVERIFY(!rep.loadFromFile(m_home.filePath(QStringLiteral("missing.fr3"))));
    QVERIFY(rep.errorText().contains(QStringLiteral("missing.fr3")));

    // Unknown fields, an unreadable picture, a code that cannot be encoded, a missing dataset.
    rep.setLayout(ReportTemplate::fromXml(R"(<report name="bad"><page/>
        <band kind="MasterData" dataset="db" height="30">
          <text x="0" y="0" w="50" h="6">[NoSuchField]</text>
          <picture x="60" y="0" w="20" h="20" source="file">/no/such/picture.png</picture>
          <barcode x="90" y="0" w="60" h="15">[Name]</barcode>
          <qrcode x="160" y="0" w="25" h="25"></qrcode>
        </band>
        <band kind="MasterData" dataset="nowhere" height="6"><text x="0" y="0" w="50" h="6">x</text></band>
        </report>)"));
    ReportTable t({"Name"});
    // The accent and the signs are there to defeat the barcode. The QR code above has no text at
    // all.
    t.appendRow({QStringLiteral("é~{}")});
    rep.setTable(QStringLiteral("db"), t);
    auto prepared = rep.prepare();
    // The dataset nowhere is never set, so its band adds no page and raises no error.
    QCOMPARE(prepared->pageCount(), 1);
    QVERIFY(prepared->errorText().isEmpty());
    QString error;
    QVERIFY(prepared->exportPdf(m_home.filePath(QStringLiteral("bad.pdf")), &error));
    // The folder does not exist, so the export must report failure and name the path instead of
    // returning as if it had written the file.
    QVERIFY(!prepared->exportPdf(QStringLiteral("/no/such/dir/x.pdf"), &error));
    QVERIFY(error.contains(QStringLiteral("/no/such/dir/x.pdf")));
}

void TestReports::designerRoundTrip()
{
    Report rep;
    QVERIFY(rep.loadFromFile(templatePath(QStringLiteral("eDoc_Search.fr3"))));
    TReportDesigner designer(&rep);
    designer.resize(1200, 800);
    designer.show();
    QVERIFY(QTest::qWaitForWindowExposed(&designer));
    // The designer starts from a layout equal to the report's, so the differences found later come
    // from the edits below.
    QCOMPARE(designer.layout(), rep.layout());

    // Select the first data band's first object and drag it 10 mm right with the mouse.
    int band = 0;
    while (!designer.layout().bands[band].isData())
        ++band;
    QWidget *canvas = designer.findChild<QWidget *>(QStringLiteral("DesignCanvas"));
    QVERIFY(canvas);
    // Taken as a copy, because the drag changes the object in the layout.
    const QRectF before = designer.layout().bands[band].objects[0].rect;
    // Find the object on the canvas by clicking until it is selected.
    QPoint hit;
    // Where bands lie on the canvas depends on how the designer draws them, so the test clicks
    // down a vertical line at x 25, two pixels at a time, until the wanted object is selected.
    for (int y = 0; y < canvas->height() && hit.isNull(); y += 2) {
        QTest::mouseClick(canvas, Qt::LeftButton, {}, QPoint(25, y));
        if (designer.selectedBand() == band && designer.selectedObject() == 0)
            hit = QPoint(25, y);
    }
    QVERIFY(!hit.isNull());
    QTest::mousePress(canvas, Qt::LeftButton, {}, hit);
    // 30 pixels give the 10 mm expected below, so the canvas shows 3 pixels per millimetre at this
    // zoom.
    QMouseEvent move(QEvent::MouseMove, hit + QPoint(30, 0), canvas->mapToGlobal(hit + QPoint(30, 0)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(canvas, &move);
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, hit + QPoint(30, 0));
    QCOMPARE(designer.layout().bands[band].objects[0].rect, before.translated(10, 0));

    // An object and a band that the loaded file did not have must come through the saving and
    // reading as well.
    designer.addObject(ObjectKind::QRCode, band, QPointF(5, 1));
    designer.addBand(BandKind::Summary);
    designer.save();
    // The report came from the shipped folder, but saving writes the user's copy under
    // ReportPath() and leaves the shipped file alone.
    QVERIFY(QFile::exists(ReportPath() + "eDoc_Search.fr3"));
    const ReportTemplate saved = ReportTemplate::loadFile(ReportPath() + "eDoc_Search.fr3");
    QCOMPARE(saved, designer.layout());
    QVERIFY(!designer.modified());
    QFile::remove(ReportPath() + "eDoc_Search.fr3");
}

void TestReports::screenshots_data()
{
    QTest::addColumn<bool>("arabic");
    QTest::newRow("English") << false;
    QTest::newRow("Arabic") << true;
}

// Saves pictures of the preview and the designer for a person to look at. It fails when a window
// does not appear or a file cannot be written, but the pictures are not compared with anything.
void TestReports::screenshots()
{
    QFETCH(bool, arabic);
    SetApplicationLanguage(arabic);
    Report rep;
    QVERIFY(loadReportTemplate(rep, QStringLiteral("FolderDetails")));
    ReportTable t({"Folder_id", "Caption", "Folder_code", "Doc_id", "Doc_name", "Doc_ver", "DocSize", "DocStatus",
                   "CurrentUser", "Class_name"});
    // Folders are formed by whole division: documents 1 to 19 fall in folder 1, 20 to 39 in folder
    // 2, and 300 in folder 16. The rows of a folder stay together, as grouping needs.
    for (int i = 1; i <= 300; ++i)
        t.appendRow({i / 20 + 1, arabic ? QStringLiteral("المجلد %1").arg(i / 20 + 1) : QStringLiteral("Folder %1").arg(i / 20 + 1),
                     QStringLiteral("0001.%1").arg(i / 20 + 1), i,
                     arabic ? QStringLiteral("عقد رقم %1").arg(i) : QStringLiteral("Contract %1").arg(i), 1,
                     QStringLiteral("%1 KB").arg(i * 3), arabic ? QStringLiteral("فى الارشيف") : QStringLiteral("Archived"),
                     QStringLiteral("Admin"), arabic ? QStringLiteral("عقود") : QStringLiteral("Contracts")});
    rep.setTable(QStringLiteral("frxDBDataset1"), t);
    TReportPreview *preview = showReport(rep);
    preview->resize(1000, 900);
    // Preparation can go on after showReport returns. QTRY_VERIFY keeps handling events until the
    // condition holds or its time runs out.
    QTRY_VERIFY(preview->report()->finished());
    QTRY_VERIFY(preview->report()->pageCount() > 1);
    preview->setCurrentPage(1);
    QTest::qWait(200);
    const QString lang = arabic ? QStringLiteral("ar") : QStringLiteral("en");
    QVERIFY(preview->grab().save(outputDir() + "/report-preview-" + lang + ".png"));
    preview->close();

    TReportDesigner designer(&rep);
    designer.resize(1300, 850);
    designer.show();
    designer.select(3, 1);
    QVERIFY(QTest::qWaitForWindowExposed(&designer));
    QVERIFY(designer.grab().save(outputDir() + "/report-designer-" + lang + ".png"));
    designer.close();
}

// The page count beside the page box: unknown before the first page, then the pages so far
// until the last one, never "of 0".
void TestReports::previewPageCount()
{
    auto prepared = std::make_shared<PreparedReport>();
    // The report is assembled by hand without the engine, so the page size has to be given here.
    prepared->pageSizeMm = QSizeF(210, 297);
    TReportPreview preview(prepared);
    auto *count = preview.findChild<QLabel *>(QStringLiteral("PageCount"));
    QVERIFY(count);
    QCOMPARE(count->text(), QStringLiteral("of …"));
    prepared->addPage(std::make_shared<PreparedPage>());
    // The label may follow a new page only after events are handled, so this check waits, unlike
    // the one on the starting text.
    QTRY_COMPARE(count->text(), QStringLiteral("of 1 …"));
    prepared->addPage(std::make_shared<PreparedPage>());
    // Finishing is what removes the ellipsis. Until then the count may still grow.
    prepared->finish();
    QTRY_COMPARE(count->text(), QStringLiteral("of 2"));
}

void TestReports::historyAndLogFitTheirCells_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("arabic");
    for (const char *name : {"DocHist", "UserLog"}) {
        QTest::addRow("%s English", name) << QString::fromLatin1(name) << false;
        QTest::addRow("%s Arabic", name) << QString::fromLatin1(name) << true;
    }
}

// With the values these screens print (sizes with thousands, the log's own remarks: addresses
// and paths without blanks), every text stays inside its cell: drawn without a clip, no ink
// falls outside the cell's rectangle, so no value crosses a row border or a neighbour.
void TestReports::historyAndLogFitTheirCells()
{
    QFETCH(QString, name);
    QFETCH(bool, arabic);
    SetApplicationLanguage(arabic);
    Report rep;
    QVERIFY(loadReportTemplate(rep, name));
    if (name == u"DocHist") {
        ReportTable t({"Doc_name", "Caption", "Class_name", "Status", "CurrentVer", "GenRemark", "Date_in", "Time_In",
                       "Doc_ver", "Remarks", "User_name", "SizeDB", "VerCaption"});
        // A remark may be one long name without blanks (a scan's file name).
        const QStringList ops = arabic ? QStringList{"اضافة اصدار جديد", "نقل الوثيقة", "Scan_20261215_143015_0001_signed_contract.tif"}
                                       : QStringList{"Add new version", "Doc Move", "Scan_20261215_143015_0001_signed_contract.tif"};
        const QStringList sizes{"1 KB", "1,000 KB", "12,345 KB", "2,048 MB"};
        // Remarks repeat every 3 rows and sizes every 4, so each pairing comes up once in 12 rows
        // and at least three times in 40.
        for (int i = 1; i <= 40; ++i)
            t.appendRow({QStringLiteral("Budget 2026.pdf"), arabic ? QStringLiteral("المالية") : QStringLiteral("Finance"),
                         QStringLiteral("Reports"), arabic ? QStringLiteral("فى الارشيف") : QStringLiteral("In Archive"), 40,
                         QStringLiteral("Approved copy"), 20261215, 2359 - i, i, ops[i % 3], QStringLiteral("Administrator"),
                         sizes[i % 4], arabic ? QStringLiteral("المالية/2026") : QStringLiteral("Finance/2026")});
        rep.setTable(QStringLiteral("frxDBDataset1"), t);
    } else {
        ReportTable t({"Log_date", "Log_time", "User_name", "Operation", "OP_Remarks"});
        const QStringList remarks{
            QStringLiteral("E-mail sent to ahmed.hassan@finance.example.org, archive.office@finance.example.org: Monthly report"),
            QStringLiteral("/var/lib/tarvane/storage/0001/0002/3F2504E04F8911D39A0C0305E82C3301.z"),
            QStringLiteral("New Folder :Contracts_2026_Finance_Department_Incoming_Originals"),
            QStringLiteral("Clear user log of user 7 from 20260101 to 20261215")};
        // The four remarks take turns, so each one is printed ten times.
        for (int i = 1; i <= 40; ++i)
            t.appendRow({20261215, 23595999 - i, QStringLiteral("Administrator"),
                         arabic ? QStringLiteral("تسجيل دخول") : QStringLiteral("Log in"), remarks[i % 4]});
        rep.setTable(QStringLiteral("db"), t);
    }
    auto prepared = rep.prepare();
    QVERIFY(prepared->errorText().isEmpty());
    int checked = 0;
    for (int p = 0; p < prepared->pageCount(); ++p) {
        for (const TextItem &item : prepared->page(p)->texts) {
            const QRectF cell = item.rect.adjusted(-5, 0, 5, 0); // the padding is inside the frame
            // The image is 200 larger than the cell each way, which leaves 100 on every side where
            // stray ink can show.
            QImage img(qCeil(cell.width()) + 200, qCeil(cell.height()) + 200, QImage::Format_RGB32);
            img.fill(Qt::white);
            {
                // The painter has its own block so that it has finished with the image before the
                // pixels are read.
                QPainter painter(&img);
                // Moves the cell's top left corner to (100, 100), whatever its place on the page.
                painter.translate(100 - cell.x(), 100 - cell.y());
                // AlignAbsolute keeps left as left. Without it Qt would swap left and right for
                // right-to-left text.
                QTextOption option(item.align | Qt::AlignAbsolute);
                option.setTextDirection(item.rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
                // A file name without blanks has no word boundary to break at, so a wrapping cell
                // must be able to break inside a word.
                option.setWrapMode(item.wordWrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
                painter.setFont(item.font);
                painter.setPen(Qt::black);
                painter.drawText(item.rect, item.text, option);
            }
            // One pixel more on each side allows for rounding and smoothed glyph edges.
            const QRect inside = QRect(100, 100, qCeil(cell.width()), qCeil(cell.height())).adjusted(-1, -1, 1, 1);
            for (int y = 0; y < img.height(); ++y) {
                const auto *line = reinterpret_cast<const QRgb *>(img.constScanLine(y));
                // Pixels darker than mid grey count as ink, so the faint fringe of smoothed
                // letters is ignored.
                for (int x = 0; x < img.width(); ++x)
                    if (qGray(line[x]) < 128 && !inside.contains(x, y))
                        QFAIL(qPrintable(QStringLiteral("\"%1\" leaves its cell on page %2").arg(item.text).arg(p + 1)));
            }
            ++checked;
        }
    }
    // Ensures that the pages really held texts, because the loops above would pass on an empty
    // report too.
    QVERIFY(checked > 100);
    TReportPreview preview(prepared);
    preview.resize(1000, 900);
    preview.show();
    QTest::qWait(200);
    QVERIFY(preview.grab().save(outputDir() + QStringLiteral("/report-%1-%2.png").arg(name.toLower(), arabic ? "ar" : "en")));
}

// The slot defined below still runs, because Qt finds it through its declaration in the class and
// not by its place here.
QTEST_MAIN(TestReports)
// Export PDF proposes the report's name, made a file name, in the folder last chosen for
// exports, else in Documents, never in the program's working folder; and an export leaves the
// folder where the other dialogs (the scan's save, the attachment picker) open alone.
void TestReports::exportPdfDialogFolder()
{
    TemporaryHome home;
    QVERIFY(home.isValid());
    // The three folders tell the cases apart: Documents is the fallback, Exports receives an
    // export, and Letters is where the other dialogs last saved.
    for (const char *folder : {"Documents", "Exports", "Letters"})
        QVERIFY(QDir(home.path()).mkdir(QLatin1String(folder)));
    const QString documents = home.filePath(QStringLiteral("Documents")), exports = home.filePath(QStringLiteral("Exports")),
                  letters = home.filePath(QStringLiteral("Letters"));

    // Runs open while the dialog it shows is read (its folder and proposed name), then saved
    // into saveAs or cancelled.
    struct Seen
    {
        QString folder, name;
    };
    // An empty saveAs means cancel. What was read from the dialog is returned in both cases.
    const auto dialogOf = [](const std::function<void()> &open, const QString &saveAs = QString()) {
        Seen seen;
        runAnsweringFileDialog(open, [&](QFileDialog *dialog) {
            seen.folder = dialog->directory().absolutePath();
            // Finds the name field by the object name it has in Qt's own file dialog. If there is
            // none, the name stays empty and the checks on it fail.
            if (auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
                seen.name = name->text();
            if (saveAs.isEmpty()) {
                dialog->reject();
            } else {
                dialog->selectFile(saveAs);
                // accept is protected in QFileDialog but public in QDialog, hence the cast. The
                // call is virtual, so the file dialog's own version still runs.
                static_cast<QDialog *>(dialog)->accept();
            }
            return true;
        });
        return seen;
    };
    // A finished report with one blank page is enough, since the export dialog's proposal depends
    // on the title.
    const auto preview = [](const QString &title) {
        auto prepared = std::make_shared<PreparedReport>();
        prepared->pageSizeMm = QSizeF(210, 297);
        prepared->title = title;
        prepared->addPage(std::make_shared<PreparedPage>());
        prepared->finish();
        return std::make_unique<TReportPreview>(prepared);
    };
    // Matches the button by its text or tooltip in the current language, so it has to be called
    // after the language is set. It returns null when no button matches.
    const auto exportButton = [](TReportPreview &p) -> QToolButton * {
        for (QToolButton *b : p.findChildren<QToolButton *>())
            if (b->text() == BiMsg(QStringLiteral("تصدير PDF"), QStringLiteral("Export PDF"))
                || b->toolTip() == BiMsg(QStringLiteral("تصدير PDF"), QStringLiteral("Export PDF")))
                return b;
        return nullptr;
    };

    // A letter saved first: the folder the other dialogs remember.
    dialogOf([&] { chooseSaveFile(nullptr, QStringLiteral("Save"), letters + QStringLiteral("/a.txt")); },
             letters + QStringLiteral("/a.txt"));
    auto first = preview(QStringLiteral("Folder: details 12/2026"));
    first->show();
    QToolButton *button = exportButton(*first);
    QVERIFY(button);
    // This export is saved into Exports, although the dialog has to open elsewhere, so the choice
    // can be recognised later.
    Seen seen = dialogOf([&] { button->click(); }, exports + QStringLiteral("/december.pdf"));
    // Letters was the last folder used by the other dialogs, yet the first export opens in
    // Documents, so the two are remembered apart.
    QCOMPARE(seen.folder, QDir(documents).absolutePath());
    // The colon and the slash cannot stand in a file name on every platform, so each becomes an
    // underscore while the blanks stay.
    QCOMPARE(seen.name, QStringLiteral("Folder_ details 12_2026.pdf"));
    // The scan's save dialog and the attachment picker still open where they did.
    seen = dialogOf([&] { chooseSaveFile(nullptr, QStringLiteral("Save")); });
    // The export into Exports came in between, so an answer of Exports here would mean that both
    // kinds of dialog share one remembered folder.
    QCOMPARE(seen.folder, QDir(letters).absolutePath());
    seen = dialogOf([&] { chooseOpenFiles(nullptr, QStringLiteral("Open")); });
    QCOMPARE(seen.folder, QDir(letters).absolutePath());
    first->close();

    // The next export, in Arabic, proposes its own name in the export folder.
    SetApplicationLanguage(true);
    auto second = preview(QStringLiteral("تقرير المجلد 12/2026"));
    second->show();
    button = exportButton(*second);
    QVERIFY(button);
    // No file name is passed, so this dialog is cancelled after its folder and name have been
    // read.
    seen = dialogOf([&] { button->click(); });
    // The folder chosen in the first preview is used by a new one, so it is kept outside the
    // preview window and survives the change of language.
    QCOMPARE(seen.folder, QDir(exports).absolutePath());
    QCOMPARE(seen.name, QStringLiteral("تقرير المجلد 12_2026.pdf"));
    second->close();
}

#include "tst_reports.moc"
