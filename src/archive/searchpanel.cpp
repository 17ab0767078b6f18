// The parts the search panels share (see searchpanel.h).
#include "archive/searchpanel.h"

#include "archive/classfieldbox.h"
#include "archive/dochistory.h"
#include "archive/pickers.h"
#include "client/classfields.h"
#include "client/datamodule.h"
#include "client/listhelpers.h"
#include "client/serverclasses.h"
#include "core/dates.h"
#include "core/errors.h"
#include "core/language.h"
#include "data/dataset.h"
#include "reports/reportengine.h"
#include "reports/reportfiles.h"
#include "reports/reportpreview.h"
#include "ui/dateboxes.h"
#include "ui/formroutines.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

// Turns the criteria widgets of a search panel into plain values and runs the search they
// describe. addCriteriaRows builds the rows and connects the pickers, whose answers arrive through
// setClass and setFolder; sharedCriteria reads everything back. setResult has to come before
// layOutPanel, bindResult and the opening methods, because they use the dataset, label and
// provider name it stores. openResult keeps its WHERE text so that reopenResult can hand it to the
// provider again. The values of class fields arrive as one "id;value|id;value" string, which is
// split here into pairs.
QList<QPair<int, QString>> classCriteriaValues(QScrollArea *box)
{
    QList<QPair<int, QString>> values;
    const QStringList items = UpdateClassNormalDataString(box).split(u'|', Qt::SkipEmptyParts);
    for (const QString &item : items) {
        const qsizetype semi = item.indexOf(u';');
        // An item needs at least one character before its first ";", so ";x" is dropped. Only that
        // first ";" splits: "12;Invoice" gives (12, "Invoice").
        if (semi > 0)
            values.append({item.left(semi).toInt(), item.mid(semi + 1)});
    }
    return values;
}

void showClassCriteriaEditors(QWidget *owner, QScrollArea *box, int classId, bool emptyAll)
{
    // CreateClassControls adds to what the box already holds, so without this the previous class's
    // editors would stay and still be read as criteria.
    clearClassControls(box);
    box->setVisible(classId > 0);
    if (classId <= 0)
        return;
    CreateClassControls(owner, box, QString(), QString::number(classId));
    // Criteria, not data: every editor is editable.
    const auto children = box->widget()->children();
    for (QObject *o : children) {
        const QString hint = o->property("Hint").toString();
        if (hint.isEmpty())
            continue;
        if (auto *e = qobject_cast<QLineEdit *>(o)) {
            e->setReadOnly(false);
            // With the Hint "12;6+Serial" the section after ";" is "6+Serial", and "6+" marks an
            // auto-number field. CreateClassControls has filled that editor with the next free
            // number, which would narrow the search to a document that does not exist yet, so it
            // is emptied even without emptyAll.
            if (emptyAll || hint.section(u';', 1).startsWith(QString::number(cftAutoinc) + u'+'))
                e->clear();
        } else if (auto *w = qobject_cast<QWidget *>(o)) {
            w->setEnabled(true);
        }
    }
}

void connectClassPicker(QPushButton *button, QWidget *context, std::function<int()> current,
                        std::function<void(int, const QString &)> chosen)
{
    // The callbacks are moved into the lambda and live as long as the connection, which ends when
    // context is destroyed.
    QObject::connect(button, &QPushButton::clicked, context, [current = std::move(current), chosen = std::move(chosen)] {
        HandleErrors([&] {
            int id = current();
            QString name;
            if (SelectClass(id, name))
                chosen(id, name);
        });
    });
}

void connectFolderPicker(QPushButton *button, QWidget *context, std::function<int()> current,
                         std::function<void(int, const QString &)> chosen)
{
    QObject::connect(button, &QPushButton::clicked, context, [current = std::move(current), chosen = std::move(chosen)] {
        HandleErrors([&] {
            // Asked at the click, not when connecting, so the picker gets the folder that is set
            // at that moment.
            int id = current();
            QString caption;
            if (SelectFolder(id, caption))
                chosen(id, caption);
        });
    });
}

QComboBox *newStatusCriteriaBox(QWidget *parent)
{
    auto *box = new QComboBox(parent);
    // statusCriterion depends on this order: the empty entry first, then status 0 and status 1.
    box->addItems({QString(), documentStatusText(0), documentStatusText(1)});
    return box;
}

int statusCriterion(const QComboBox *box)
{
    // Entry 0 (any) gives -1, entry 1 gives status 0 and entry 2 gives status 1.
    return box->currentIndex() - 1;
}

QComboBox *newLockedCriteriaBox(QWidget *parent)
{
    auto *box = new QComboBox(parent);
    box->addItems({QString(), BiStr(QStringLiteral("مغلق"), QStringLiteral("Locked")),
                   BiStr(QStringLiteral("غير مغلق"), QStringLiteral("UnLocked"))});
    return box;
}

int lockedCriterion(const QComboBox *box)
{
    // Here "Locked" comes first in the list, so the index cannot simply be shifted as in
    // statusCriterion: entry 1 gives 1, entry 2 gives 0.
    return box->currentIndex() == 1 ? 1 : box->currentIndex() == 2 ? 0 : -1;
}

void openSearchResult(DataSet *db, QLabel *count, const QString &provider, const QString &where)
{
    // The provider must hold the new WHERE text before the dataset opens. A refusal raises the
    // server's message and leaves db unopened, so no rows of an earlier filter are shown.
    if (!docAdmin->SetProviderParams(provider, where))
        RaiseError(docAdmin->ErrorMessage());
    db->open();
    // The rows first; the count, a call of its own, when they are on screen.
    showRecordCountLater(count, db, [](int n) { return BiStr(QStringLiteral("عدد السجلات: %1"), QStringLiteral("Records: %1")).arg(n); });
}

void printSearchResult(DataSet *db, const QString &templateName, const QString &title, const QString &previewTitle)
{
    Report rep;
    if (!loadReportTemplate(rep, templateName))
        RaiseError(rep.errorText());
    rep.setDataSet(QStringLiteral("db"), db);
    rep.setVariable(QStringLiteral("RepTitle"), title);
    rep.setTitle(previewTitle.isEmpty() ? title : previewTitle);
    showReport(rep);
}

int SearchPanel::addCriteriaRows(QGridLayout *g, QWidget *page, const Rows &rows)
{
    // Kept because setClass needs it at a later click, when rows is gone.
    m_emptyClassEditors = rows.emptyClassEditors;
    int row = 0;
    // label leaves row as it is; the widget placed beside it moves on to the next one. A label
    // therefore comes directly before its editor, and the date rows need none, as their check box
    // fills column 0.
    auto label = [&](const QString &a, const QString &e) { g->addWidget(new QLabel(BiStr(a, e), page), row, 0); };
    auto picker = [&](QLineEdit *&text, QPushButton *&button, const QString &name) {
        text = new QLineEdit(page);
        // The text only mirrors the chosen id. Typing here would change the name shown but not the
        // id that is searched for.
        text->setReadOnly(true);
        button = rows.pickerButton(page, name);
        button->setFixedWidth(32);
        g->addWidget(text, row, 1);
        g->addWidget(button, row++, 2);
    };
    auto date = [&](QCheckBox *&check, QDateEdit *&edit, const QString &a, const QString &e) {
        check = new QCheckBox(BiStr(a, e), page);
        edit = rows.dateEdit(page);
        g->addWidget(check, row, 0);
        g->addWidget(edit, row++, 1);
    };

    label(rows.nameA, rows.nameE);
    xDocName = new QLineEdit(page);
    xDocName->setObjectName(QStringLiteral("xDocName"));
    // Names match from their start: say so, and how to find a word inside a name.
    xDocName->setPlaceholderText(BiStr(QStringLiteral("يطابق من بداية الاسم؛ * لأي نص"),
                                       QStringLiteral("Matches from the start; * for any text")));
    xDocName->setToolTip(BiStr(QStringLiteral("يبحث عن الأسماء التي تبدأ بما تكتبه. اكتب * قبل الكلمة للبحث عنها داخل الاسم، مثل *عقد."),
                               QStringLiteral("Finds names that start with what you type. Type * before a word to find it "
                                              "anywhere in the name, as in *contract.")));
    g->addWidget(xDocName, row++, 1, 1, 2);
    label(QStringLiteral("اسم المجلد"), QStringLiteral("Folder Name"));
    picker(xFolderName, btnFolder, QStringLiteral("btnFolder"));
    label(QStringLiteral("الفئة"), QStringLiteral("Class"));
    picker(xClassName, btnClass, QStringLiteral("btnClass"));
    ScrollBox1 = new QScrollArea(page);
    followBoxWidth(ScrollBox1);
    ScrollBox1->setMinimumHeight(90);
    ScrollBox1->hide();
    g->addWidget(ScrollBox1, row++, 0, 1, 3);
    label(QStringLiteral("مفاتيح البحث"), QStringLiteral("Keywords"));
    xKeyword = new QLineEdit(page);
    g->addWidget(xKeyword, row++, 1, 1, 2);
    date(cbLastModify, xLastModify, QStringLiteral("تاريخ اخر تعديل"), QStringLiteral("Last modification date"));
    date(cbCheckIn, xCheckindate, QStringLiteral("تاريخ دخول الارشيف"), QStringLiteral("Check in date"));
    label(QStringLiteral("الحالة"), QStringLiteral("Status"));
    lbStatus = newStatusCriteriaBox(page);
    g->addWidget(lbStatus, row++, 1);
    label(QStringLiteral("مغلق"), QStringLiteral("Locked"));
    lbLocked = newLockedCriteriaBox(page);
    g->addWidget(lbLocked, row++, 1);

    connectClassPicker(btnClass, this, [this] { return xClassID; }, [this](int id, const QString &name) { setClass(id, name); });
    connectFolderPicker(btnFolder, this, [this] { return xFolder_ID; },
                        [this](int id, const QString &caption) { setFolder(id, caption); });
    // Nine rows are laid, the hidden class box included, so a panel continues at row 9.
    return row;
}

void SearchPanel::setResult(DataSet *db, QLabel *count, const QString &provider)
{
    m_result = db;
    m_count = count;
    m_provider = provider;
}

// The count label is taken from m_count, so setResult must have run by now.
void SearchPanel::layOutPanel(QWidget *pages, QBoxLayout *side, QWidget *grid)
{
    auto *top = new QHBoxLayout;
    top->addWidget(pages, 1);
    top->addLayout(side);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(top);
    layout->addWidget(grid, 1);
    layout->addWidget(m_count);
}

void SearchPanel::bindResult(bool modal)
{
    m_modal = modal;
    m_result->setRemoteServer(&DM->TdocAdmin);
    m_result->setProviderName(m_provider);
}

void SearchPanel::closeResult()
{
    m_result->close();
    m_count->clear();
}

void SearchPanel::openResult(const QString &where)
{
    // Stored before opening, so the text is kept even when the opening raises an error.
    m_where = where;
    openSearchResult(m_result, m_count, m_provider, where);
}

void SearchPanel::reopenResult()
{
    // A closed result has no rows on screen to refresh, so no search is started.
    if (!m_result->active())
        return;
    m_result->close();
    openSearchResult(m_result, m_count, m_provider, m_where);
}

SearchPanel::Shared SearchPanel::sharedCriteria() const
{
    // The values are matched to the members of Shared by position. The two texts and the four
    // numbers are of the same types, so a swapped pair would still compile. A date whose box is
    // not checked goes in as 0, whatever its editor shows.
    return {xKeyword->text(),
            xDocName->text(),
            classCriteriaValues(ScrollBox1),
            cbLastModify->isChecked() ? QDateToInt(typedDateOf(xLastModify)) : 0,
            cbCheckIn->isChecked() ? QDateToInt(typedDateOf(xCheckindate)) : 0,
            statusCriterion(lbStatus),
            lockedCriterion(lbLocked)};
}

void SearchPanel::searchClear()
{
    m_result->close();
    xKeyword->clear();
    // The id is what is searched by and the text what is shown, so both are reset together, here
    // and for the folder.
    xClassID = 0;
    xClassName->clear();
    xDocName->clear();
    xFolder_ID = 0;
    xFolderName->clear();
    // Hiding the box would not be enough: sharedCriteria reads its editors whether they are
    // visible or not.
    clearClassControls(ScrollBox1);
    ScrollBox1->hide();
    m_count->clear();
    xDocName->setFocus();
}

// Choosing the same class again also rebuilds its editors, so values typed into them are lost.
void SearchPanel::setClass(int classId, const QString &className)
{
    xClassID = classId;
    xClassName->setText(className);
    showClassCriteriaEditors(this, ScrollBox1, classId, m_emptyClassEditors);
}

void SearchPanel::setFolder(int folderId, const QString &caption)
{
    xFolder_ID = folderId;
    xFolderName->setText(caption);
}
