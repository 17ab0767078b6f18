// Page control and tab sheets (see tx11pagecontrol.h).
#include "ui/tx11pagecontrol.h"

#include "core/errors.h"
#include "ui/t11controls.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QTabBar>

namespace {
bool blank(const QString &s)
{
    return s.trimmed().isEmpty();
}
} // namespace

Tx11TabSheet::Tx11TabSheet(QWidget *parent)
    : QWidget(parent)
{
    setFont(QFont(QStringLiteral("Microsoft Sans Serif"), 8));
    initBiFonts();
}

// Delegates first, so the font setup is done before the captions arrive.
Tx11TabSheet::Tx11TabSheet(const QString &captionA, const QString &captionE, QWidget *parent)
    : Tx11TabSheet(parent)
{
    SetCaptionA(captionA);
    SetCaptionE(captionE);
}

// Leaves the old control before joining the new one, so the sheet is a page of at most one.
// removeTab does not delete the sheet. Null only detaches it.
void Tx11TabSheet::SetPageControl(Tx11PageControl *pageControl)
{
    if (m_pageControl == pageControl)
        return;
    if (m_pageControl) {
        const int i = m_pageControl->indexOf(this);
        if (i >= 0)
            m_pageControl->removeTab(i);
    }
    m_pageControl = pageControl;
    if (m_pageControl) {
        const int i = m_pageControl->addTab(this, m_caption);
        // A new tab starts visible, so a SetTabVisible(false) made before joining is applied here.
        m_pageControl->setTabVisible(i, m_tabVisible);
    }
}

void Tx11TabSheet::setCaption(const QString &caption)
{
    // Kept even without a page control; SetPageControl passes it to addTab later.
    m_caption = caption;
    if (m_pageControl) {
        const int i = m_pageControl->indexOf(this);
        if (i >= 0)
            m_pageControl->setTabText(i, caption);
    }
}

// A blank caption in the new language leaves both the title and the font as they are.
void Tx11TabSheet::SetBiDiMode()
{
    const bool arabic = isArabic(this);
    const QString &cap = arabic ? m_bi.captionA : m_bi.captionE;
    if (!blank(cap)) {
        setCaption(cap);
        setFont(arabic ? m_bi.fontA : m_bi.fontE);
    }
}

void Tx11TabSheet::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LayoutDirectionChange)
        SetBiDiMode();
    QWidget::changeEvent(event);
}

void Tx11TabSheet::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Directly connected slots run inside this event handler, and Qt does not support exceptions
    // leaving one, so the signal is emitted through HandleErrors.
    HandleErrors([this] { emit pageShown(); });
}

void Tx11TabSheet::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    HandleErrors([this] { emit pageHidden(); });
}

void Tx11TabSheet::SetTabVisible(bool on)
{
    m_tabVisible = on;
    if (m_pageControl) {
        const int i = m_pageControl->indexOf(this);
        if (i >= 0)
            m_pageControl->setTabVisible(i, on);
    }
}

void Tx11TabSheet::SetHighlighted(bool on)
{
    // Checked before the flag changes, so a failed call leaves the sheet as it was.
    if (!m_pageControl)
        throw AppError(QStringLiteral("PageControl must first be assigned"));
    m_highlighted = on;
    const int i = m_pageControl->indexOf(this);
    // An invalid QColor gives the tab its default text colour back.
    if (i >= 0)
        m_pageControl->tabBar()->setTabTextColor(i, on ? QColor(0, 0, 200) : QColor());
}

// Counts hidden tabs too, unlike GetTabIndex.
int Tx11TabSheet::GetPageIndex() const
{
    return m_pageControl ? m_pageControl->indexOf(this) : -1;
}

void Tx11TabSheet::SetPageIndex(int index)
{
    if (!m_pageControl)
        return;
    // With three pages the range is 0 to 2, so 3 throws. Without a page control the call does
    // nothing.
    const int last = m_pageControl->count() - 1;
    if (index < 0 || index > last)
        throw AppError(QStringLiteral("%1 is an invalid PageIndex value.  PageIndex must be between 0 and %2")
                           .arg(index)
                           .arg(last));
    // QTabWidget follows its tab bar's moves, so the page moves along with the tab.
    m_pageControl->tabBar()->moveTab(GetPageIndex(), index);
}

int Tx11TabSheet::GetTabIndex() const
{
    if (!m_pageControl || !m_tabVisible)
        return -1;
    // Counts the visible tabs before this one: with four pages and page 1 hidden, page 3 gives 2.
    int n = 0;
    for (int i = 0; i < m_pageControl->count(); ++i) {
        if (m_pageControl->widget(i) == this)
            return n;
        if (m_pageControl->isTabVisible(i))
            ++n;
    }
    return -1;
}

Tx11PageControl::Tx11PageControl(QWidget *parent)
    : QTabWidget(parent)
{
}

// Changes the page without asking OnChanging; a sheet of another control is ignored.
void Tx11PageControl::SetActivePage(Tx11TabSheet *page)
{
    const int i = indexOf(page);
    if (i >= 0)
        setCurrentIndex(i);
}

Tx11TabSheet *Tx11PageControl::FindNextPage(Tx11TabSheet *CurPage, bool GoForward, bool CheckTabVisible) const
{
    const int n = count();
    if (n == 0)
        return nullptr;
    int start = indexOf(CurPage);
    // Without a valid start, the search begins so that its first step lands on page 0 going
    // forward, or on the last page going back.
    if (start < 0)
        start = GoForward ? n - 1 : 0;
    int i = start;
    // Takes n steps, so the starting page itself is tried last and may be returned when no other
    // page fits.
    for (int k = 0; k < n; ++k) {
        i = GoForward ? (i + 1) % n : (i - 1 + n) % n;
        if (!CheckTabVisible || isTabVisible(i))
            return Pages(i);
    }
    return nullptr;
}

void Tx11PageControl::SelectNextPage(bool GoForward, bool CheckTabVisible)
{
    Tx11TabSheet *page = FindNextPage(ActivePage(), GoForward, CheckTabVisible);
    // OnChanging comes last in the test, so it is asked only when there is another page to go to.
    // An unset one allows the change.
    if (page && page != ActivePage() && (!OnChanging || OnChanging()))
        SetActivePage(page);
}

void Tx11PageControl::keyPressEvent(QKeyEvent *event)
{
    // Handled before QTabWidget sees the keys, because its own tab switching would not ask
    // OnChanging.
    if (event->key() == Qt::Key_Tab && (event->modifiers() & Qt::ControlModifier)) {
        SelectNextPage(true);
        return;
    }
    if (event->key() == Qt::Key_Backtab && (event->modifiers() & Qt::ControlModifier)) {
        SelectNextPage(false);
        return;
    }
    QTabWidget::keyPressEvent(event);
}

namespace {

bool isPageKey(const QKeyEvent *key)
{
    return (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) && (key->modifiers() & Qt::ControlModifier);
}

// The tab widget nearest to w inside a sub-window of area, or nullptr.
QTabWidget *pageControlAround(QWidget *w, const QMdiArea *area)
{
    QTabWidget *nearest = nullptr;
    for (; w; w = w->parentWidget()) {
        // Set once on the way up, so the innermost tab widget wins.
        if (!nearest)
            nearest = qobject_cast<QTabWidget *>(w);
        if (auto *sub = qobject_cast<QMdiSubWindow *>(w))
            return sub->mdiArea() == area ? nearest : nullptr;
        // A separate window, such as a dialog, ends the search even if its parent lies in the
        // area.
        if (w->isWindow())
            return nullptr;
    }
    return nullptr;
}

// What QTabWidget does with the keys itself: the next enabled, visible tab, round the end.
void selectNextTab(QTabWidget *tabs, bool forward)
{
    // Goes through SelectNextPage so that OnChanging is asked.
    if (auto *pages = qobject_cast<Tx11PageControl *>(tabs)) {
        pages->SelectNextPage(forward);
        return;
    }
    const int n = tabs->count();
    for (int k = 1, i = tabs->currentIndex(); k < n; ++k) {
        // The second % keeps the index positive: going back from tab 0 of 4, -1 becomes 3. As k
        // stays below n, the current tab is never tried.
        const int next = ((forward ? i + k : i - k) % n + n) % n;
        if (tabs->isTabEnabled(next) && tabs->isTabVisible(next)) {
            tabs->setCurrentIndex(next);
            return;
        }
    }
}

// Installed on the application, so it sees events of other widgets too and must return false for
// whatever is not a page key inside the area.
class PageKeys : public QObject
{
public:
    explicit PageKeys(QMdiArea *area) : QObject(area), m_area(area) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const bool press = event->type() == QEvent::KeyPress;
        if ((!press && event->type() != QEvent::ShortcutOverride) || !watched->isWidgetType())
            return false;
        auto *key = static_cast<QKeyEvent *>(event);
        if (!isPageKey(key))
            return false;
        QTabWidget *tabs = pageControlAround(static_cast<QWidget *>(watched), m_area);
        if (!tabs)
            return false;
        // ShortcutOverride comes before the key press. It is only claimed here; the press that
        // follows moves the page, so one keystroke moves once.
        if (!press) {
            key->accept(); // no shortcut either: the key belongs to the page control
            return true;
        }
        // Ctrl+Shift+Tab can arrive as Backtab or as Tab with Shift; both go back. The key is
        // consumed even if no other tab can be chosen.
        selectNextTab(tabs, key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier));
        return true;
    }

private:
    QPointer<QMdiArea> m_area;
};

} // namespace

void givePageKeysToPages(QMdiArea *area)
{
    // The area owns the filter as its parent, so it is destroyed, and thereby removed, with the
    // area.
    qApp->installEventFilter(new PageKeys(area));
}
