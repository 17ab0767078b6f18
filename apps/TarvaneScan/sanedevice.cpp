/*
 * Wraps the SANE C library for one scanner: it lists devices, opens one, describes and sets its
 * options, and reads a page into a RawPage. start() has to succeed before anything else here is
 * called, and open() before options are set or pages read. Options are addressed by name outside
 * and by SANE index inside, and the index is looked up afresh for each call. readPage() gathers
 * the one or more frames of a page and reduces them to the three layouts that writePageBmp()
 * takes. Failures come back as false or a SANE status, with a message where there is more to say
 * than the status.
 */
#include "sanedevice.h"

#include "core/language.h"

#include <QElapsedTimer>

#include <cstdlib>
#include <cstring>
#include <sane/sane.h>
#include <vector>

using imaging::ScanDevice;
using imaging::ScanOption;

namespace {

SANE_Handle h(void *p)
{
    return static_cast<SANE_Handle>(p);
}

// Turns a SANE descriptor and the option's current value into a ScanOption that holds its own
// copies of the texts and numbers, so nothing in it points into the library's memory.
ScanOption describe(SANE_Handle handle, SANE_Int index, const SANE_Option_Descriptor *d)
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
    // Limits and list entries of a fixed-point option are stored scaled by 65536 like its value,
    // so the word 19660800 is 300; those of other options are plain integers.
    auto number = [&](SANE_Word w) { return o.kind == ScanOption::Fixed ? SANE_UNFIX(w) : double(w); };
    if (d->constraint_type == SANE_CONSTRAINT_RANGE && d->constraint.range) {
        o.hasRange = true;
        o.min = number(d->constraint.range->min);
        o.max = number(d->constraint.range->max);
    } else if (d->constraint_type == SANE_CONSTRAINT_WORD_LIST && d->constraint.word_list) {
        // A word list carries its length in entry 0 and its values from entry 1 on; the string
        // list below has no length and ends at a null pointer.
        for (SANE_Int i = 1; i <= d->constraint.word_list[0]; ++i)
            o.values.append(number(d->constraint.word_list[i]));
    } else if (d->constraint_type == SANE_CONSTRAINT_STRING_LIST && d->constraint.string_list) {
        for (int i = 0; d->constraint.string_list[i]; ++i)
            o.choices.append(QString::fromLocal8Bit(d->constraint.string_list[i]));
    }
    // An inactive option has no value to read. Its value then stays invalid, as it does when the
    // read fails, and callers can test for that: scan() takes a resolution without a value as 0
    // dpi.
    if (o.active && o.kind != ScanOption::Other && d->size > 0) {
        // The size is in bytes. The extra zero byte ends a string even when the backend fills the
        // whole size.
        std::vector<char> buffer(size_t(d->size) + 1, 0);
        if (sane_control_option(handle, index, SANE_ACTION_GET_VALUE, buffer.data(), nullptr) == SANE_STATUS_GOOD) {
            SANE_Word w = 0;
            // Copied out because a char buffer may not be read through a SANE_Word pointer. For an
            // option that holds several words this is the first one.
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

} // namespace

QString saneStatusText(int status)
{
    return QString::fromLocal8Bit(sane_strstatus(SANE_Status(status)));
}

SaneDevice::~SaneDevice()
{
    close();
}

// Initialises the library for the whole process, not for one device. No authorisation callback is
// given, so a backend that wants a password cannot ask for one.
bool SaneDevice::start(QString *error)
{
    SANE_Int version = 0;
    const SANE_Status status = sane_init(&version, nullptr);
    if (status == SANE_STATUS_GOOD)
        return true;
    *error = BiStr(QStringLiteral("تعذر تشغيل مكتبة الماسح الضوئي: %1"), QStringLiteral("The scanner library cannot start: %1"))
                 .arg(saneStatusText(status));
    return false;
}

QList<ScanDevice> SaneDevice::devices(QString *error)
{
    QList<ScanDevice> result;
    const SANE_Device **list = nullptr;
    // SANE_FALSE asks for remote scanners as well as those attached to this machine.
    const SANE_Status status = sane_get_devices(&list, SANE_FALSE);
    if (status != SANE_STATUS_GOOD) {
        *error = BiStr(QStringLiteral("تعذر عرض الماسحات الضوئية: %1"), QStringLiteral("The scanners cannot be listed: %1"))
                     .arg(saneStatusText(status));
        return result;
    }
    // The list ends at a null pointer and belongs to the library, which may replace it at the next
    // call, so the texts are copied.
    for (int i = 0; list && list[i]; ++i)
        result.append({QString::fromLocal8Bit(list[i]->name), QString::fromLocal8Bit(list[i]->vendor),
                       QString::fromLocal8Bit(list[i]->model), QString::fromLocal8Bit(list[i]->type)});
    return result;
}

bool SaneDevice::open(const QString &name, QString *error)
{
    SANE_Handle handle = nullptr;
    const SANE_Status status = sane_open(name.toLocal8Bit().constData(), &handle);
    if (status != SANE_STATUS_GOOD) {
        *error = BiStr(QStringLiteral("تعذر فتح الماسح الضوئي %1: %2"), QStringLiteral("The scanner %1 cannot be opened: %2"))
                     .arg(name, saneStatusText(status));
        return false;
    }
    // The handle is stored only after a successful open, so after a failure on a new object the
    // other methods still see null. The values are settled before the caller applies its own
    // settings, which therefore win.
    m_handle = handle;
    settleUnscaledValues();
    return true;
}

void SaneDevice::settleUnscaledValues()
{
    SANE_Handle handle = h(m_handle);
    // Option 0 holds the number of options, so the search starts at 1 and ends at the first index
    // without a descriptor. indexOf() and options() walk the same way.
    for (SANE_Int i = 1;; ++i) {
        const SANE_Option_Descriptor *d = sane_get_option_descriptor(handle, i);
        if (!d)
            return;
        // Only single fixed-point words that can be read and set now are looked at; an array of
        // them has a larger size and is left alone.
        if (d->type != SANE_TYPE_FIXED || d->size != SANE_Int(sizeof(SANE_Word)) || !SANE_OPTION_IS_ACTIVE(d->cap)
            || !SANE_OPTION_IS_SETTABLE(d->cap))
            continue;
        SANE_Word w = 0;
        if (sane_control_option(handle, i, SANE_ACTION_GET_VALUE, &w, nullptr) != SANE_STATUS_GOOD)
            continue;
        // Compares raw words with the raw limits, both in the option's scaled form. An option
        // without a range or list allows everything, so its value is never changed: there is
        // nothing to tell a wrong scale by.
        const auto allowed = [d](SANE_Word v) {
            if (d->constraint_type == SANE_CONSTRAINT_RANGE && d->constraint.range)
                return v >= d->constraint.range->min && v <= d->constraint.range->max;
            if (d->constraint_type == SANE_CONSTRAINT_WORD_LIST && d->constraint.word_list) {
                for (SANE_Int k = 1; k <= d->constraint.word_list[0]; ++k)
                    if (d->constraint.word_list[k] == v)
                        return true;
                return false;
            }
            return true;
        };
        // A default kept as a plain number where the option is fixed point (SANE's own test
        // device keeps 50 dpi as the word 50, which reads 0.00076 dpi): outside the option's own
        // range, while the number scaled lies inside it. It is set as that number, so what the
        // window shows is what the device scans with.
        if (allowed(w) || std::abs(w) > 32767 || !allowed(SANE_FIX(w)))
            continue;
        // For the word 50 this is 50 * 65536 = 3276800. The limit of 32767 above keeps the product
        // within a 32-bit word. The result of the call is not looked at, so a refusal here does
        // not make open() fail.
        SANE_Word fixed = SANE_FIX(w);
        sane_control_option(handle, i, SANE_ACTION_SET_VALUE, &fixed, nullptr);
    }
}

// Ends the current scan but keeps the device open. SANE wants this after the last page as well as
// on a break, which is why scan() calls it on its normal way out too.
void SaneDevice::cancel()
{
    if (m_handle)
        sane_cancel(h(m_handle));
}

// Clearing the handle makes a second call harmless, so the destructor can follow an explicit
// close().
void SaneDevice::close()
{
    if (m_handle) {
        sane_close(h(m_handle));
        m_handle = nullptr;
    }
}

// Gives -1 when no device is open or no option has the name. The index is not kept, since setting
// one option can make a backend change the others.
int SaneDevice::indexOf(const QString &name) const
{
    if (!m_handle)
        return -1;
    const QByteArray key = name.toLatin1();
    for (SANE_Int i = 1;; ++i) {
        const SANE_Option_Descriptor *d = sane_get_option_descriptor(h(m_handle), i);
        if (!d)
            return -1;
        if (d->name && key == d->name)
            return i;
    }
}

QList<ScanOption> SaneDevice::options() const
{
    QList<ScanOption> result;
    if (!m_handle)
        return result;
    for (SANE_Int i = 1;; ++i) {
        const SANE_Option_Descriptor *d = sane_get_option_descriptor(h(m_handle), i);
        if (!d)
            break;
        // Groups are headings and buttons carry no value, and an option without a name could not
        // be addressed by setOption().
        if (d->type == SANE_TYPE_GROUP || d->type == SANE_TYPE_BUTTON || !d->name || !*d->name)
            continue;
        result.append(describe(h(m_handle), i, d));
    }
    return result;
}

// An unknown name gives a default ScanOption, whose value is what the caller has to test.
ScanOption SaneDevice::option(const QString &name) const
{
    const int i = indexOf(name);
    if (i < 0)
        return {};
    return describe(h(m_handle), i, sane_get_option_descriptor(h(m_handle), i));
}

// Converts the text to the option's own type and hands it to the backend. A failure concerns this
// option alone: applySettings() reports it and goes on with the next one.
bool SaneDevice::setOption(const QString &name, const QString &value, QString *error)
{
    const int i = indexOf(name);
    if (i < 0) {
        *error = BiStr(QStringLiteral("لا يوجد في الماسح الضوئي الخيار %1"), QStringLiteral("The scanner has no option %1.")).arg(name);
        return false;
    }
    const SANE_Option_Descriptor *d = sane_get_option_descriptor(h(m_handle), i);
    // At least one word long, because the number cases copy a whole word whatever size the option
    // states. The zero fill also ends a string shorter than the option's size.
    std::vector<char> buffer(size_t(qMax<SANE_Int>(d->size, sizeof(SANE_Word))) + 1, 0);
    SANE_Word w = 0;
    switch (d->type) {
    case SANE_TYPE_BOOL:
        // Any text other than these two switches the option off.
        w = value == u"1" || value.compare(u"true", Qt::CaseInsensitive) == 0 ? SANE_TRUE : SANE_FALSE;
        std::memcpy(buffer.data(), &w, sizeof w);
        break;
    // Read as a double first, so "299.6" is accepted and becomes 300. Text that is no number
    // becomes 0, here and for fixed point, and it is left to the backend to take or refuse it.
    case SANE_TYPE_INT: w = SANE_Word(qRound(value.toDouble())); std::memcpy(buffer.data(), &w, sizeof w); break;
    case SANE_TYPE_FIXED: w = SANE_FIX(value.toDouble()); std::memcpy(buffer.data(), &w, sizeof w); break;
    case SANE_TYPE_STRING: {
        const QByteArray text = value.toLocal8Bit();
        // Cuts the text to leave room for the final zero: with a size of 8, a text of 10 bytes is
        // cut to 7. The lower bound of 0 keeps a size of 0 from giving a negative length.
        std::memcpy(buffer.data(), text.constData(), size_t(qMax<qsizetype>(0, qMin<qsizetype>(text.size(), d->size - 1))));
        break;
    }
    default:
        *error = BiStr(QStringLiteral("لا يمكن ضبط الخيار %1"), QStringLiteral("The option %1 cannot be set.")).arg(name);
        return false;
    }
    SANE_Int info = 0;
    const SANE_Status status = sane_control_option(h(m_handle), i, SANE_ACTION_SET_VALUE, buffer.data(), &info);
    if (status != SANE_STATUS_GOOD) {
        *error = BiStr(QStringLiteral("رفض الماسح الضوئي الخيار %1: %2"), QStringLiteral("The scanner refused the option %1: %2"))
                     .arg(name, saneStatusText(status));
        return false;
    }
    return true;
}

// Reads one page and returns a SANE status. The error text is set only for faults found here; for
// a status from the library it stays as it was, and scan() words the message itself. NO_DOCS from
// sane_start passes through unchanged, which is how scan() learns that the feeder is empty. The
// caller ends the scan with cancel() on each outcome, since this method does not.
int SaneDevice::readPage(RawPage &page, const std::atomic_bool &cancel, const std::function<void(int)> &progress, QString *error)
{
    SANE_Handle handle = h(m_handle);
    std::vector<unsigned char> red, green, blue, single;
    SANE_Parameters p{};
    int width = 0, height = 0, depth = 8;
    bool colour = false;
    // One turn for each frame. Grey and RGB pages come in one frame, while a three-pass scanner
    // sends red, green and blue separately, each with its own sane_start, until last_frame is set.
    for (;;) {
        SANE_Status status = sane_start(handle);
        if (status != SANE_STATUS_GOOD)
            return status;
        status = sane_get_parameters(handle, &p);
        if (status != SANE_STATUS_GOOD)
            return status;
        // Checked before anything is reserved or divided by these numbers. A line count of zero or
        // less passes, since SANE gives -1 when the length is not known in advance.
        if (p.pixels_per_line <= 0 || p.bytes_per_line <= 0 || p.pixels_per_line > imaging::kMaxImageSide
            || p.lines > imaging::kMaxImageSide || (p.lines > 0 && qint64(p.pixels_per_line) * p.lines > imaging::kMaxImagePixels)) {
            *error = BiStr(QStringLiteral("يرسل الماسح الضوئي صفحة بمقاس غير صالح (%1 × %2 نقطة)"),
                           QStringLiteral("The scanner sends a page of an unusable size (%1 x %2 pixels)."))
                         .arg(p.pixels_per_line).arg(p.lines);
            return SANE_STATUS_INVAL;
        }
        // Zero stands for an unknown length, which also switches the progress reports from
        // percentages to a sign of life.
        const qint64 expected = p.lines > 0 ? qint64(p.bytes_per_line) * p.lines : 0;
        std::vector<unsigned char> data;
        data.reserve(size_t(expected));
        std::vector<unsigned char> buffer(64 * 1024);
        qint64 got = 0;
        int lastPercent = -1;
        QElapsedTimer sinceReport;
        sinceReport.start();
        for (;;) {
            // Looked at between reads, so a cancel takes effect once the current sane_read
            // returns.
            if (cancel)
                return SANE_STATUS_CANCELLED;
            SANE_Int len = 0;
            status = sane_read(handle, buffer.data(), SANE_Int(buffer.size()), &len);
            if (status == SANE_STATUS_EOF)
                break;
            if (status != SANE_STATUS_GOOD)
                return status;
            // A read may bring fewer bytes than asked for, so only the reported length is taken;
            // the end of the frame is told by the EOF status, not by a short read.
            data.insert(data.end(), buffer.begin(), buffer.begin() + len);
            got += len;
            // Six bytes are the largest pixel, three samples of 16 bits. This bounds a page whose
            // length was not announced, or a device that sends more than it announced.
            if (qint64(data.size()) > imaging::kMaxImagePixels * 6) {
                *error = BiStr(QStringLiteral("يرسل الماسح الضوئي بيانات أكثر مما تسعه الصفحة"),
                               QStringLiteral("The scanner sends more data than a page can hold."));
                return SANE_STATUS_NO_MEM;
            }
            if (expected > 0) {
                // Held at 100 when more data comes than announced, and reported only on a change:
                // of 8415000 expected bytes, 4207500 give 50. Each frame counts from 0 again.
                const int percent = int(qMin<qint64>(100, got * 100 / expected));
                if (percent != lastPercent)
                    progress(lastPercent = percent);
            } else if (sinceReport.elapsed() >= 1000) {
                // A page of unknown length still shows the window that data comes.
                progress(-1);
                sinceReport.restart();
            }
        }
        width = p.pixels_per_line;
        // The height comes from the data received, not from the announced lines, so unknown and
        // shortened pages work as well. A last line that is not complete is dropped by the resize
        // below: 1050 bytes at 100 a line make 10 rows.
        height = int(data.size() / size_t(p.bytes_per_line));
        depth = p.depth;
        data.resize(size_t(height) * size_t(p.bytes_per_line));
        // The planes are filed by their format, so they may come in any order. Only the frame
        // kinds with colour set the flag; a grey frame takes the default.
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
        *error = BiStr(QStringLiteral("أرسل الماسح الضوئي صفحة فارغة"), QStringLiteral("The scanner sent an empty page."));
        return SANE_STATUS_IO_ERROR;
    }
    const int bpl = p.bytes_per_line;
    // Gives one sample of a row as 8 bits. The index counts samples, not bytes or pixels, so an
    // RGB row is asked for 3 * x and the two after it.
    auto sample = [&](const std::vector<unsigned char> &v, int y, int index) -> unsigned char {
        const unsigned char *row = v.data() + size_t(y) * size_t(bpl);
        if (depth == 16) {
            quint16 s;
            // SANE sends 16-bit samples in the machine's byte order, so they are read as a whole
            // word and the high byte is kept: 0xABCD becomes 0xAB. The copy avoids reading from an
            // odd address.
            std::memcpy(&s, row + index * 2, 2);
            return static_cast<unsigned char>(s >> 8);
        }
        if (depth == 1)
            return (row[index / 8] & (0x80 >> (index % 8))) ? 0 : 255;
        return row[index];
    };
    page.width = width;
    page.height = height;
    // Pages already in one of RawPage's layouts are moved, not copied, and keep the scanner's line
    // length, which may include padding; writePageBmp() steps by bytesPerLine for that reason.
    if (!colour && depth == 1) {
        page.format = RawPage::Mono;
        page.bytesPerLine = bpl;
        page.data = std::move(single);
    } else if (!colour && depth == 8) {
        page.format = RawPage::Grey;
        page.bytesPerLine = bpl;
        page.data = std::move(single);
    } else if (!colour) {
        // What is left are other grey depths such as 16 bits, rewritten as one byte a pixel
        // without padding, so the line length is the width.
        page.format = RawPage::Grey;
        page.bytesPerLine = width;
        page.data.resize(size_t(width) * size_t(height));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                page.data[size_t(y) * size_t(width) + size_t(x)] = sample(single, y, x);
    } else {
        // A colour page with nothing in the single buffer came as separate planes, and all three
        // are needed before they can be joined.
        const bool planes = single.empty();
        if (planes && (red.empty() || green.empty() || blue.empty())) {
            *error = BiStr(QStringLiteral("أرسل الماسح الضوئي صفحة ملونة ناقصة"), QStringLiteral("The scanner sent an incomplete colour page."));
            return SANE_STATUS_IO_ERROR;
        }
        page.format = RawPage::Rgb;
        if (!planes && depth == 8) {
            page.bytesPerLine = bpl;
            page.data = std::move(single);
        } else {
            // Planes and deeper samples are woven into packed red, green, blue bytes, the order
            // writePageBmp() expects before it swaps them for the file.
            page.bytesPerLine = 3 * width;
            page.data.resize(size_t(3) * size_t(width) * size_t(height));
            for (int y = 0; y < height; ++y) {
                unsigned char *out = page.data.data() + size_t(y) * size_t(page.bytesPerLine);
                for (int x = 0; x < width; ++x) {
                    out[3 * x] = planes ? sample(red, y, x) : sample(single, y, 3 * x);
                    out[3 * x + 1] = planes ? sample(green, y, x) : sample(single, y, 3 * x + 1);
                    out[3 * x + 2] = planes ? sample(blue, y, x) : sample(single, y, 3 * x + 2);
                }
            }
        }
    }
    return SANE_STATUS_GOOD;
}
