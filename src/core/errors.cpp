#include "core/errors.h"

#include "core/language.h"
#include "core/refusal.h"
#include "core/rightnames.h"

#include <QCoreApplication>
#include <QList>
#include <QMutex>
#include <QRegularExpression>
#include <QStringList>
#include <QThread>

#include <atomic>

namespace {

QMutex g_presenterMutex;
ErrorPresenter g_presenter;
std::atomic<int> g_mode{int(ErrorReporting::Show)};
thread_local QString t_lastError;

struct Translation
{
    const char16_t *english;
    const char16_t *arabic;
};

// Part of the user interface: the English texts are compared exactly.
constexpr Translation kTranslations[] = {
    {u"Port already used by another program", u"رقم البورت مشغول بواسطة برنامج اخر"},
    {u"You have no premission to do this task", u"ليس لديك الصلاحية لتنفيذ هذا الامر"},
    {u"Select directory", u"اختيار مجلد"},
    {u"You do not have permission to do this task", u"ليس لديك الصلاحية لعمل هذه الوظيفة"},
    {u"Data Already used.It will not be deleted", u"البيان مستخدم بالفعل . لن يتم حذف البيان"},
};

} // namespace

namespace {
thread_local int t_handlers = 0;
thread_local QList<std::function<void()>> t_afterHandlers;
} // namespace

HandlerScope::HandlerScope()
{
    ++t_handlers;
}

HandlerScope::~HandlerScope()
{
    if (--t_handlers > 0)
        return;
    // Each in a scope of its own: work it queues runs after it.
    while (t_handlers == 0 && !t_afterHandlers.isEmpty()) {
        const std::function<void()> f = t_afterHandlers.takeFirst();
        try {
            f();
        } catch (...) {
        }
    }
}

void afterHandlers(std::function<void()> f)
{
    if (t_handlers == 0) {
        f();
        return;
    }
    t_afterHandlers.append(std::move(f));
}

AppError::AppError(QString message)
    : m_message(std::move(message)), m_utf8(m_message.toUtf8())
{
}

EAbort::EAbort(QString reportedText)
    : AppError(QString::fromLatin1(OperationAbortedText)), m_reported(std::move(reportedText))
{
}

void setErrorPresenter(ErrorPresenter presenter)
{
    QMutexLocker lock(&g_presenterMutex);
    g_presenter = std::move(presenter);
}

void setErrorReporting(ErrorReporting mode)
{
    g_mode.store(int(mode));
}

ErrorReporting errorReporting()
{
    return ErrorReporting(g_mode.load());
}

void ShowError(const QString &pMsg, QObject *pControl)
{
    if (pMsg.compare(QLatin1String(OperationAbortedText), Qt::CaseInsensitive) == 0)
        return;
    ErrorPresenter presenter;
    // Dialogs belong to the user-interface thread; other threads keep their text.
    const QCoreApplication *app = QCoreApplication::instance();
    const bool uiThread = !app || QThread::currentThread() == app->thread();
    if (errorReporting() == ErrorReporting::Show && uiThread) {
        QMutexLocker lock(&g_presenterMutex);
        presenter = g_presenter;
    }
    if (presenter)
        presenter(pMsg, pControl);
    else
        t_lastError = pMsg;
}

void RaiseError(const QString &pMsg, QObject *pControl)
{
    ShowError(pMsg, pControl);
    throw EAbort(pMsg);
}

namespace {

// One line of a refusal in Arabic: a table text, or the line naming a missing right ("Missing
// right: Documents: Edit (folder 12)") when the right's name is known. Else unchanged.
QString arabicLine(const QString &line)
{
    for (const Translation &t : kTranslations)
        if (line == QStringView(t.english))
            return QString::fromUtf16(t.arabic);
    if (line == Server::setupOptionsMissingLineEnglish())
        return Server::setupOptionsMissingLineArabic();
    static const QRegularExpression missing(QStringLiteral("^Missing right: (.+?)(?: \\(folder (\\d+)\\))?$"));
    const QRegularExpressionMatch m = missing.match(line);
    if (!m.hasMatch())
        return line;
    const QString right = arabicRightName(m.captured(1));
    if (right.isEmpty())
        return line;
    QString arabic = QStringLiteral("الصلاحية الناقصة: ") + right;
    if (m.hasCaptured(2))
        arabic += QStringLiteral(" (المجلد %1)").arg(m.captured(2));
    return arabic;
}

} // namespace

QString translateErrorText(const QString &Msg)
{
    if (!isRightToLeft())
        return Msg;
    // Line by line: a server working in English answers a refusal and the right it misses on
    // two lines.
    QStringList lines = Msg.split(u'\n');
    for (QString &line : lines)
        line = arabicLine(line);
    return lines.join(u'\n');
}

void RaiseErrr(const QString &Msg)
{
    RaiseError(translateErrorText(Msg));
}

QString lastErrorText()
{
    return t_lastError;
}

QString takeLastErrorText()
{
    return std::exchange(t_lastError, QString());
}

void clearLastErrorText()
{
    t_lastError.clear();
}

QString errorMessage(const std::exception &e)
{
    QString text;
    const auto *abort = dynamic_cast<const EAbort *>(&e);
    if (abort && !abort->reportedText().isEmpty())
        text = abort->reportedText();
    else if (const auto *app = dynamic_cast<const AppError *>(&e))
        text = app->message();
    else
        text = QString::fromUtf8(e.what());
    // A failure is never told as an empty text (a caller that passed on an empty one).
    if (text.trimmed().isEmpty())
        text = BiMsg(QStringLiteral("تعذر إتمام العملية؛ أبلغ مدير النظام"),
                     QStringLiteral("The action could not be completed; please tell the administrator."));
    return text;
}
