// The multi-page container: a tab widget whose pages carry bilingual titles and fonts, keep
// their place when their tab is hidden, and move with Ctrl+Tab across visible tabs only.
#pragma once

#include "ui/bicaptions.h"

#include <QFont>
#include <QTabWidget>

class QMdiArea;
class Tx11PageControl;

class Tx11TabSheet : public QWidget, public BiCaptioned<Tx11TabSheet>
{
    Q_OBJECT
    Q_PROPERTY(QString _Caption_a READ captionA WRITE SetCaptionA)
    Q_PROPERTY(QString _Caption_e READ captionE WRITE SetCaptionE)
    Q_PROPERTY(bool TabVisible READ tabVisible WRITE SetTabVisible)
    Q_PROPERTY(bool Highlighted READ highlighted WRITE SetHighlighted)
public:
    explicit Tx11TabSheet(QWidget *parent = nullptr);
    Tx11TabSheet(const QString &captionA, const QString &captionE, QWidget *parent = nullptr);

    // Joins the page control as its last page (none: leaves it).
    void SetPageControl(Tx11PageControl *pageControl);
    Tx11PageControl *PageControl() const { return m_pageControl; }
    QString caption() const { return m_caption; }
    void setCaption(const QString &caption);
    bool tabVisible() const { return m_tabVisible; }
    void SetTabVisible(bool on);
    bool highlighted() const { return m_highlighted; }
    void SetHighlighted(bool on);
    int GetPageIndex() const;
    // Moves the page; an index beyond the last page throws AppError.
    void SetPageIndex(int index);
    // Position among the visible tabs, -1 when the page has no tab.
    int GetTabIndex() const;

signals:
    void pageShown();
    void pageHidden();

protected:
    virtual void SetBiDiMode();
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    friend class BiCaptioned<Tx11TabSheet>;
    void showBiCaption(const QString &caption) { setCaption(caption); }

    Tx11PageControl *m_pageControl = nullptr;
    QString m_caption;
    bool m_tabVisible = true;
    bool m_highlighted = false;
};

class Tx11PageControl : public QTabWidget
{
    Q_OBJECT
public:
    explicit Tx11PageControl(QWidget *parent = nullptr);

    int PageCount() const { return count(); }
    Tx11TabSheet *Pages(int index) const { return qobject_cast<Tx11TabSheet *>(widget(index)); }
    Tx11TabSheet *ActivePage() const { return qobject_cast<Tx11TabSheet *>(currentWidget()); }
    void SetActivePage(Tx11TabSheet *page);
    int ActivePageIndex() const { return currentIndex(); }
    void SetActivePageIndex(int index) { setCurrentIndex(index); }
    Tx11TabSheet *FindNextPage(Tx11TabSheet *CurPage, bool GoForward, bool CheckTabVisible) const;
    void SelectNextPage(bool GoForward, bool CheckTabVisible = true);

    // Asked before the user's page change; returning false keeps the page.
    std::function<bool()> OnChanging;

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

// QMdiArea takes Ctrl+Tab and Ctrl+Shift+Tab for itself, application-wide, to cycle its
// sub-windows, so a page control inside a sub-window never sees them. After this call, those
// keys typed inside a sub-window of area move the pages of the nearest page control (any tab
// widget) around the focus, as in a window of its own; elsewhere the area still cycles its
// windows. Call it after creating the area (the later filter runs first).
void givePageKeysToPages(QMdiArea *area);
