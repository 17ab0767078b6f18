/*
 * Talks to scanners through SANE: lists the devices, opens one, reads and sets its options, and
 * scans pages into bitmap files. SaneSession holds the open handle and ScanWorker borrows the
 * session, so the session must stay open until run has ended. For each page run calls readPage,
 * which gathers the frames and builds a QImage, then saves the picture under a free name and
 * announces it; it goes on to another page only with a feeder. SANE failures travel as status
 * codes that are turned into text where they are reported, while readPage supplies its own message
 * for conditions it detects itself.
 */
#include "imaging/sanescanner.h"

#include "imaging/imageio.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMutex>

#include <cstring>
#include <sane/sane.h>
#include <sane/saneopts.h>
#include <vector>

namespace imaging {
namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("imaging", text);
}

QString statusText(SANE_Status status)
{
    return QString::fromLocal8Bit(sane_strstatus(status));
}

// SANE is started once per process and left running; sane_exit would unload backends that
// an open window still uses.
bool ensureSane(QString *error)
{
    static QMutex mutex;
    // The outcome of the one start is kept for the life of the process. After a failed start later
    // calls report the same status again and do not retry.
    static SANE_Status status = SANE_STATUS_INVAL;
    static bool started = false;
    // Held through sane_init, so a second caller waits for the result instead of starting the
    // library twice.
    const QMutexLocker lock(&mutex);
    if (!started) {
        SANE_Int version = 0;
        status = sane_init(&version, nullptr);
        started = true;
    }
    if (status != SANE_STATUS_GOOD) {
        if (error)
            *error = tr("The scanner library cannot start: %1").arg(statusText(status));
        return false;
    }
    return true;
}

SANE_Handle h(void *p)
{
    return static_cast<SANE_Handle>(p);
}

} // namespace

QString ScanDevice::label() const
{
    // simplified() removes the stray blanks an empty vendor or model would leave, so an empty
    // vendor with model "X" and name "y" gives "X (y)".
    return QStringLiteral("%1 %2 (%3)").arg(vendor, model, name).simplified();
}

SaneSession::~SaneSession()
{
    close();
}

QList<ScanDevice> SaneSession::devices(QString *error)
{
    QList<ScanDevice> result;
    if (!ensureSane(error))
        return result;
    const SANE_Device **list = nullptr;
    // SANE_FALSE asks for network scanners as well as local ones. The list belongs to SANE and is
    // valid only until the next such call, so the strings are copied out below.
    const SANE_Status status = sane_get_devices(&list, SANE_FALSE);
    if (status != SANE_STATUS_GOOD) {
        if (error)
            *error = tr("The scanners cannot be listed: %1").arg(statusText(status));
        return result;
    }
    // The list ends with a null pointer; it carries no count.
    for (int i = 0; list && list[i]; ++i)
        result.append({QString::fromLocal8Bit(list[i]->name), QString::fromLocal8Bit(list[i]->vendor),
                       QString::fromLocal8Bit(list[i]->model), QString::fromLocal8Bit(list[i]->type)});
    return result;
}

// Closes the current device before trying the new one, so after a failure the session holds no
// device at all, not the previous one. The handle and the name are stored only once sane_open has
// succeeded.
bool SaneSession::open(const QString &deviceName, QString *error)
{
    close();
    if (!ensureSane(error))
        return false;
    SANE_Handle handle = nullptr;
    const SANE_Status status = sane_open(deviceName.toLocal8Bit().constData(), &handle);
    if (status != SANE_STATUS_GOOD) {
        if (error)
            *error = tr("The scanner %1 cannot be opened: %2").arg(deviceName, statusText(status));
        return false;
    }
    m_handle = handle;
    m_device = deviceName;
    return true;
}

// May be called repeatedly or without an open device. A scan still in progress is cancelled before
// the handle is closed, and clearing m_handle makes the option methods answer "not found" or an
// empty list.
void SaneSession::close()
{
    if (m_handle) {
        sane_cancel(h(m_handle));
        sane_close(h(m_handle));
        m_handle = nullptr;
    }
    m_device.clear();
}

// Searches the descriptors in order and gives -1 when no device is open or no option has the name.
// The number is a SANE option index, so callers test for a negative value, not for zero.
int SaneSession::indexOf(const QString &name) const
{
    if (!m_handle)
        return -1;
    const QByteArray key = name.toLatin1();
    // Option 0 holds the number of options and has no use here, so the search starts at 1. A null
    // descriptor marks the end.
    for (SANE_Int i = 1;; ++i) {
        const SANE_Option_Descriptor *d = sane_get_option_descriptor(h(m_handle), i);
        if (!d)
            return -1;
        if (d->name && key == d->name)
            return i;
    }
}

// Turns a descriptor and the option's current value into a ScanOption. The kind must be settled
// first, because it decides how the words of the constraint and the value are read.
static ScanOption describe(SANE_Handle handle, SANE_Int index, const SANE_Option_Descriptor *d)
{
    ScanOption o;
    o.name = QString::fromLatin1(d->name ? d->name : "");
    o.title = QString::fromLocal8Bit(d->title ? d->title : "");
    o.active = SANE_OPTION_IS_ACTIVE(d->cap);
    o.settable = SANE_OPTION_IS_SETTABLE(d->cap);
    switch (d->type) {
    case SANE_TYPE_BOOL: o.kind = ScanOption::Bool; break;
    case SANE_TYPE_INT: o.kind = ScanOption::Int; break;
    case SANE_TYPE_FIXED: o.kind = ScanOption::Fixed; break;
    case SANE_TYPE_STRING: o.kind = ScanOption::String; break;
    default: o.kind = ScanOption::Other; break;
    }
    // Fixed values carry 16 fractional bits: the word 98304 is 98304 / 65536 = 1.5. Integer words
    // are taken as they are.
    auto number = [&](SANE_Word w) { return o.kind == ScanOption::Fixed ? SANE_UNFIX(w) : double(w); };
    if (d->constraint_type == SANE_CONSTRAINT_RANGE && d->constraint.range) {
        o.hasRange = true;
        o.min = number(d->constraint.range->min);
        o.max = number(d->constraint.range->max);
    } else if (d->constraint_type == SANE_CONSTRAINT_WORD_LIST && d->constraint.word_list) {
        // Element 0 of a word list is the number of values after it, so the values start at 1; a
        // string list ends with a null pointer instead.
        for (SANE_Int i = 1; i <= d->constraint.word_list[0]; ++i)
            o.values.append(number(d->constraint.word_list[i]));
    } else if (d->constraint_type == SANE_CONSTRAINT_STRING_LIST && d->constraint.string_list) {
        for (int i = 0; d->constraint.string_list[i]; ++i)
            o.choices.append(QString::fromLocal8Bit(d->constraint.string_list[i]));
    }
    // An inactive option has no value to read, so its value is left unset; the same holds when the
    // backend refuses the read.
    if (o.active && o.kind != ScanOption::Other && d->size > 0) {
        // The additional zero byte keeps a string terminated even if the backend fills the whole
        // size.
        std::vector<char> buffer(size_t(d->size) + 1, 0);
        if (sane_control_option(handle, index, SANE_ACTION_GET_VALUE, buffer.data(), nullptr) == SANE_STATUS_GOOD) {
            SANE_Word w = 0;
            // Copied rather than cast, since a char buffer need not be typed as words. For numeric
            // options holding several words only the first one is taken.
            std::memcpy(&w, buffer.data(), sizeof w);
            switch (o.kind) {
            case ScanOption::Bool: o.value = w != SANE_FALSE; break;
            case ScanOption::Int: o.value = double(w); break;
            case ScanOption::Fixed: o.value = SANE_UNFIX(w); break;
            case ScanOption::String: o.value = QString::fromLocal8Bit(buffer.data()); break;
            default: break;
            }
        }
    }
    return o;
}

QList<ScanOption> SaneSession::options() const
{
    QList<ScanOption> result;
    if (!m_handle)
        return result;
    for (SANE_Int i = 1;; ++i) {
        const SANE_Option_Descriptor *d = sane_get_option_descriptor(h(m_handle), i);
        if (!d)
            break;
        // Groups are only headings and buttons carry no value. Options without a name are left out
        // because the other methods find an option by its name.
        if (d->type == SANE_TYPE_GROUP || d->type == SANE_TYPE_BUTTON || !d->name || !*d->name)
            continue;
        result.append(describe(h(m_handle), i, d));
    }
    return result;
}

ScanOption SaneSession::option(const QString &name) const
{
    const int i = indexOf(name);
    if (i < 0)
        return {};
    return describe(h(m_handle), i, sane_get_option_descriptor(h(m_handle), i));
}

// An option that exists but is inactive at the moment counts as absent here, whereas option()
// still describes it.
bool SaneSession::hasOption(const QString &name) const
{
    const int i = indexOf(name);
    return i >= 0 && SANE_OPTION_IS_ACTIVE(sane_get_option_descriptor(h(m_handle), i)->cap);
}

// Converts value to the option's own type and hands it to the backend. A backend may round a value
// and still answer GOOD, and setting one option can change others, so read the options again where
// the exact state matters.
bool SaneSession::setOption(const QString &name, const QVariant &value, QString *error)
{
    const int i = indexOf(name);
    if (i < 0) {
        if (error)
            *error = tr("The scanner has no option %1.").arg(name);
        return false;
    }
    const SANE_Option_Descriptor *d = sane_get_option_descriptor(h(m_handle), i);
    // Has room for at least one word whatever size the descriptor gives, and starts as zeros.
    std::vector<char> buffer(size_t(qMax<SANE_Int>(d->size, sizeof(SANE_Word))) + 1, 0);
    SANE_Word w = 0;
    switch (d->type) {
    case SANE_TYPE_BOOL: w = value.toBool() ? SANE_TRUE : SANE_FALSE; std::memcpy(buffer.data(), &w, sizeof w); break;
    case SANE_TYPE_INT: w = SANE_Word(qRound(value.toDouble())); std::memcpy(buffer.data(), &w, sizeof w); break;
    case SANE_TYPE_FIXED: w = SANE_FIX(value.toDouble()); std::memcpy(buffer.data(), &w, sizeof w); break;
    case SANE_TYPE_STRING: {
        const QByteArray text = value.toString().toLocal8Bit();
        // Text longer than the option allows is cut to size - 1 bytes; the zeros already in the
        // buffer terminate it.
        std::memcpy(buffer.data(), text.constData(), size_t(qMin<qsizetype>(text.size(), d->size - 1)));
        break;
    }
    default:
        if (error)
            *error = tr("The option %1 cannot be set.").arg(name);
        return false;
    }
    SANE_Int info = 0;
    const SANE_Status status = sane_control_option(h(m_handle), i, SANE_ACTION_SET_VALUE, buffer.data(), &info);
    if (status != SANE_STATUS_GOOD) {
        if (error)
            *error = tr("The scanner refused the option %1: %2").arg(name, statusText(status));
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------

ScanWorker::ScanWorker(SaneSession *session, const QString &folder, int firstNumber, bool feeder)
    : m_session(session), m_folder(folder), m_number(firstNumber), m_feeder(feeder)
{
}

// The folder is put straight before the file name, so it must end with a separator. With
// picture3.bmp and picture4.bmp present, n = 3 gives picture5.bmp.
QString ScanWorker::pageFileName(const QString &folder, int n)
{
    QString name = QStringLiteral("%1picture%2.bmp").arg(folder).arg(n);
    // The next numbers are tried one after another while the name is taken.
    for (int k = n + 1; QFileInfo::exists(name); ++k)
        name = QStringLiteral("%1picture%2.bmp").arg(folder).arg(k);
    return name;
}

// Reads one page and returns a SANE status. The message in error is set only for conditions found
// here; for a status that comes from SANE it stays empty, and run then makes the text from the
// status.
int ScanWorker::readPage(QImage &image, QString *error)
{
    SANE_Handle handle = h(m_session->handle());
    std::vector<uchar> red, green, blue, single;
    SANE_Parameters p{};
    int width = 0, height = 0, depth = 8;
    bool colour = false;
    // One pass per frame. Scanners that send red, green and blue separately need three passes,
    // each with its own sane_start; last_frame ends the loop.
    for (;;) {
        SANE_Status status = sane_start(handle);
        if (status != SANE_STATUS_GOOD)
            return status;
        status = sane_get_parameters(handle, &p);
        if (status != SANE_STATUS_GOOD)
            return status;
        // SANE gives -1 for lines when the height is not known in advance, so the pixel count is
        // checked only for a positive number and a negative one is let through.
        if (p.pixels_per_line <= 0 || p.bytes_per_line <= 0 || p.pixels_per_line > kMaxImageSide || p.lines > kMaxImageSide
            || (p.lines > 0 && qint64(p.pixels_per_line) * p.lines > kMaxImagePixels)) {
            *error = tr("The scanner sends a page of an unusable size (%1 x %2 pixels).").arg(p.pixels_per_line).arg(p.lines);
            return SANE_STATUS_INVAL;
        }
        // Zero when the height is unknown; then nothing is reserved and no progress is reported.
        const qint64 expected = p.lines > 0 ? qint64(p.bytes_per_line) * p.lines : 0;
        std::vector<uchar> data;
        data.reserve(size_t(expected));
        std::vector<uchar> buffer(64 * 1024);
        qint64 got = 0;
        int lastPercent = -1;
        for (;;) {
            // Cancellation is looked at between reads, so it takes effect once the current
            // sane_read has returned.
            if (m_cancel) {
                sane_cancel(handle);
                return SANE_STATUS_CANCELLED;
            }
            SANE_Int len = 0;
            status = sane_read(handle, buffer.data(), SANE_Int(buffer.size()), &len);
            if (status == SANE_STATUS_EOF)
                break;
            if (status != SANE_STATUS_GOOD)
                return status;
            data.insert(data.end(), buffer.begin(), buffer.begin() + len);
            got += len;
            // Bounds the page when its height was not announced. Six bytes a pixel is what three
            // 16-bit samples take, which makes the limit 134217728 * 6 = 805306368 bytes per
            // frame.
            if (qint64(data.size()) > kMaxImagePixels * 6) {
                *error = tr("The scanner sends more data than a page can hold.");
                return SANE_STATUS_NO_MEM;
            }
            if (expected > 0) {
                // Capped because a scanner may send more than it announced. With 1000000 bytes
                // expected, the first 65536 give 6. The percentage starts afresh with each frame.
                const int percent = int(qMin<qint64>(100, got * 100 / expected));
                if (percent != lastPercent)
                    emit progress(lastPercent = percent);
            }
        }
        width = p.pixels_per_line;
        // The height follows from the data received, not from the announced lines. An unfinished
        // last row is dropped: 1000 bytes at 300 a row give 3 rows, and the resize below keeps 900
        // bytes.
        height = int(data.size() / size_t(p.bytes_per_line));
        depth = p.depth;
        data.resize(size_t(height) * size_t(p.bytes_per_line));
        switch (p.format) {
        case SANE_FRAME_RED: red = std::move(data); colour = true; break;
        case SANE_FRAME_GREEN: green = std::move(data); colour = true; break;
        case SANE_FRAME_BLUE: blue = std::move(data); colour = true; break;
        case SANE_FRAME_RGB: single = std::move(data); colour = true; break;
        default: single = std::move(data); break;
        }
        if (p.last_frame)
            break;
    }
    if (height <= 0) {
        *error = tr("The scanner sent an empty page.");
        return SANE_STATUS_IO_ERROR;
    }
    const int bpl = p.bytes_per_line;
    // Gives one sample as 8 bits, where index counts samples and not bytes. Sixteen-bit samples
    // are in the machine's byte order and keep their high byte, so 0xABCD gives 0xAB. For single
    // bits the leftmost pixel is the highest bit: index 10 is mask 0x20 in byte 1.
    auto sample = [&](const std::vector<uchar> &v, int y, int index) -> uchar {
        const uchar *row = v.data() + size_t(y) * size_t(bpl);
        if (depth == 16) {
            quint16 s;
            std::memcpy(&s, row + index * 2, 2);
            return uchar(s >> 8);
        }
        if (depth == 1)
            return (row[index / 8] & (0x80 >> (index % 8))) ? 0 : 255;
        return row[index];
    };
    if (!colour && depth == 1) {
        image = QImage(width, height, QImage::Format_Mono);
        // In SANE's black-and-white data a set bit is black. Giving colour 1 black lets the rows
        // be copied without inverting them.
        image.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
        // Copied row by row because QImage pads its rows to 4 bytes, while the scanner's rows are
        // bytes_per_line long. A width of 10 pixels takes 2 bytes.
        for (int y = 0; y < height; ++y)
            std::memcpy(image.scanLine(y), single.data() + size_t(y) * size_t(bpl), size_t((width + 7) / 8));
    } else if (!colour) {
        image = QImage(width, height, QImage::Format_Grayscale8);
        for (int y = 0; y < height; ++y) {
            uchar *out = image.scanLine(y);
            if (depth == 8)
                std::memcpy(out, single.data() + size_t(y) * size_t(bpl), size_t(width));
            else
                for (int x = 0; x < width; ++x)
                    out[x] = sample(single, y, x);
        }
    } else {
        image = QImage(width, height, QImage::Format_RGB888);
        // An empty single buffer means the colours came as separate frames, and then all three
        // must be there. Otherwise the samples are interleaved, and pixel 5 uses samples 15, 16
        // and 17.
        const bool planes = single.empty();
        if (planes && (red.empty() || green.empty() || blue.empty())) {
            *error = tr("The scanner sent an incomplete colour page.");
            return SANE_STATUS_IO_ERROR;
        }
        for (int y = 0; y < height; ++y) {
            uchar *out = image.scanLine(y);
            for (int x = 0; x < width; ++x) {
                out[3 * x] = planes ? sample(red, y, x) : sample(single, y, 3 * x);
                out[3 * x + 1] = planes ? sample(green, y, x) : sample(single, y, 3 * x + 1);
                out[3 * x + 2] = planes ? sample(blue, y, x) : sample(single, y, 3 * x + 2);
            }
        }
    }
    if (image.isNull()) {
        *error = tr("There is not enough memory for the page.");
        return SANE_STATUS_NO_MEM;
    }
    return SANE_STATUS_GOOD;
}

// Scans until the feeder is empty, or just one page without a feeder. Whichever way the loop ends,
// finished is emitted once, with an empty error after success or cancellation; pages saved before
// a failure stay on disk.
void ScanWorker::run()
{
    int pages = 0;
    QString error;
    bool cancelled = false;
    double dpi = 0;
    // Read before the first sane_start, while no scan is running. It serves only to record the
    // resolution in the pictures; without a value dpi stays 0 and that step is skipped.
    const ScanOption resolution = m_session->option(QStringLiteral(SANE_NAME_SCAN_RESOLUTION));
    if (resolution.value.isValid())
        dpi = resolution.value.toDouble();
    for (;;) {
        emit pageStarted(pages + 1);
        QImage image;
        QString pageError;
        const int status = readPage(image, &pageError);
        // An empty feeder after at least one page is the normal end. Before the first page it
        // falls through and is reported as an error.
        if (status == SANE_STATUS_NO_DOCS && pages > 0)
            break;
        if (status == SANE_STATUS_CANCELLED) {
            cancelled = true;
            break;
        }
        if (status != SANE_STATUS_GOOD) {
            error = pageError.isEmpty() ? tr("The scanner reported an error: %1").arg(statusText(SANE_Status(status))) : pageError;
            break;
        }
        if (dpi > 0) {
            // Dots per inch to dots per metre: 300 / 0.0254 rounds to 11811.
            image.setDotsPerMeterX(qRound(dpi / 0.0254));
            image.setDotsPerMeterY(qRound(dpi / 0.0254));
        }
        const QString file = pageFileName(m_folder, m_number);
        // On failure writeImage puts its message into error, which finished then passes on.
        if (!writeImage(image, file, ImageKind::Bmp, 100, &error))
            break;
        // Only the starting point for the next name; pageFileName still skips numbers already
        // taken.
        ++m_number;
        ++pages;
        emit pageScanned(file, image.scaled(96, 96, Qt::KeepAspectRatio, Qt::FastTransformation));
        if (!m_feeder)
            break;
    }
    // SANE needs this call after the last page too, to end the scan and let the device rest. It
    // comes before finished, so the scan is over when the receiver reacts to the signal.
    sane_cancel(h(m_session->handle()));
    emit finished(error, cancelled);
}

} // namespace imaging
