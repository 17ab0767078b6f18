// The user guide's first hour (docs/user/en.md and ar.md), in the client built as the program
// builds it against the real server program on a new archive, in English and in Arabic. The
// clerk's rights and screens, and the commands he finds greyed, are read from the guide's own
// steps (section 12) and found in the editors and windows by their captions, so a guide that
// names too little leaves the clerk stuck and one that names a screen he must not have fails;
// the two guides must name the same. The administrator makes a department, a group ("Add
// Main"), the clerk, a folder ticked for him and a workflow in Main Setup, closed by its Exit;
// the clerk logs in by Switch user, meets only what he was given, adds a document, checks it
// out and in, puts it into the workflow from its properties, assigns it to himself, changes its
// state, finds it under "Assigned to me", reads and prints its history, makes three treatments
// (Codes 1 to 3), prints the label and the history of the last, searches the treatments and
// logs out. With no scanner chosen on the computer, the clerk's "Scanning a document" opens the
// scanning window straight away (SANE's test scanner), where his choice of scanner is kept.
// Every step goes through the screens' own menus, buttons and dialogs.
#include "admin/accountparts.h"
#include "admin/deptree.h"
#include "admin/groupdetails.h"
#include "admin/groupsec.h"
#include "admin/userdetails.h"
#include "archive/docadd.h"
#include "archive/docadminform.h"
#include "archive/doccopy.h"
#include "archive/dochistory.h"
#include "archive/docproperties.h"
#include "archive/folderedit.h"
#include "archive/pickers.h"
#include "client/userselect.h"
#include "clientprogramsession.h"
#include "treatmentadd.h"
#include "core/currency.h"
#include "core/errors.h"
#include "core/inifile.h"
#include "core/registries.h"
#include "data/dataset.h"
#include "imaging/scanform.h"
#include "reports/reportpreview.h"
#include "treatments/assignmentlistedit.h"
#include "treatments/docbarcodeprint.h"
#include "treatments/treatmentbrowser.h"
#include "treatments/treatmentedit.h"
#include "treatments/treatmenthistory.h"
#include "treatments/treatmentsearch.h"
#include "ui/dbaware/tx11dbcontrols.h"
#include "ui/dbaware/tx11dbtreeview.h"
#include "ui/tx11buttons.h"
#include "ui/lookupcombo.h"
#include "ui/tx11choice.h"
#include "workflow/docassignuseredit.h"
#include "workflow/mainsetup.h"
#include "workflow/statechangeedit.h"
#include "workflow/useridlist.h"
#include "workflow/workflowedit.h"

#include <QAction>
#include <QCheckBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTextDocumentFragment>

namespace {

const QString kPassword = QStringLiteral("Clerk-Pw1");
// Screens a clerk must never hold, whatever the guide says: the administration's.
const QStringList kAdministration = {QStringLiteral("Group_Sec"), QStringLiteral("User_Details"), QStringLiteral("Group_Details"),
                                     QStringLiteral("User_Log"), QStringLiteral("Dep_Tree"), QStringLiteral("Emp_List"),
                                     QStringLiteral("Setup_Options")};

// Section 12 of the guide ("The first hour, in order") in one language: its numbered steps,
// their wrapped lines joined.
class GuideHour
{
public:
    explicit GuideHour(const QString &lang)
    {
        QFile f(QStringLiteral(TARVANE_SOURCE_DIR "/docs/user/%1.md").arg(lang));
        if (!f.open(QIODevice::ReadOnly))
            return;
        bool inSection = false;
        int step = 0;
        static const QRegularExpression numbered(QStringLiteral("^(\\d+)\\.\\s+(.*)$"));
        for (const QString &line : QString::fromUtf8(f.readAll()).split(u'\n')) {
            if (line.startsWith(QLatin1String("## "))) {
                inSection = line.startsWith(QLatin1String("## 12."));
                continue;
            }
            if (!inSection)
                continue;
            if (const auto m = numbered.match(line); m.hasMatch()) {
                step = m.captured(1).toInt();
                m_steps[step] = m.captured(2);
            } else if (step > 0 && line.startsWith(u' ')) {
                m_steps[step] += u' ' + line.trimmed();
            } else {
                step = 0;
            }
        }
    }

    // Step n, its blanks simplified; empty when the guide has no such step.
    QString step(int n) const { return m_steps.value(n).simplified(); }

    // The phrases in *italics*: the names of rights and screens.
    static QStringList italics(const QString &text)
    {
        static const QRegularExpression re(QStringLiteral("(?<!\\*)\\*(?!\\*)([^*]+)\\*(?!\\*)"));
        QStringList out;
        for (auto it = re.globalMatch(text); it.hasNext();)
            out << it.next().captured(1).simplified();
        return out;
    }

    // The text cut at its **bold** phrases (the commands and buttons): each bold phrase with
    // the text that follows it up to the next one.
    static QList<QPair<QString, QString>> byBold(const QString &text)
    {
        static const QRegularExpression re(QStringLiteral("\\*\\*([^*]+)\\*\\*"));
        QList<QRegularExpressionMatch> bold;
        for (auto it = re.globalMatch(text); it.hasNext();)
            bold << it.next();
        QList<QPair<QString, QString>> out;
        for (int i = 0; i < bold.size(); ++i) {
            const qsizetype end = i + 1 < bold.size() ? bold[i + 1].capturedStart() : text.size();
            out.append({bold[i].captured(1).simplified(), text.mid(bold[i].capturedEnd(), end - bold[i].capturedEnd())});
        }
        return out;
    }

private:
    QMap<int, QString> m_steps;
};

// The shape of one language's guide: its headings and section 12's structure (headings,
// numbered steps, code blocks, pictures), each line with whether it lies inside a right-to-left
// block (<div dir="rtl">), which the Arabic guide needs for every part of it.
struct GuideShape
{
    QStringList headings, hour;
    QStringList outsideRtl, insideRtl; // the headings and hour items by where they lie

    explicit GuideShape(const QString &lang)
    {
        QFile f(QStringLiteral(TARVANE_SOURCE_DIR "/docs/user/%1.md").arg(lang));
        if (!f.open(QIODevice::ReadOnly))
            return;
        static const QRegularExpression heading(QStringLiteral("^(#+)\\s+(\\d+\\.)?")), step(QStringLiteral("^(\\d+)\\.\\s")),
            picture(QStringLiteral("^!\\[[^\\]]*\\]\\(img/(.*)-(en|ar)\\.png\\)"));
        int rtl = 0; // open right-to-left blocks
        bool inHour = false, inCode = false;
        for (const QString &raw : QString::fromUtf8(f.readAll()).split(u'\n')) {
            const QString line = raw.trimmed();
            if (line.startsWith(QLatin1String("<div")) && line.contains(QLatin1String("dir=\"rtl\"")))
                ++rtl;
            else if (line.startsWith(QLatin1String("</div>")) && rtl > 0)
                --rtl;
            QString item;
            const auto title = heading.match(raw), numbered = step.match(raw), image = picture.match(line);
            if (title.hasMatch() && !inCode) {
                item = QStringLiteral("h%1 %2").arg(title.captured(1).size()).arg(title.captured(2));
                if (title.captured(1).size() == 2)
                    inHour = raw.startsWith(QLatin1String("## 12."));
                headings << item;
            } else if (raw.startsWith(QLatin1String("```"))) {
                inCode = !inCode;
                item = QStringLiteral("code");
            } else if (numbered.hasMatch() && !inCode) {
                item = QStringLiteral("step ") + numbered.captured(1);
            } else if (image.hasMatch()) {
                item = QStringLiteral("picture ") + image.captured(1);
            }
            if (item.isEmpty())
                continue;
            if (inHour)
                hour << item;
            if (inHour || item.startsWith(u'h'))
                (rtl > 0 ? insideRtl : outsideRtl) << item;
        }
    }
};

// What each language's guide named, resolved in the program: compared once both rows ran.
QMap<QString, QMap<QString, QStringList>> g_named;

QVariant lookup(const QString &table, const QString &field, const QString &where)
{
    return DLookup_S(table, field, where);
}

// Stops the row at the first failed step (the helpers report with QVERIFY).
#define STEP(call)                                                                                                     \
    do {                                                                                                               \
        call;                                                                                                          \
        if (QTest::currentTestFailed())                                                                                \
            return;                                                                                                    \
    } while (false)

} // namespace

class TestFirstHour : public QObject
{
    Q_OBJECT
public:
    explicit TestFirstHour(ServerHarness::Engine engine) : m_engine(engine) {}

private:
    ServerHarness::Engine m_engine;
    std::unique_ptr<ClientProgramSession> m_session;
    QTemporaryDir m_work;
    QString m_tag;          // "en" or "ar": the row's names
    int m_dept = 0, m_group = 0, m_clerk = 0, m_folder = 0, m_flow = 0, m_doc = 0;
    QString m_clerkName, m_docFile;
    // Dialogs answered by kind; others are cancelled.
    QList<std::function<bool(QDialog *)>> m_answers;

    ClientProgramSession &s() { return *m_session; }
    TClientMainForm *main() { return s().mainWindow(); }
    QStringList &shown() { return s().script.messages; }
    QString shownText() { return shown().join(u'|'); }

    template<class T>
    T *window()
    {
        for (QMdiSubWindow *sub : s().mdi()->subWindowList())
            if (auto *w = qobject_cast<T *>(ClientProgramSession::screenOf(sub)))
                return w;
        return nullptr;
    }

    // As a person would: the window has finished loading before the next click.
    static void settle()
    {
        QCoreApplication::processEvents();
        QTRY_VERIFY_WITH_TIMEOUT(!DM->Conn->busy() && DM->Conn->pendingLaterCalls() == 0, scaledMs(20000));
        QCoreApplication::processEvents();
    }

    void command(const QString &name)
    {
        QAction *a = main()->findChild<QAction *>(name);
        QVERIFY2(a, qPrintable(name));
        a->trigger();
        QCoreApplication::processEvents();
    }

    // The next dialog of type T gets f (once).
    template<class T>
    void answer(std::function<void(T *)> f)
    {
        m_answers << [f](QDialog *d) {
            auto *t = qobject_cast<T *>(d);
            if (!t)
                return false;
            f(t);
            return true;
        };
    }

    void onDialog(QDialog *d)
    {
        for (int i = 0; i < m_answers.size(); ++i) {
            const auto f = m_answers.at(i);
            if (f(d)) {
                m_answers.removeAt(i);
                return;
            }
        }
        d->reject();
    }

    // Qt's own file dialog (not a dialog of the program's hook): the next one takes path.
    void chooseFileLater(const QString &path)
    {
        auto *timer = new QTimer(this);
        timer->setInterval(50);
        connect(timer, &QTimer::timeout, this, [timer, path] {
            auto *fd = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!fd)
                return;
            // Typed into the name box, then Enter.
            if (auto *name = fd->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))) {
                name->setText(path);
                QTest::keyClick(name, Qt::Key_Return);
            }
            timer->stop();
            timer->deleteLater();
        });
        timer->start();
    }

    static void pickUser(TSelectUser *p, int id)
    {
        settle();
        if (p->Tree->SelectItem(id))
            p->btnOk->click();
        else
            p->reject();
    }

    // Ticks in a rights box the rights the guide names by the box's own captions: "Kind: Right",
    // or rights that follow the kinds they are for ("Documents", "Treatments", "Add", ...).
    // Each right ticked is added to ticked as kind and box; names the box does not offer are
    // returned.
    static QStringList tickNamedRights(TWorkRightsBox *box, const QStringList &names, QStringList &ticked)
    {
        auto *grid = qobject_cast<QGridLayout *>(box->layout());
        QStringList kinds;
        for (int k = 0; k < 3; ++k) {
            QLayoutItem *item = grid ? grid->itemAtPosition(0, k) : nullptr;
            auto *title = item ? qobject_cast<QLabel *>(item->widget()) : nullptr;
            kinds << (title ? QTextDocumentFragment::fromHtml(title->text()).toPlainText().simplified() : QString());
        }
        const auto boxOf = [box](int kind, const QString &right) -> QCheckBox * {
            for (int bit = 1; bit <= 128; bit <<= 1)
                if (QCheckBox *c = box->box(kind, bit); c && c->text().simplified() == right)
                    return c;
            return nullptr;
        };
        QStringList unknown;
        QList<int> forKinds;
        bool afterKind = false;
        for (const QString &name : names) {
            if (const int kind = int(kinds.indexOf(name)); kind >= 0) {
                if (!afterKind)
                    forKinds.clear();
                forKinds << kind;
                afterKind = true;
                continue;
            }
            afterKind = false;
            QList<QPair<int, QString>> rights;
            const QString kindName = name.section(u':', 0, 0).trimmed();
            if (name.contains(u':') && kinds.contains(kindName))
                rights.append({int(kinds.indexOf(kindName)), name.section(u':', 1).trimmed()});
            else
                for (int k : std::as_const(forKinds))
                    rights.append({k, name});
            if (rights.isEmpty())
                unknown << name;
            for (const auto &[kind, right] : std::as_const(rights)) {
                QCheckBox *c = boxOf(kind, right);
                if (!c) {
                    unknown << name;
                    continue;
                }
                if (!c->isChecked())
                    c->click();
                ticked << c->objectName();
            }
        }
        return unknown;
    }

    // Ticks in the user editor's screen list the operations (its column captions) on the
    // screens (its row captions) the guide names; the keys of the screens are added to keys,
    // the names it does not list returned.
    static QStringList tickNamedScreens(TUserDetails *u, const QStringList &operations, const QStringList &screens,
                                        QStringList &keys)
    {
        QStringList unknown;
        QList<int> columns;
        for (const QString &op : operations)
            for (int c = 1; c < u->ScreenGrid->columnCount(); ++c)
                if (u->ScreenGrid->horizontalHeaderItem(c)->text().simplified() == op)
                    columns << c;
        if (columns.size() != operations.size())
            unknown << operations;
        for (int c : std::as_const(columns))
            keys << QStringLiteral("column %1").arg(c);
        for (const QString &screen : screens) {
            int row = -1;
            for (int r = 0; r < u->ScreenGrid->rowCount() && row < 0; ++r)
                if (u->ScreenGrid->item(r, 0)->text().simplified() == screen)
                    row = r;
            if (row < 0) {
                unknown << screen;
                continue;
            }
            for (int c : std::as_const(columns))
                u->ScreenGrid->item(row, c)->setCheckState(Qt::Checked);
            keys << u->ScreenGrid->item(row, 0)->data(Qt::UserRole).toString();
        }
        return unknown;
    }

    // The enabled state of the commands whose caption is name (without its "&" marks) among the
    // actions of w; empty when w has none of that caption.
    static QList<bool> commandsNamed(QWidget *w, const QString &name)
    {
        QList<bool> enabled;
        for (QAction *a : w->findChildren<QAction *>())
            if (QString(a->text()).remove(u'&').simplified() == name)
                enabled << a->isEnabled();
        return enabled;
    }

    // Keeps what this language's guide named, and compares it with the other's once both ran.
    void compareWithOtherGuide(const QString &what, QStringList named)
    {
        named.sort();
        g_named[what][m_tag] = named;
        const QString other = m_tag == QLatin1String("en") ? QStringLiteral("ar") : QStringLiteral("en");
        if (g_named[what].contains(other) && g_named[what][other] != named)
            m_faults << QStringLiteral("the guides name different %1: en %2, ar %3")
                            .arg(what, g_named[what].value(QStringLiteral("en")).join(u','),
                                 g_named[what].value(QStringLiteral("ar")).join(u','));
    }

    QString fileIn(const QString &name, const QByteArray &content)
    {
        QFile f(m_work.filePath(name));
        if (!f.open(QIODevice::WriteOnly))
            return QString();
        f.write(content);
        return f.fileName();
    }

    // The text of a prepared report's pages, once it is finished.
    static QString reportText(TReportPreview *p)
    {
        auto r = p->report();
        r->waitFinished();
        QString all;
        for (int i = 0; i < r->pageCount(); ++i)
            for (const auto &t : r->page(i)->texts)
                all += t.text + u'\n';
        return all;
    }

    TReportPreview *newestPreview(const QSet<TReportPreview *> &before)
    {
        for (TReportPreview *p : main()->findChildren<TReportPreview *>())
            if (!before.contains(p))
                return p;
        return nullptr;
    }

    // ------------------------------------------------------------ the administrator's steps

    // Settings › Departments › Main: a new top-level department, named in both languages.
    void addDepartment()
    {
        command(QStringLiteral("miDepartments"));
        auto *w = window<TDepTree>();
        QVERIFY2(w, qPrintable(shownText()));
        w->btnMain->click();
        w->DB->fieldByName(u"Name_a")->setValue(QStringLiteral("المبيعات ") + m_tag);
        w->DB->fieldByName(u"Name_e")->setValue(QStringLiteral("Sales ") + m_tag);
        w->btnSave->click();
        QVERIFY2(shown().isEmpty(), qPrintable(shownText()));
        m_dept = lookup(QStringLiteral("department"), QStringLiteral("Dept_id"), QStringLiteral("Name_e='Sales %1'").arg(m_tag)).toInt();
        QVERIFY(m_dept > 0);
        w->btnClose->click();
        settle();
    }

    // Settings › Security › Add Main: a top-level group with the rights the guide's step 3
    // names; then Add user on it, with the operations and screens it names.
    void addGroupAndClerk()
    {
        const QString step = GuideHour(m_tag).step(3);
        const auto pieces = GuideHour::byBold(step);
        QVERIFY2(pieces.size() > 3, qPrintable(QStringLiteral("the guide's step 3: ") + step));
        // The group's rights follow its first command; the screens follow the screen list's
        // operations (its column captions), which are the bold phrases before them.
        const QStringList rights = GuideHour::italics(pieces.first().second);

        command(QStringLiteral("miSecurity"));
        auto *w = window<TGroupsUsersSec>();
        QVERIFY2(w, qPrintable(shownText()));
        const QString group = QStringLiteral("Clerks ") + m_tag;
        QStringList unknown, ticked;
        answer<TGroupDetails>([&](TGroupDetails *g) {
            g->DB->fieldByName(u"User_name")->setValue(group);
            unknown = tickNamedRights(g->WorkRights, rights, ticked);
            g->btnOk->click();
        });
        w->btnAddMain->click();
        QVERIFY2(unknown.isEmpty(), qPrintable(QStringLiteral("rights the group editor does not offer: ") + unknown.join(u'|')));
        QVERIFY2(!ticked.isEmpty(), qPrintable(QStringLiteral("the guide's step 3 names no rights: ") + step));
        QVERIFY2(shown().isEmpty(), qPrintable(shownText()));
        m_group = lookup(QStringLiteral("secUsers"), QStringLiteral("User_id"), QStringLiteral("User_name='%1'").arg(group)).toInt();
        QVERIFY(m_group > 0);
        QCOMPARE(lookup(QStringLiteral("secUsers"), QStringLiteral("Parent_id"), QStringLiteral("User_id=%1").arg(m_group)).toInt(), 0);
        compareWithOtherGuide(QStringLiteral("rights"), ticked);

        m_clerkName = QStringLiteral("clerk-") + m_tag;
        QStringList operations, screens, keys;
        answer<TUserDetails>([&](TUserDetails *u) {
            u->DB->fieldByName(u"User_name")->setValue(m_clerkName);
            u->edtPass->setText(kPassword);
            u->edtConfirm->setText(kPassword);
            QStringList columns;
            for (int c = 1; c < u->ScreenGrid->columnCount(); ++c)
                columns << u->ScreenGrid->horizontalHeaderItem(c)->text().simplified();
            for (const auto &[bold, after] : pieces)
                if (columns.contains(bold)) {
                    operations << bold;
                    screens = GuideHour::italics(after);
                }
            unknown = tickNamedScreens(u, operations, screens, keys);
            u->btnOk->click();
        });
        QVERIFY(w->Tree->SelectItem(m_group));
        w->miAddUser->trigger();
        QCoreApplication::processEvents();
        QVERIFY2(!operations.isEmpty() && !screens.isEmpty(),
                 qPrintable(QStringLiteral("the guide's step 3 ticks no screens: ") + step));
        QVERIFY2(unknown.isEmpty(), qPrintable(QStringLiteral("screens the user editor does not list: ") + unknown.join(u'|')));
        // "Saved" and nothing else.
        QVERIFY2(shown().size() <= 1, qPrintable(shownText()));
        shown().clear();
        m_clerk = lookup(QStringLiteral("secUsers"), QStringLiteral("User_id"), QStringLiteral("User_name='%1'").arg(m_clerkName)).toInt();
        QVERIFY(m_clerk > 0);
        QCOMPARE(lookup(QStringLiteral("secUsers"), QStringLiteral("Parent_id"), QStringLiteral("User_id=%1").arg(m_clerk)).toInt(), m_group);
        compareWithOtherGuide(QStringLiteral("screens"), keys);
        w->btnClose->click();
        settle();
    }

    // Go to › Main, Add new folder on the root with the clerk added to its users.
    void addClerksFolder()
    {
        main()->btnMain->click();
        QCoreApplication::processEvents();
        auto *archive = window<TDocAdminForm>();
        QVERIFY2(archive, qPrintable(shownText()));
        archive->selectFolder(1);
        settle();
        const QString name = QStringLiteral("Incoming ") + m_tag;
        answer<TFolderEdit>([&](TFolderEdit *e) {
            QVERIFY(e->P1->isVisibleTo(e));
            settle();
            e->FolderName->setText(name);
            e->btnAdd->click(); // the user picker below
            e->btnOk->click();
        });
        answer<TSelectUser>([this](TSelectUser *p) { pickUser(p, m_clerk); });
        archive->action(QStringLiteral("btnFolderAdd"))->trigger();
        QVERIFY2(shown().isEmpty(), qPrintable(shownText()));
        m_folder = lookup(QStringLiteral("Folders"), QStringLiteral("Folder_id"), QStringLiteral("Caption='%1'").arg(name)).toInt();
        QVERIFY(m_folder > 0);
        // He works there with the rights of his page.
        for (const char *mask : {"Folder_perm", "Doc_perm"})
            QCOMPARE(lookup(QStringLiteral("SecFolderDoc"), QLatin1String(mask),
                            QStringLiteral("Folder_ID=%1 and User_id=%2 and Doc_ID=0").arg(m_folder).arg(m_clerk))
                         .toInt(),
                     lookup(QStringLiteral("secUsers"), QLatin1String(mask), QStringLiteral("User_id=%1").arg(m_clerk)).toInt());
    }

    // Settings › Main Setup › Workflow: Add, name, Save; States › Add: two states. Main Setup
    // closes by its Exit.
    void addWorkflow()
    {
        command(QStringLiteral("miMainSetup"));
        auto *setup = window<TMainSetup>();
        QVERIFY2(setup, qPrintable(shownText()));
        auto *w = setup->findChild<TWorkFlowEdit *>();
        QVERIFY(w);
        QTRY_VERIFY(w->DBFlow->active());
        w->btnAdd->click();
        m_flow = w->flowId();
        QVERIFY(m_flow > 0);
        w->DBFlow->fieldByName(u"FlowName")->setValue(QStringLiteral("Letters ") + m_tag);
        w->btnSave->click();
        QVERIFY2(shown().isEmpty(), qPrintable(shownText()));
        for (int state : {1, 2}) {
            answer<TFlowStateList>([](TFlowStateList *f) {
                f->btnAdd->click();
                f->btnState->click(); // the state picker below
                f->btnOk->click();
            });
            answer<TPickerDialog>([state](TPickerDialog *p) {
                if (p->DB->locate(p->DB->field(0)->fieldName(), state))
                    p->btnOk->click();
                else
                    p->reject();
            });
            w->btnStateAdd->click();
            QVERIFY2(shown().isEmpty(), qPrintable(shownText()));
        }
        QCOMPARE(DCount_S(QStringLiteral("workflowStates"), QStringLiteral("flow_ID=%1").arg(m_flow)), 2);
        closeMainSetupByExit();
    }

    void closeMainSetupByExit()
    {
        QPointer<QMdiSubWindow> sub;
        for (QMdiSubWindow *w : s().mdi()->subWindowList())
            if (qobject_cast<TMainSetup *>(ClientProgramSession::screenOf(w)))
                sub = w;
        QVERIFY(sub);
        qobject_cast<TMainSetup *>(ClientProgramSession::screenOf(sub))->btnExit->click();
        QTRY_VERIFY(sub.isNull());
        QVERIFY2(shown().isEmpty(), qPrintable(shownText()));
        QVERIFY(!docAdmin->GetVersion().isEmpty());
    }

    // Settings › Switch user: the open windows close and the login dialog asks again.
    void switchUserTo(const QString &user, const QString &password)
    {
        s().loginAs(user, password);
        command(QStringLiteral("miSwitchUser"));
        QTRY_VERIFY_WITH_TIMEOUT(secUser.User_name == user && window<TDocTreatmentAdmin>(), scaledMs(30000));
        QVERIFY2(shown().isEmpty(), qPrintable(shownText()));
    }

    // ------------------------------------------------------------ the clerk's steps

    // Go to › Main, his folder, Add new document: the file, Ok; the properties open.
    void clerkAddsDocument()
    {
        main()->btnMain->click();
        QCoreApplication::processEvents();
        auto *archive = window<TDocAdminForm>();
        QVERIFY2(archive, qPrintable(shownText()));
        checkGreyed(archive);
        checkGreyed(nullptr);
        QVERIFY(archive->selectFolder(m_folder));
        m_docFile = fileIn(QStringLiteral("order-%1.txt").arg(m_tag), "order of " + m_tag.toUtf8());
        chooseFileLater(m_docFile);
        answer<TDocAddOne>([](TDocAddOne *d) { d->btnOk->click(); });
        archive->action(QStringLiteral("btnDocAdd"))->trigger();
        QCoreApplication::processEvents();
        QVERIFY2(shown().isEmpty(), qPrintable(shownText()));
        m_doc = lookup(QStringLiteral("Doc_Store"), QStringLiteral("Doc_id"),
                       QStringLiteral("Folder_id=%1 and Doc_name='order-%2.txt'").arg(m_folder).arg(m_tag)).toInt();
        QVERIFY(m_doc > 0);
        // Its properties follow (the class is chosen there).
        auto *props = window<TDocProp>();
        QVERIFY(props);
        QCOMPARE(props->Doc_ID, m_doc);
        props->btnCancel->click();
        QCoreApplication::processEvents();
    }

    // "Scanning a document" before anyone chose this computer's scanner: the clerk may not open
    // the options, so he is neither sent there nor refused; he picks the second scanner in the
    // scanning window, and the next scan opens on it.
    void clerkScansWithoutTheOptions()
    {
        auto *archive = window<TDocAdminForm>();
        QVERIFY(archive);
        IniFile ini(ConfigFile());
        ini.deleteKey(QStringLiteral("GenSetting"), QStringLiteral("ScannerIndex"));
        ini.deleteKey(QStringLiteral("GenSetting"), QStringLiteral("Scanner"));
        QStringList opened;
        // The scanning window runs its own loop: act in it once it shows.
        const auto scan = [&](const std::function<void(TScanForm *)> &act) {
            QTimer driver;
            connect(&driver, &QTimer::timeout, this, [&] {
                if (auto *f = qobject_cast<TScanForm *>(QApplication::activeModalWidget())) {
                    driver.stop();
                    opened << f->deviceName();
                    act(f);
                    if (f->isVisible())
                        f->reject();
                }
            });
            driver.start(20);
            archive->action(QStringLiteral("btnScanDoc"))->trigger();
            QCoreApplication::processEvents();
        };
        s().dialogs.clear();
        scan([](TScanForm *f) {
            auto *devices = f->findChild<QComboBox *>(QStringLiteral("cbDevice"));
            QVERIFY(devices && devices->count() > 1);
            QTest::keyClick(devices, Qt::Key_Down);
            QCOMPARE(f->deviceName(), QStringLiteral("test:1"));
            f->findChild<QPushButton *>(QStringLiteral("btnCancel"))->click();
        });
        scan([](TScanForm *) {});
        QVERIFY2(shown().isEmpty(), qPrintable(shownText()));
        QVERIFY2(s().dialogs.isEmpty(), qPrintable(s().dialogs.join(u',')));
        QCOMPARE(opened, (QStringList{QStringLiteral("test:0"), QStringLiteral("test:1")}));
        QCOMPARE(ini.readString(QStringLiteral("GenSetting"), QStringLiteral("Scanner")), QStringLiteral("test:1"));
        QCOMPARE(ini.readInteger(QStringLiteral("GenSetting"), QStringLiteral("ScannerIndex"), -1), 1);
    }

    void clerkChecksOutAndIn()
    {
        auto *archive = window<TDocAdminForm>();
        QVERIFY(archive);
        archive->ScanDocs();
        archive->selectDocs({m_doc});
        const int version = lookup(QStringLiteral("Doc_Store"), QStringLiteral("Doc_ver"), QStringLiteral("Doc_id=%1").arg(m_doc)).toInt();
        const QString out = m_work.filePath(QStringLiteral("out-") + m_tag);
        QDir().mkpath(out);
        answer<TDocCopy>([&out](TDocCopy *c) {
            c->xCheckPath->setText(out);
            c->btnOk->click();
        });
        archive->action(QStringLiteral("btnCheckOut"))->trigger();
        QVERIFY2(shown().isEmpty(), qPrintable(shownText()));
        QFile got(out + QStringLiteral("/order-%1.txt").arg(m_tag));
        QVERIFY(got.exists());
        QCOMPARE(lookup(QStringLiteral("Doc_Store"), QStringLiteral("Status_id"), QStringLiteral("Doc_id=%1").arg(m_doc)).toInt(), 1);
        QVERIFY(got.open(QIODevice::Append));
        got.write("\nanswered");
        got.close();
        archive->selectDocs({m_doc});
        answer<TDocumentCheckIn>([](TDocumentCheckIn *c) {
            c->xRemarks->setPlainText(QStringLiteral("answered"));
            c->btnOk->click();
        });
        archive->action(QStringLiteral("btnCheckIn"))->trigger();
        QVERIFY2(shown().isEmpty(), qPrintable(shownText()));
        QCOMPARE(lookup(QStringLiteral("Doc_Store"), QStringLiteral("Status_id"), QStringLiteral("Doc_id=%1").arg(m_doc)).toInt(), 0);
        QCOMPARE(lookup(QStringLiteral("Doc_Store"), QStringLiteral("Doc_ver"), QStringLiteral("Doc_id=%1").arg(m_doc)).toInt(), version + 1);
    }

    // Document properties: Workflow, "…" beside State, Change State › Ok; User Assignment.
    void clerkPutsIntoWorkflow()
    {
        auto *archive = window<TDocAdminForm>();
        QVERIFY(archive);
        archive->selectDocs({m_doc});
        archive->action(QStringLiteral("btndocProperity"))->trigger();
        QCoreApplication::processEvents();
        auto *props = window<TDocProp>();
        QVERIFY2(props, qPrintable(shownText()));
        props->xFlowwork->SetData(QString::number(m_flow));
        answer<TStateChangeEdit>([](TStateChangeEdit *f) {
            f->cbState->SetData(QStringLiteral("1"));
            f->btnOk->click();
        });
        props->btnChangeState->click();
        QVERIFY2(shown().isEmpty(), qPrintable(shownText()));
        QCOMPARE(lookup(QStringLiteral("Doc_Store"), QStringLiteral("Flow_ID"), QStringLiteral("Doc_id=%1").arg(m_doc)).toInt(), m_flow);
        QCOMPARE(lookup(QStringLiteral("Doc_Store"), QStringLiteral("State_ID"), QStringLiteral("Doc_id=%1").arg(m_doc)).toInt(), 1);

        // A name, Add himself (the user picker), Ok.
        answer<TDocAssignUserEdit>([](TDocAssignUserEdit *f) {
            f->xName->setText(QStringLiteral("Reply to the order"));
            f->btnAdd->click();
            f->btnOk->click();
        });
        answer<TSelectUser>([this](TSelectUser *p) { pickUser(p, m_clerk); });
        props->btnUserAssign->click();
        QVERIFY2(shown().isEmpty(), qPrintable(shownText()));
        const int assignment =
            lookup(QStringLiteral("Doc_Store"), QStringLiteral("Current_Assignment_Id"), QStringLiteral("Doc_id=%1").arg(m_doc)).toInt();
        QVERIFY(assignment > 0);
        QCOMPARE(lookup(QStringLiteral("Doc_Assignent"), QStringLiteral("Assigned_to_IDS"), QStringLiteral("Assignment_Id=%1").arg(assignment)).toString(),
                 QString::number(m_clerk));
        props->btnOk->click();
        QCoreApplication::processEvents();
    }

    // The archive's Document change state: the next state.
    void clerkChangesState()
    {
        auto *archive = window<TDocAdminForm>();
        QVERIFY(archive);
        archive->selectDocs({m_doc});
        answer<TStateChangeEdit>([](TStateChangeEdit *f) {
            f->cbState->SetData(QStringLiteral("2"));
            f->btnOk->click();
        });
        archive->action(QStringLiteral("miChangeState"))->trigger();
        QVERIFY2(shown().isEmpty(), qPrintable(shownText()));
        QCOMPARE(lookup(QStringLiteral("Doc_Store"), QStringLiteral("State_ID"), QStringLiteral("Doc_id=%1").arg(m_doc)).toInt(), 2);
    }

    // Go to › Assigned to me lists the document.
    void clerkSeesItAssigned()
    {
        main()->btnAssignedtoMe->click();
        QCoreApplication::processEvents();
        auto *list = window<TAssignmentListEdit>();
        QVERIFY2(list, qPrintable(shownText()));
        QTRY_VERIFY(list->model->rowOfDoc(m_doc) >= 0);
    }

    // The archive's Document history: both versions and both state changes on the screen;
    // Print previews the versions.
    void clerkPrintsDocumentHistory()
    {
        main()->btnMain->click();
        QCoreApplication::processEvents();
        auto *archive = window<TDocAdminForm>();
        QVERIFY(archive);
        archive->selectDocs({m_doc});
        archive->action(QStringLiteral("btnHistory"))->trigger();
        QCoreApplication::processEvents();
        auto *h = window<TDocHistory>();
        QVERIFY2(h, qPrintable(shownText()));
        QTRY_VERIFY(h->DB1->active());
        QCOMPARE(h->DB->recordCount(), 2); // the two versions
        QVERIFY(h->DB1->recordCount() >= 2);
        const auto open = main()->findChildren<TReportPreview *>();
        const QSet<TReportPreview *> before(open.begin(), open.end());
        h->btnPrint->click();
        QCoreApplication::processEvents();
        QVERIFY2(shown().isEmpty(), qPrintable(shownText()));
        TReportPreview *p = newestPreview(before);
        QVERIFY(p);
        // The print lists the versions: the document and the check-in's remark.
        const QString text = reportText(p);
        QVERIFY2(text.contains(QStringLiteral("order-") + m_tag) && text.contains(QStringLiteral("answered")), qPrintable(text));
        h->btnOk->click();
    }

    // Go to › Treatments, Add: subject, department, workflow; Save, three times: Codes 1, 2, 3.
    void clerkMakesTreatments()
    {
        main()->btnTreatement->click();
        QCoreApplication::processEvents();
        auto *browser = window<TDocTreatmentAdmin>();
        QVERIFY(browser);
        for (int code = 1; code <= 3; ++code) {
            TTreatmentEdit *e = addTreatment(*browser, *main());
            QVERIFY2(e, qPrintable(shownText()));
            e->edName->setText(QStringLiteral("Letter %1 %2").arg(code).arg(m_tag));
            if (code == 1) {
                // Saved first without its department: refused, and the Code is not used up.
                e->btnSave->click();
                QCOMPARE(shown().size(), 1);
                shown().clear();
                QCOMPARE(e->state(), TTreatmentEdit::EditState::Insert);
            }
            e->cbDept->setCurrentIndex(e->cbDept->values().indexOf(QString::number(m_dept)));
            e->cbFlow->setCurrentIndex(e->cbFlow->values().indexOf(QString::number(m_flow)));
            e->cbState->setCurrentIndex(e->cbState->values().indexOf(QStringLiteral("1")));
            e->btnSave->click();
            QVERIFY2(shown().isEmpty(), qPrintable(shownText()));
            QCOMPARE(e->state(), TTreatmentEdit::EditState::Browse);
            QCOMPARE(e->edCode->text().toDouble(), double(code));
            m_treatment = e->pTreatment_Id;
            QCOMPARE(lookup(QStringLiteral("Doc_TreatmentStore"), QStringLiteral("Treatment_id_"),
                            QStringLiteral("Treatment_id=%1").arg(m_treatment.toWhole()))
                         .toDouble(),
                     double(code));
            if (code == 3) {
                // Its Barcode prints the treatment's label.
                QVERIFY2(e->btnBarcode->isEnabled(), "the treatment editor's Barcode is greyed for the clerk");
                e->btnBarcode->click();
                QCoreApplication::processEvents();
                QVERIFY2(shown().isEmpty(), qPrintable(shownText()));
                QVERIFY(window<TDocBarcodePrint>());
            }
            e->btnExit->click();
            QCoreApplication::processEvents();
        }
    }

    Currency m_treatment;

    // The browser's Treatment history of the last: Print shows its state change and its Code.
    void clerkPrintsTreatmentHistory()
    {
        auto *browser = window<TDocTreatmentAdmin>();
        QVERIFY(browser);
        browser->ScanDocs();
        QVERIFY(browser->selectTreatment(m_treatment));
        browser->action(QStringLiteral("btnHistory"))->trigger();
        QCoreApplication::processEvents();
        auto *h = window<TTreatmentHistory>();
        QVERIFY2(h, qPrintable(shownText()));
        const auto open = main()->findChildren<TReportPreview *>();
        const QSet<TReportPreview *> before(open.begin(), open.end());
        h->btnPrint->click();
        QCoreApplication::processEvents();
        QVERIFY2(shown().isEmpty(), qPrintable(shownText()));
        TReportPreview *p = newestPreview(before);
        QVERIFY(p);
        const QString text = reportText(p);
        const QString state = lookup(QStringLiteral("States"), QStringLiteral("State_name"), QStringLiteral("state_ID=1")).toString();
        QVERIFY2(text.contains(QStringLiteral("Letter 3 ") + m_tag), qPrintable(text));
        // Its state change: the state once in the header and once among the changes, by the clerk.
        QVERIFY2(text.count(state) >= 2 && text.contains(m_clerkName), qPrintable(QStringLiteral("no state change: ") + text));
        // The Code (3) is printed, not the key (on a new archive the two agree; they part once
        // Codes are counted per department or type).
        const QString key = QString::number(m_treatment.toWhole());
        const QStringList words = text.split(QRegularExpression(QStringLiteral("\\s+")));
        QVERIFY2(words.contains(QStringLiteral("3")), qPrintable(text));
        QVERIFY2(key == QLatin1String("3") || !words.contains(key), qPrintable(QStringLiteral("the key printed: ") + text));
        h->btnClose->click();
    }

    // The browser's Search(F3), where section 7 sends him: the treatment search opens.
    void clerkSearchesTreatments()
    {
        auto *browser = window<TDocTreatmentAdmin>();
        QVERIFY(browser);
        QAction *search = browser->action(QStringLiteral("btnDocSearch"));
        QVERIFY2(search->isEnabled(), "the browser's Search(F3) is greyed for the clerk");
        search->trigger();
        QCoreApplication::processEvents();
        QVERIFY2(shown().isEmpty(), qPrintable(shownText()));
        QVERIFY(window<TTreatmentsearch>());
    }

    // Only what he was given (step 6): the commands the guide names are greyed out, in the main
    // window and, once it is open, in the archive window; and whatever the guide says, no page
    // of Main Setup and no administration screen or right is his.
    void clerkSeesOnlyHisScreens()
    {
        for (const QString &key : kAdministration + mainSetupScreens())
            if (CanUserDoOperation(key, QStringLiteral("Open")))
                m_faults << QStringLiteral("the clerk holds the screen ") + key;
        if (secUser.secUser.CanAddGroup || secUser.secUser.CanAddUser || secUser.secUser.CanEditPerm)
            m_faults << QStringLiteral("the clerk holds administration rights");
        const QString step = GuideHour(m_tag).step(6);
        const auto pieces = GuideHour::byBold(step);
        QVERIFY2(pieces.size() > 1, qPrintable(QStringLiteral("the guide's step 6 names no greyed command: ") + step));
        m_greyed.clear();
        for (int i = 1; i < pieces.size(); ++i)
            m_greyed << pieces[i].first.section(QStringLiteral("›"), -1).simplified();
        checkGreyed(main());
    }

    // The greyed commands of step 6 that w shows are disabled; those it does not show wait
    // for the next window (an empty w: none may be left).
    void checkGreyed(QWidget *w)
    {
        QStringList left;
        for (const QString &name : std::as_const(m_greyed)) {
            const QList<bool> enabled = w ? commandsNamed(w, name) : QList<bool>();
            if (enabled.isEmpty())
                left << name;
            else if (enabled.contains(true))
                m_faults << QStringLiteral("\"%1\" is not greyed for the clerk").arg(name);
        }
        m_greyed = left;
        if (!w && !left.isEmpty())
            m_faults << QStringLiteral("the guide's greyed commands are nowhere: ") + left.join(u'|');
    }

    QStringList m_greyed;

    // Faults met on the way that do not stop the hour; the row fails with them at its end.
    QStringList m_faults;

private slots:
    void initTestCase()
    {
        QVERIFY(m_work.isValid());
        // Scanning finds SANE's test scanner only (two devices), through a configuration of ours.
        QVERIFY(QDir().mkpath(m_work.filePath(QStringLiteral("sane"))));
        QFile conf(m_work.filePath(QStringLiteral("sane/dll.conf")));
        QVERIFY(conf.open(QIODevice::WriteOnly) && conf.write("test\n") == 5);
        conf.close();
        qputenv("SANE_CONFIG_DIR", m_work.filePath(QStringLiteral("sane")).toUtf8());
    }

    // The two guides' first hour has one structure (headings, numbered steps, code, pictures),
    // so a step added or moved in one language is in the other too; every heading of the Arabic
    // guide, and all of its first hour, reads right to left inside its direction block, and
    // nothing of the English one does.
    void guidesShareTheirStructure()
    {
        const GuideShape en(QStringLiteral("en")), ar(QStringLiteral("ar"));
        QVERIFY(en.hour.size() > 10);
        QCOMPARE(ar.hour, en.hour);
        QCOMPARE(ar.headings, en.headings);
        QVERIFY2(ar.outsideRtl.isEmpty(), qPrintable(QStringLiteral("outside the Arabic guide's rtl block: ") + ar.outsideRtl.join(u',')));
        QVERIFY2(en.insideRtl.isEmpty(), qPrintable(en.insideRtl.join(u',')));
    }

    void firstHour_data()
    {
        QTest::addColumn<bool>("arabic");
        QTest::newRow("en") << false;
        QTest::newRow("ar") << true;
    }

    void firstHour()
    {
        QFETCH(bool, arabic);
        m_faults.clear();
        m_tag = arabic ? QStringLiteral("ar") : QStringLiteral("en");
        // A new archive for each row: the Codes start at 1.
        m_session = std::make_unique<ClientProgramSession>(m_engine);
        QVERIFY2(s().start(), qPrintable(s().errorText()));
        s().dialog = [this](QDialog *d) { onDialog(d); };
        QVERIFY2(s().showMainWindow(arabic), qPrintable(s().errorText()));
        const QString admin = s().server().adminUser(), adminPassword = s().server().adminPassword();

        STEP(addDepartment());
        STEP(addGroupAndClerk());
        STEP(addClerksFolder());
        STEP(addWorkflow());

        STEP(switchUserTo(m_clerkName, kPassword));
        STEP(clerkSeesOnlyHisScreens());
        STEP(clerkAddsDocument());
        STEP(clerkScansWithoutTheOptions());
        STEP(clerkChecksOutAndIn());
        STEP(clerkPutsIntoWorkflow());
        STEP(clerkChangesState());
        STEP(clerkSeesItAssigned());
        STEP(clerkPrintsDocumentHistory());
        STEP(clerkMakesTreatments());
        STEP(clerkPrintsTreatmentHistory());
        STEP(clerkSearchesTreatments());

        // Logging out: Switch user, the administrator again.
        STEP(switchUserTo(admin, adminPassword));
        QCOMPARE(secUser.User_id, lookup(QStringLiteral("secUsers"), QStringLiteral("User_id"), QStringLiteral("User_name='%1'").arg(admin)).toInt());
        QVERIFY2(m_faults.isEmpty(), qPrintable(m_faults.join(QStringLiteral("; "))));
    }

    void cleanup()
    {
        m_answers.clear();
        if (m_session)
            m_session->stop();
        m_session.reset();
    }
};

CLIENT_PROGRAM_TEST_MAIN(TestFirstHour)

#include "tst_firsthour.moc"
