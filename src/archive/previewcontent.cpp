// Preview content: kinds by extension, text decoding, RTF to HTML, Office to PDF.
#include "archive/previewcontent.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTimer>
#include <QUrl>
#include <QUuid>

#include <array>
#include <cctype>
#include <iconv.h>
#include <signal.h>
#include <unistd.h>

// Chooses how a stored document is previewed and turns its bytes or file into something a viewer
// can show. The extension decides the kind; separate converters then give plain text, HTML from
// RTF, or a PDF made by LibreOffice. The text decoder and the RTF reader share the same two code
// page tables, built once on first use. The Office conversion runs an external process and blocks
// its caller in a local event loop until a result, a failure or the time limit.
QString GetFileExt(const QString &FileName)
{
    const qsizetype dot = FileName.lastIndexOf(u'.');
    // "report.final.pdf" has its last dot at 12 and gives "pdf"; a name ending in a dot gives an
    // empty string.
    return dot < 0 ? FileName : FileName.mid(dot + 1);
}

PreviewKind previewKindFor(const QString &docName)
{
    // The lists below hold upper case only, so "Notes.txt" matches only after toUpper. Because a
    // name without a dot is its own extension, a document stored as just "log" counts as text.
    const QString ext = GetFileExt(docName).toUpper();
    static const QStringList text{QStringLiteral("SQL"), QStringLiteral("TXT"), QStringLiteral("LOG"), QStringLiteral("PAS")};
    // TIF and PNG too: the scans and conversions of this system write them.
    static const QStringList pictures{QStringLiteral("GIF"), QStringLiteral("JPG"),  QStringLiteral("JPEG"),
                                      QStringLiteral("BMP"), QStringLiteral("TIFF"), QStringLiteral("TIF"),
                                      QStringLiteral("PNG"), QStringLiteral("ICO")};
    if (text.contains(ext))
        return PreviewKind::Text;
    if (ext == u"RTF")
        return PreviewKind::Rtf;
    if (ext == u"PDF")
        return PreviewKind::Pdf;
    if (ext == u"DOC" || ext == u"DOCX")
        return PreviewKind::Word;
    if (ext == u"XLS" || ext == u"XLSX")
        return PreviewKind::Excel;
    if (pictures.contains(ext))
        return PreviewKind::Picture;
    return PreviewKind::NameOnly;
}

namespace {

// The 256 characters of a single-byte Windows code page, through the C library's iconv.
using CodePage = std::array<QChar, 256>;

// Builds the table one byte at a time, so a byte the code page leaves undefined costs only its own
// entry, which keeps U+FFFD.
CodePage makeCodePage(const char *name)
{
    CodePage table;
    // Filled before iconv is opened: if the page is unknown to the C library, the early return
    // still hands back a table that reads ASCII.
    for (int b = 0; b < 256; ++b)
        table[size_t(b)] = b < 0x80 ? QChar(b) : QChar(0xFFFD);
    // Naming the byte order keeps iconv from writing a byte order mark first, so out[0] is the
    // character itself.
    iconv_t cd = iconv_open("UTF-16LE", name);
    if (cd == iconv_t(-1))
        return table;
    for (int b = 0x80; b < 256; ++b) {
        char in = char(b);
        char16_t out[2] = {0, 0};
        // iconv moves both pointers and lowers both counts, so they are set up anew for each byte.
        char *inP = &in, *outP = reinterpret_cast<char *>(out);
        size_t inLeft = 1, outLeft = sizeof out;
        // Returns the converter to its initial state, so a byte that failed cannot affect the next
        // one.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        // The second test makes sure something was written. For page 1256, byte 0xC7 stores two
        // bytes, outLeft drops from 4 to 2, and entry 0xC7 becomes U+0627.
        if (iconv(cd, &inP, &inLeft, &outP, &outLeft) != size_t(-1) && outLeft < sizeof out)
            table[size_t(b)] = QChar(out[0]);
    }
    iconv_close(cd);
    return table;
}

// Any number other than 1256 gets the western table, so an RTF file that declares another page is
// read as 1252.
const CodePage &codePage(int number)
{
    static const CodePage arabic = makeCodePage("WINDOWS-1256");
    static const CodePage western = makeCodePage("WINDOWS-1252");
    return number == 1256 ? arabic : western;
}

QString decodeSingleByte(const QByteArray &bytes, int page)
{
    const CodePage &table = codePage(page);
    QString out;
    out.reserve(bytes.size());
    // The cast to uchar is needed where char is signed: byte 0xC7 would otherwise be -57 and index
    // far outside the table.
    for (char c : bytes)
        out += table[size_t(uchar(c))];
    return out;
}

} // namespace

QString decodePreviewText(const QByteArray &bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() gives a lazy result that is converted on assignment to a QString. Held in an auto
    // variable, it would not have run when hasError() is asked below.
    QString text = utf8.decode(bytes);
    // One invalid sequence is enough to decode the whole input again as 1256; the two encodings
    // are not mixed within one text.
    if (utf8.hasError())
        text = decodeSingleByte(bytes, 1256);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    text.replace(QChar(0), u' ');
    return text;
}

// ---- RTF

namespace {

// The part of the reader's state that belongs to a brace group: "{" saves a copy and "}" brings it
// back. Alignment, direction, code page and the pending skip count live in RtfReader instead and
// outlast a group.
struct RtfState
{
    bool bold = false, italic = false, underline = false;
    bool skip = false; // inside a destination that is not shown
    int uc = 1;        // characters that stand in for one \uN
};

// Reads the input in one pass. html() walks the bytes, control() parses what follows a backslash,
// apply() acts on control words, emitChar() adds to the current paragraph and endParagraph() moves
// that to the output. Nothing is reset at the start, so use one reader for one conversion.
class RtfReader
{
public:
    explicit RtfReader(const QByteArray &in) : m_in(in) {}

    QString html()
    {
        QList<RtfState> stack;
        RtfState st;
        qsizetype i = 0;
        while (i < m_in.size()) {
            const char c = m_in.at(i);
            if (c == '{') {
                // The current state stays in force inside the new group, so text nested in a
                // hidden destination is hidden too.
                stack.append(st);
                ++i;
            } else if (c == '}') {
                if (stack.isEmpty())
                    break;
                st = stack.takeLast();
                ++i;
            } else if (c == '\\') {
                i = control(i + 1, st, stack.size());
            } else if (c == '\r' || c == '\n') {
                // Bare line breaks only wrap the RTF source; paragraphs come from control words.
                ++i;
            } else {
                if (m_pendingSkip > 0)
                    --m_pendingSkip;
                else
                    emitChar(codePage(m_codePage)[size_t(uchar(c))], st);
                ++i;
            }
        }
        // Flushes text that no \par closed. Empty input therefore still gives one empty paragraph.
        endParagraph();
        return QStringLiteral("<html><body>") + m_out + QStringLiteral("</body></html>");
    }

private:
    // Takes the index just after the backslash and returns the index of the first byte not yet
    // consumed. A backslash at the very end returns the input size, which ends the loop in html().
    qsizetype control(qsizetype i, RtfState &st, qsizetype depth)
    {
        if (i >= m_in.size())
            return i;
        const char c = m_in.at(i);
        if (c == '\'') {
            bool ok = false;
            const int byte = m_in.mid(i + 1, 2).toInt(&ok, 16);
            if (ok) {
                if (m_pendingSkip > 0)
                    --m_pendingSkip;
                else
                    emitChar(codePage(m_codePage)[size_t(byte & 0xFF)], st);
            }
            // Skips the quote and two digits even when they are not valid hex. The result may lie
            // past the end of cut input; the loop test in html() allows for that.
            return i + 3;
        }
        if (c == '*') {
            // Marks an optional destination: the rest of the group is hidden, until its "}"
            // restores the saved state.
            st.skip = true;
            return i + 1;
        }
        if (c == '\\' || c == '{' || c == '}') {
            emitChar(QChar(uchar(c)), st);
            return i + 1;
        }
        if (c == '~') {
            emitChar(QChar(0xA0), st);
            return i + 1;
        }
        if (c == '_') {
            emitChar(QChar(0x2011), st);
            return i + 1;
        }
        if (c == '\r' || c == '\n') {
            endParagraph();
            return i + 1;
        }
        if (!std::isalpha(uchar(c)))
            return i + 1; // \- and other symbols: nothing to show
        qsizetype j = i;
        while (j < m_in.size() && std::isalpha(uchar(m_in.at(j))))
            ++j;
        const QByteArray word = m_in.mid(i, j - i);
        bool hasParam = false;
        int param = 0;
        qsizetype k = j;
        if (k < m_in.size() && (m_in.at(k) == '-' || std::isdigit(uchar(m_in.at(k))))) {
            ++k;
            // At most ten characters are taken, the sign included. If the number does not fit an
            // int, toInt clears hasParam and the word is handled as if it had none.
            while (k < m_in.size() && std::isdigit(uchar(m_in.at(k))) && k - j < 10)
                ++k;
            param = m_in.mid(j, k - j).toInt(&hasParam);
        }
        // A single space ends the control word and is not text: "\b word" shows "word" without a
        // leading blank, and a second space would be shown.
        if (k < m_in.size() && m_in.at(k) == ' ')
            ++k;
        apply(word, hasParam, param, st, depth);
        return k;
    }

    void apply(const QByteArray &w, bool hasParam, int param, RtfState &st, qsizetype depth)
    {
        static const QList<QByteArray> hidden{"fonttbl",  "colortbl", "stylesheet", "info",        "pict",
                                              "object",   "header",   "footer",     "headerl",     "headerr",
                                              "footerl",  "footerr",  "headerf",    "footerf",     "listtable",
                                              "listoverridetable",    "themedata",  "colorschememapping",
                                              "datastore", "latentstyles", "rsidtbl", "generator", "xmlnstbl",
                                              "fldinst",  "filetbl",  "revtbl",     "pgdsctbl",    "footnote"};
        // "\b" and "\b1" switch the format on, "\b0" switches it off.
        const bool on = !hasParam || param != 0;
        // Hiding needs an open group, since only a closing brace can end it; outside a group it
        // would swallow the rest of the input.
        if (hidden.contains(w) && depth > 0) {
            st.skip = true;
        } else if (w == "par" || w == "sect" || w == "page") {
            endParagraph();
        } else if (w == "line") {
            if (!st.skip)
                m_paragraph += QStringLiteral("<br/>");
        } else if (w == "tab") {
            emitChar(u'\t', st);
        } else if (w == "b") {
            st.bold = on;
        } else if (w == "i") {
            st.italic = on;
        } else if (w == "ul") {
            st.underline = on;
        } else if (w == "ulnone") {
            st.underline = false;
        } else if (w == "plain") {
            st.bold = st.italic = st.underline = false;
        } else if (w == "pard") {
            // Resets paragraph settings only; character formats are reset by \plain.
            m_rtl = false;
            m_align.clear();
        } else if (w == "rtlpar") {
            m_rtl = true;
        } else if (w == "ltrpar") {
            m_rtl = false;
        } else if (w == "qc") {
            m_align = QStringLiteral("center");
        } else if (w == "qr") {
            m_align = QStringLiteral("right");
        } else if (w == "ql") {
            m_align = QStringLiteral("left");
        } else if (w == "qj") {
            m_align = QStringLiteral("justify");
        } else if (w == "ansicpg" && hasParam) {
            m_codePage = param;
        } else if (w == "uc" && hasParam) {
            st.uc = qBound(0, param, 8);
        } else if (w == "u" && hasParam) {
            emitChar(QChar(char16_t(param < 0 ? param + 65536 : param)), st);
            m_pendingSkip = st.uc;
        } else if (w == "emdash") {
            emitChar(QChar(0x2014), st);
        } else if (w == "endash") {
            emitChar(QChar(0x2013), st);
        } else if (w == "bullet") {
            emitChar(QChar(0x2022), st);
        } else if (w == "lquote") {
            emitChar(QChar(0x2018), st);
        } else if (w == "rquote") {
            emitChar(QChar(0x2019), st);
        } else if (w == "ldblquote") {
            emitChar(QChar(0x201C), st);
        } else if (w == "rdblquote") {
            emitChar(QChar(0x201D), st);
        }
    }

    // Adds one shown character to the paragraph, opening a span only when a character needs it, so
    // format changes with no text between them leave no empty spans.
    void emitChar(QChar ch, const RtfState &st)
    {
        if (st.skip)
            return;
        // One bit per format makes the comparison a single test: bold with underline is 1 | 4 = 5.
        const int format = (st.bold ? 1 : 0) | (st.italic ? 2 : 0) | (st.underline ? 4 : 0);
        if (format != m_openFormat) {
            closeSpan();
            if (format) {
                QString style;
                if (st.bold)
                    style += QStringLiteral("font-weight:bold;");
                if (st.italic)
                    style += QStringLiteral("font-style:italic;");
                if (st.underline)
                    style += QStringLiteral("text-decoration:underline;");
                m_paragraph += QStringLiteral("<span style=\"%1\">").arg(style);
            }
            m_openFormat = format;
        }
        // Markup characters are escaped so the document's text is not read as tags. HTML collapses
        // runs of blanks, so a blank at the start or after another blank becomes a non-breaking
        // one.
        if (ch == u'\t')
            m_paragraph += QStringLiteral("&nbsp;&nbsp;&nbsp;&nbsp;");
        else if (ch == u'<')
            m_paragraph += QStringLiteral("&lt;");
        else if (ch == u'>')
            m_paragraph += QStringLiteral("&gt;");
        else if (ch == u'&')
            m_paragraph += QStringLiteral("&amp;");
        else if (ch == u' ' && (m_paragraph.isEmpty() || m_paragraph.endsWith(u' ')))
            m_paragraph += QStringLiteral("&nbsp;");
        else
            m_paragraph += ch;
    }

    void closeSpan()
    {
        if (m_openFormat)
            m_paragraph += QStringLiteral("</span>");
        // Forgetting the open format makes the next formatted character open a new span, so
        // formats carry on across paragraphs.
        m_openFormat = 0;
    }

    // Direction and alignment are left as they are, so they apply to following paragraphs until
    // \pard or another setting.
    void endParagraph()
    {
        closeSpan();
        QString attrs;
        if (m_rtl)
            attrs += QStringLiteral(" dir=\"rtl\"");
        if (!m_align.isEmpty())
            attrs += QStringLiteral(" align=\"%1\"").arg(m_align);
        // The two-argument arg() fills both places in one pass, so a "%2" in the document's text
        // stays as written.
        m_out += QStringLiteral("<p%1>%2</p>").arg(attrs, m_paragraph);
        m_paragraph.clear();
    }

    // A reference, not a copy: the bytes must outlive the reader.
    const QByteArray &m_in;
    QString m_out, m_paragraph, m_align;
    bool m_rtl = false;
    int m_openFormat = 0;
    int m_codePage = 1252;
    int m_pendingSkip = 0;
};

} // namespace

QString rtfToHtml(const QByteArray &rtf)
{
    return RtfReader(rtf).html();
}

// ---- Office

QString officeProgram()
{
    return QStandardPaths::findExecutable(QStringLiteral("soffice"));
}

namespace {

// A private LibreOffice profile with macros switched off, made once per work folder.
QString officeProfile(const QString &workDir)
{
    const QString profile = QDir(workDir).filePath(QStringLiteral("office-profile"));
    const QString user = profile + QStringLiteral("/user");
    const QString xcu = user + QStringLiteral("/registrymodifications.xcu");
    // An existing settings file is kept, so a change to the text below reaches only work folders
    // that have none yet.
    if (!QFile::exists(xcu)) {
        QDir().mkpath(user);
        QFile f(xcu);
        if (f.open(QIODevice::WriteOnly)) {
            f.write(R"(<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry" xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<item oor:path="/org.openoffice.Office.Common/Security/Scripting"><prop oor:name="MacroSecurityLevel" oor:op="fuse"><value>3</value></prop></item>
<item oor:path="/org.openoffice.Office.Common/Security/Scripting"><prop oor:name="DisableMacrosExecution" oor:op="fuse"><value>true</value></prop></item>
</oor:items>
)");
        }
    }
    return profile;
}

} // namespace

OfficeConversion convertOfficeToPdf(const QString &file, const QString &workDir, int timeoutMs)
{
    OfficeConversion r;
    const QString program = officeProgram();
    if (program.isEmpty()) {
        r.missing = true;
        r.error = QStringLiteral("LibreOffice (soffice) is not installed.");
        return r;
    }
    // A new folder for each call keeps documents with equal names apart, and a PDF found there
    // later must come from this run.
    const QString outDir = QDir(workDir).filePath(QStringLiteral("office-") + QUuid::createUuid().toString(QUuid::Id128));
    QDir().mkpath(outDir);
    const QStringList args{QStringLiteral("--headless"),
                           QStringLiteral("--invisible"),
                           QStringLiteral("--norestore"),
                           QStringLiteral("--nologo"),
                           QStringLiteral("--nodefault"),
                           QStringLiteral("--nolockcheck"),
                           QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(officeProfile(workDir)).toString(),
                           QStringLiteral("--convert-to"),
                           QStringLiteral("pdf"),
                           QStringLiteral("--outdir"),
                           outDir,
                           file};
    QProcess proc;
    proc.setProgram(program);
    proc.setArguments(args);
    proc.setProcessChannelMode(QProcess::MergedChannels);
    // Its own process group, so a hung conversion is ended with every process it started.
    proc.setChildProcessModifier([] { ::setpgid(0, 0); });
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    bool timedOut = false;
    QObject::connect(&proc, &QProcess::finished, &loop, &QEventLoop::quit);
    // Only a failed start goes without a finished signal; after a crash, finished ends the loop.
    QObject::connect(&proc, &QProcess::errorOccurred, &loop, [&](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart)
            loop.quit();
    });
    QObject::connect(&limit, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        loop.quit();
    });
    proc.start();
    limit.start(timeoutMs);
    // If start() has already failed, its quit came before exec() and had no effect, so entering
    // the loop would wait for the full time limit.
    if (proc.state() != QProcess::NotRunning || proc.error() != QProcess::FailedToStart)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (proc.error() == QProcess::FailedToStart) {
        r.error = QStringLiteral("LibreOffice could not be started: ") + proc.errorString();
        return r;
    }
    // The loop can also end because the application quits, so a process still running is stopped
    // here even without a timeout.
    if (timedOut || proc.state() != QProcess::NotRunning) {
        const qint64 pid = proc.processId();
        // The child made itself a group leader, so the negative pid reaches its whole group. The
        // test matters because kill with 0 would signal this program's own group.
        if (pid > 0)
            ::kill(-pid_t(pid), SIGKILL);
        proc.kill();
        proc.waitForFinished(5000);
        r.error = QStringLiteral("LibreOffice did not finish the conversion within %1 seconds.").arg(timeoutMs / 1000.0);
        return r;
    }
    // completeBaseName drops only the last extension: "plan.v2.docx" is looked for as
    // "plan.v2.pdf".
    const QString pdf = QDir(outDir).filePath(QFileInfo(file).completeBaseName() + QStringLiteral(".pdf"));
    // Success is judged by a normal exit and a non-empty PDF; the exit code is not consulted.
    if (proc.exitStatus() != QProcess::NormalExit || !QFileInfo(pdf).isFile() || QFileInfo(pdf).size() == 0) {
        const QString output = QString::fromLocal8Bit(proc.readAll()).trimmed();
        r.error = QStringLiteral("LibreOffice could not convert the file.") + (output.isEmpty() ? QString() : u'\n' + output.right(500));
        return r;
    }
    r.ok = true;
    r.pdfPath = pdf;
    return r;
}
