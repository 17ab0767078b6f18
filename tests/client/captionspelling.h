// The captions a user reads on a window (labels, buttons, group titles, tabs, column titles,
// menu items, hints typed into empty boxes, the title) and a check of their spelling: every
// word is one of the product's own (captionwords.txt, Arabic words included) or, in English,
// one of the system dictionary's (/usr/share/dict/words, Debian's wamerican). Also caught:
// "&&" shown as is in a title, and a quote mark that stands outside a word.
#pragma once

#include "ui/grids/txcolumns.h"
#include "ui/grids/txdatagrid.h"

#include <QAbstractButton>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>
#include <QSet>
#include <QStackedWidget>
#include <QTabBar>
#include <QTextDocumentFragment>
#include <QToolButton>

namespace captions {

// Whether the user can see w, now or by turning to its tab or page.
inline bool shownOrOnAPage(const QWidget *w, const QWidget *root)
{
    for (const QWidget *p = w; p && p != root; p = p->parentWidget())
        if (p->isHidden() && !qobject_cast<const QStackedWidget *>(p->parentWidget()))
            return false;
    return true;
}

// A button's or a menu item's text as drawn: "&&" is an ampersand, a single "&" marks the key.
inline QString withoutMnemonic(QString text)
{
    text.replace(QLatin1String("&&"), QStringLiteral("\x01"));
    text.remove(u'&');
    return text.replace(u'\x01', u'&');
}

inline void addActions(QStringList &out, const QList<QAction *> &actions)
{
    for (const QAction *a : actions) {
        if (!a->isVisible() || a->isSeparator())
            continue;
        out << withoutMnemonic(a->text());
        if (a->menu())
            addActions(out, a->menu()->actions());
    }
}

// Every caption of root and the widgets under it (the title first).
inline QStringList visibleCaptions(QWidget *root)
{
    QStringList out{root->windowTitle()};
    const auto widgets = root->findChildren<QWidget *>();
    for (QWidget *w : widgets) {
        if (!shownOrOnAPage(w, root))
            continue;
        if (auto *l = qobject_cast<QLabel *>(w))
            out << (Qt::mightBeRichText(l->text()) ? QTextDocumentFragment::fromHtml(l->text()).toPlainText() : l->text());
        else if (auto *b = qobject_cast<QAbstractButton *>(w)) {
            out << withoutMnemonic(b->text());
            if (auto *tb = qobject_cast<QToolButton *>(b); tb && tb->menu())
                addActions(out, tb->menu()->actions());
        } else if (auto *g = qobject_cast<QGroupBox *>(w))
            out << g->title();
        else if (auto *t = qobject_cast<QTabBar *>(w)) {
            for (int i = 0; i < t->count(); ++i)
                if (t->isTabVisible(i))
                    out << withoutMnemonic(t->tabText(i));
        } else if (auto *e = qobject_cast<QLineEdit *>(w))
            out << e->placeholderText();
        else if (auto *grid = qobject_cast<TxCustomDataGrid *>(w)) {
            for (int i = 0; i < grid->columnCount(); ++i)
                if (grid->Columns(i)->Visible())
                    out << grid->Columns(i)->Title()->Caption();
        } else if (auto *h = qobject_cast<QHeaderView *>(w); h && h->model()
                   && !qobject_cast<TxCustomDataGrid *>(h->parentWidget())) {
            for (int i = 0; i < h->count(); ++i)
                if (!h->isSectionHidden(i))
                    out << h->model()->headerData(i, h->orientation()).toString();
        }
        if (auto *m = qobject_cast<QMenu *>(w))
            addActions(out, m->actions());
    }
    // Context menus are children that are not shown yet.
    const auto menus = root->findChildren<QMenu *>();
    for (QMenu *m : menus)
        if (m->isHidden())
            addActions(out, m->actions());
    out.removeAll(QString());
    return out;
}

class Spelling
{
public:
    // False with the reason when the word lists cannot be read.
    bool load(const QString &vocabularyFile, QString *error)
    {
        QFile dict(QStringLiteral("/usr/share/dict/words"));
        if (!dict.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("no /usr/share/dict/words: install wamerican (scripts/setup.sh)");
            return false;
        }
        while (!dict.atEnd())
            m_dictionary.insert(QString::fromUtf8(dict.readLine()).trimmed().toLower());
        QFile own(vocabularyFile);
        if (!own.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("cannot read ") + vocabularyFile;
            return false;
        }
        while (!own.atEnd()) {
            const QString line = QString::fromUtf8(own.readLine()).trimmed();
            if (line.isEmpty() || line.startsWith(u'#'))
                continue;
            for (const QString &word : line.split(u' ', Qt::SkipEmptyParts))
                m_own.insert(word);
        }
        return true;
    }

    // The words of caption nobody spells that way, and the marks out of place.
    QStringList faults(const QString &caption, bool isTitle) const
    {
        QStringList out;
        if (isTitle && caption.contains(QLatin1String("&&")))
            out << QStringLiteral("\"&&\" in a title");
        static const QRegularExpression strayQuote(QStringLiteral("(^|[^\\p{L}])[’'`]|[’'`]($|[^\\p{L}])"));
        if (caption.contains(strayQuote))
            out << QStringLiteral("a quote mark outside a word");
        static const QRegularExpression word(QStringLiteral("[\\p{L}\\p{M}]+(?:['’][\\p{L}]+)*"));
        for (auto it = word.globalMatch(caption); it.hasNext();) {
            const QString w = it.next().captured();
            if (!known(w))
                out << w;
        }
        return out;
    }

private:
    bool known(const QString &w) const
    {
        if (m_own.contains(w))
            return true;
        const bool arabic = std::any_of(w.begin(), w.end(), [](QChar c) { return c.script() == QChar::Script_Arabic; });
        if (arabic)
            return false;
        if (w.size() == 1)
            return true; // a letter: a key name, an initial
        QString plain = w;
        plain.replace(u'’', u'\'');
        if (m_dictionary.contains(plain.toLower()) || m_own.contains(plain.toLower()))
            return true;
        // Written together, as identifiers are: each part a word ("WorkFlow").
        static const QRegularExpression camel(QStringLiteral("(?<=[a-z])(?=[A-Z])"));
        const QStringList parts = plain.split(camel);
        return parts.size() > 1 && std::all_of(parts.begin(), parts.end(), [this](const QString &p) {
                   return m_dictionary.contains(p.toLower()) || m_own.contains(p);
               });
    }

    QSet<QString> m_dictionary, m_own;
};

} // namespace captions
