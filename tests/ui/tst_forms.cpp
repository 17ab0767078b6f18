// The form companion, the bilingual text holders, the message dialogs, the calendar and the
// window routines.
#include "uitestutil.h"

#include "core/dates.h"
#include "core/errors.h"
#include "core/inifile.h"
#include "data/datasource.h"
#include "ui/calendar.h"
#include "ui/formroutines.h"
#include "ui/tx11buttons.h"
#include "ui/tx11choice.h"
#include "ui/tx11label.h"
#include "ui/tx11panel.h"
#include "ui/tx60controls.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QHBoxLayout>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

namespace {

// Serves one packet and counts how often the dataset asks for it.
class CountingProvider : public DataProviderClient
{
public:
    // Handed out as it stands on any fetch, so it stays empty until fillItems stores the dataset's
    // own packet here.
    QByteArray packet;
    // Compared by the MDI test to tell the one refresh of the first activation from a needless
    // later one.
    int fetches = 0;
    // The requested name is ignored: whatever provider name the dataset carries, it gets the same
    // packet and the request is counted.
    QByteArray fetchData(const QString &) override
    {
        ++fetches;
        return packet;
    }
    // Updates are dropped and a default result returned, as the tests here edit rows only to
    // cancel them again.
    ApplyResult applyUpdates(const QString &, const QByteArray &, int) override { return {}; }
};

// An open provider-bound dataset of two rows, named as a form would name it.
void fillItems(DataSet &ds, CountingProvider &provider)
{
    // The dataset is filled locally first and bound to the provider last, so that the packet
    // served later is made from these very rows. The provider is used by address and must stay
    // alive as long as the dataset may fetch.
    ds.setObjectName(QStringLiteral("qryItems"));
    ds.addFieldDef(QStringLiteral("Id"), FieldType::Integer);
    ds.addFieldDef(QStringLiteral("Name"), FieldType::String, 20);
    ds.createDataSet();
    ds.appendRecord({1, QStringLiteral("one")});
    ds.appendRecord({2, QStringLiteral("two")});
    // Folds the two appended rows into the data before the packet is taken, so they do not travel
    // as changes still waiting to be applied.
    ds.mergeChangeLog();
    provider.packet = ds.toPacket();
    ds.setRemoteServer(&provider);
    ds.setProviderName(QStringLiteral("dspItems"));
}

} // namespace

// The test functions run in the order they are declared and share the temporary home, the ini file
// and log in use, and the application language. Forms that save a placement therefore carry object
// names of their own, since the name selects the ini section; a name is reused only where a second
// form must find what the first one saved.
class TestForms : public QObject
{
    Q_OBJECT
    QTemporaryDir m_home;

private slots:
    // Runs once before the other functions. The directory is a member, so it outlives all of them.
    void initTestCase() { initUiTestEnvironment(m_home); }
    // Runs after each test function and each data row, failed ones too, so a test that switched to
    // Arabic cannot change the texts the next one expects.
    void cleanup() { SetApplicationLanguage(false); }

    void biStringsOrderAndLookup()
    {
        TxBiStrings s;
        // Added out of order on purpose: the holder sorts by ID, so 3, 1, 2 is read back with ID 1
        // at index 0 and ID 3 at index 2.
        s.Add(3, QStringLiteral("ث"), QStringLiteral("three"));
        s.Add(1, QStringLiteral("أ"), QStringLiteral("one"));
        s.Add(2, QStringLiteral("ب"), QStringLiteral("two"));
        QCOMPARE(s.GetBilingualItem(0).ID, 1);
        QCOMPARE(s.GetBilingualItem(2).ID, 3);
        // The next ID is one above the highest in use, here 3 + 1 = 4; an empty holder starts at
        // 1.
        QCOMPARE(s.GetNextID(), 4);
        QCOMPARE(TxBiStrings().GetNextID(), 1);
        // Reading replaces what Add put in, and of two items with the same ID the first wins: the
        // three old items and the second 5 are gone, which leaves a count of 1.
        s.readItems({{5, QStringLiteral("أول"), QStringLiteral("first")}, {5, QStringLiteral("ثان"), QStringLiteral("second")}});
        QCOMPARE(s.GetCount(), 1);
        QCOMPARE(s.GetItem(5), QStringLiteral("first"));
        SetApplicationLanguage(true);
        QCOMPARE(s.GetItem(5), QStringLiteral("أول"));
        SetApplicationLanguage(false);
        // Must exist before the failing lookup, because GetItem shows its message first and throws
        // EAbort afterwards.
        DialogRecorder recorder(QStringLiteral("BtnOk"));
        QVERIFY_THROWS_EXCEPTION(EAbort, s.GetItem(9));
        QCOMPARE(recorder.texts, QStringList{QStringLiteral("The item (9) does not exist.")});
    }

    void companionRefusals()
    {
        // Two refusals of the companion: on a widget that is not a window, and on a form that
        // already has one. Both show a message and then throw out of the constructor.
        QWidget form;
        QWidget child(&form);
        DialogRecorder recorder(QStringLiteral("BtnOk"));
        QVERIFY_THROWS_EXCEPTION(EAbort, { Tx11Form f(&child); });
        // Created on the heap and left to the form, so it is still there when the second companion
        // is tried. Its name defaults to Fx, which is why the first recorded message begins with
        // that word and the second with Fx2.
        new Tx11Form(&form);
        QVERIFY_THROWS_EXCEPTION(EAbort, { Tx11Form f(&form, QStringLiteral("Fx2")); });
        QCOMPARE(recorder.texts, (QStringList{QStringLiteral("Fx.Create: Only Allowed for TForm classes."),
                                              QStringLiteral("Fx2.Create: Only one TxForm class is allowed for each form.")}));
    }

    void placementWithoutIniIsCentred()
    {
        // No other test uses this object name, so the ini file holds no placement for it and the
        // form falls back to the computed position.
        QWidget form;
        form.setObjectName(QStringLiteral("PlaceForm"));
        form.resize(300, 200);
        auto *fx = new Tx11Form(&form);
        fx->SetOptions(FoSavePosition);
        // Called directly on the hidden form, so the position is checked without anything a show
        // might add.
        fx->AdjustFormPos();
        const QRect screen = form.screen()->geometry();
        // Centred across but only a third of the free height down: on a screen of 800 by 600 the
        // form lands at (800 - 300) / 2 = 250 and (600 - 200) / 3 = 133.
        QCOMPARE(form.pos(), QPoint((screen.width() - 300) / 2, (screen.height() - 200) / 3));
    }

    // With no saved placement a form keeps the size it was designed with, not its minimum.
    void designedSizeOnFirstRun()
    {
        QWidget form;
        form.setObjectName(QStringLiteral("DesignedForm"));
        // Kept well below the designed 700 by 500, so that falling back to the minimum would show
        // in the size compared after the form is shown.
        form.setMinimumSize(390, 350);
        form.resize(700, 500);
        auto *fx = new Tx11Form(&form);
        fx->SetOptions(FoSavePosition | FoSaveSize);
        form.show();
        QCOMPARE(form.size(), QSize(700, 500));
        const QRect screen = form.screen()->geometry();
        // The form may be larger than the test screen: on one 640 wide, (640 - 700) / 2 gives -30,
        // and the clamp keeps the left edge at 0.
        QCOMPARE(form.pos(), QPoint(qMax(0, (screen.width() - 700) / 2), qMax(0, (screen.height() - 500) / 3)));
    }

    // An MDI child gets the options of a window: placed in the area, refreshed on its first
    // activation, refused closing with an edited dataset, freed and its placement saved.
    void mdiChildOptions()
    {
        SetApplicationLanguage(true);
        QMdiArea area;
        area.resize(900, 640);
        area.show();
        // The guarded pointer turns null when the form is destroyed, which is how the test sees
        // that closing freed it.
        QPointer<QWidget> form = new QWidget;
        form->setObjectName(QStringLiteral("ChildForm"));
        form->resize(300, 200);
        CountingProvider provider;
        auto *ds = new DataSet(form);
        // Filling only prepares the packet and fetches nothing, so the count is still 0 when the
        // form is first activated.
        fillItems(*ds, provider);
        auto *src = new DataSource(ds, form);
        src->setObjectName(QStringLiteral("dsItems"));
        auto *fx = new Tx11Form(form);
        fx->SetOptions(FoSavePosition | FoSaveSize | FoRefreshData | FoCheckModified | FoAutoFree);
        fx->SetCapE(QStringLiteral("Items"));
        fx->SetCapA(QStringLiteral("الأصناف"));
        int activations = 0;
        fx->OnActivate = [&](QWidget *) { ++activations; };
        QMdiSubWindow *sub = area.addSubWindow(form);
        // Closing the sub-window deletes it together with the form it holds, as an accepted close
        // must leave neither behind.
        sub->setAttribute(Qt::WA_DeleteOnClose);
        form->show();
        sub->show();
        area.setActiveSubWindow(sub);
        QCOMPARE(form->layoutDirection(), Qt::RightToLeft);
        QCOMPARE(sub->windowTitle(), QStringLiteral("الأصناف"));
        const QRect view = area.viewport()->rect();
        // In an MDI area the free space is that of the viewport, not the screen, and the size
        // counted is the sub-window's with its frame, not the form's own 300 by 200.
        QCOMPARE(sub->pos(), QPoint((view.width() - sub->width()) / 2, (view.height() - sub->height()) / 3));
        // Waited for, as the activation may only arrive through the event loop. The fetch count is
        // read after it, when the refresh has had its turn.
        QTRY_COMPARE(activations, 1);
        QCOMPARE(provider.fetches, 1);
        QVERIFY(fx->Opened());

        // A second activation refreshes nothing.
        auto *other = area.addSubWindow(new QWidget);
        // Another sub-window has to take the activation first, otherwise making the form's
        // sub-window active again would change nothing.
        other->show();
        area.setActiveSubWindow(other);
        area.setActiveSubWindow(sub);
        // Lets a queued activation run before the counts are compared; without it a second refresh
        // could come too late to be noticed.
        QCoreApplication::processEvents();
        QCOMPARE(provider.fetches, 1);
        QCOMPARE(activations, 1);

        // Leaves the dataset in edit, the state in which FoCheckModified refuses the close.
        ds->edit();
        {
            DialogRecorder recorder(QStringLiteral("BtnOk"));
            // The refused close returns false, and the form must still be visible afterwards.
            QVERIFY(!sub->close());
            // Named by the window's caption (the dataset is nothing the user sees), as a notice.
            QCOMPARE(recorder.texts, QStringList{QStringLiteral("الأصناف\nمن فضلك قم بحفظ أو إهمال التعديلات أولاً.")});
            QCOMPARE(recorder.titles, QStringList{QStringLiteral("تعديلات غير محفوظة")});
        }
        QVERIFY(form->isVisible());
        // Ends the edit, so the next close finds nothing unsaved and goes through.
        ds->cancel();
        // Moved away from the centred position and the first size, so the values read from the ini
        // file can only come from the close.
        sub->move(30, 40);
        sub->resize(420, 310);
        QVERIFY(sub->close());
        // The deletion is deferred to the event loop. The ini file is read only after it, when the
        // placement has been written.
        QTRY_VERIFY(form.isNull());
        IniFile ini(ConfigFile());
        // The section is the form's object name, a dot and the companion's name, so renaming
        // either one loses the saved placement.
        QCOMPARE(ini.readInteger(QStringLiteral("ChildForm.Fx"), QStringLiteral("Left"), 0), 30);
        QCOMPARE(ini.readInteger(QStringLiteral("ChildForm.Fx"), QStringLiteral("Top"), 0), 40);
        QCOMPARE(ini.readInteger(QStringLiteral("ChildForm.Fx"), QStringLiteral("Width"), 0), 420);

        // The next opening comes back where it was left; a sub-window's default options keep
        // its placement.
        auto *again = new QWidget;
        again->setObjectName(QStringLiteral("ChildForm"));
        // No options are set here: the companion takes its defaults from being placed in a
        // sub-window, and those are compared below.
        auto *fxAgain = new Tx11Form(again);
        QMdiSubWindow *sub2 = area.addSubWindow(again);
        again->show();
        sub2->show();
        QCOMPARE(fxAgain->Options(), TxFormOptions(FoSavePosition | FoSaveSize));
        // The whole geometry returns, the height of 310 included, so all four saved values are
        // applied to the sub-window and not to the form inside it.
        QCOMPARE(sub2->geometry(), QRect(30, 40, 420, 310));
    }

    // The size a form's placement restores before it is shown moves its anchored controls, in
    // a window of its own and in an MDI sub-window (whose scroll area sizes the form as it
    // shows), in both languages; the sizes the form takes while it is built do not.
    void anchorsFollowTheRestoredSize_data()
    {
        QTest::addColumn<bool>("arabic");
        QTest::addColumn<bool>("mdi");
        QTest::newRow("window, English") << false << false;
        QTest::newRow("window, Arabic") << true << false;
        QTest::newRow("MDI child, English") << false << true;
        QTest::newRow("MDI child, Arabic") << true << true;
    }
    void anchorsFollowTheRestoredSize()
    {
        QFETCH(bool, arabic);
        QFETCH(bool, mdi);
        SetApplicationLanguage(arabic);
        // Windows and MDI children save under different names, as the numbers mean the form's own
        // size in one case and the sub-window's in the other.
        const QString name = mdi ? QStringLiteral("AnchoredChild") : QStringLiteral("AnchoredWindow");
        {
            // Written afresh for each row, because the close of an earlier row may have saved its
            // own placement in the same section. The block ends before the form is built, so
            // nothing holds the file when the companion reads it.
            IniFile ini(ConfigFile());
            const QString section = name + QStringLiteral(".Fx");
            ini.writeInteger(section, QStringLiteral("Left"), 10);
            ini.writeInteger(section, QStringLiteral("Top"), 10);
            ini.writeInteger(section, QStringLiteral("Width"), 460);
            ini.writeInteger(section, QStringLiteral("Height"), 300);
        }
        QMdiArea area;
        area.resize(900, 640);
        if (mdi)
            area.show();
        QPointer<QWidget> form = new QWidget;
        form->setObjectName(name);
        auto *fx = new Tx11Form(form); // first, as on every form: the form is built left-to-right
        fx->SetOptions(FoSavePosition | FoSaveSize);
        form->resize(200, 100); // a step of the build, before the controls are placed
        auto *right = new Tx60CheckBox(form);
        right->setGeometry(200, 20, 80, 24); // 20 from the right of the design
        right->setAnchors(akRight | akTop);
        auto *wide = new Tx60CheckBox(form);
        wide->setGeometry(10, 60, 280, 24); // 10 from either side
        wide->setAnchors(akLeft | akRight | akTop);
        auto *low = new Tx60SpeedButton(form);
        low->setGeometry(10, 160, 80, 24); // 16 from the bottom
        low->setAnchors(akLeft | akBottom);
        // The distances that the anchors keep are those at this size, with all controls in place.
        // Measured against the 200 by 100 of the earlier step, the right one would come out as 200
        // - 200 - 80 = -80.
        form->resize(300, 200); // the design
        // Ends the build: the anchors take their distances and the saved size is restored. In the
        // English window of 460 by 300 the controls then stand at x = 460 - 20 - 80 = 360 for the
        // right one, 440 wide for the wide one and y = 300 - 16 - 24 = 260 for the low one.
        fx->Loaded();
        // The distances the design gave, in the form's language (Arabic mirrors the form).
        const auto check = [&] {
            // Read anew on each call, since the same check serves the hidden and the shown form
            // and the MDI child, whose width depends on the sub-window's frame.
            const int w = form->width(), h = form->height();
            const auto fromRight = [w](QWidget *c) { return w - c->x() - c->width(); };
            // Mirroring turns the distance from the right edge into one from the left, so in
            // Arabic the 20 pixels are found in x itself.
            QCOMPARE(arabic ? right->x() : fromRight(right), 20);
            QCOMPARE(right->y(), 20);
            QCOMPARE(fromRight(wide), 10);
            if (!arabic) // mirrored, left and right anchors keep only the right one
                QCOMPARE(wide->x(), 10);
            // The left anchor mirrors the other way: its 10 pixels are measured from the right
            // edge in Arabic.
            QCOMPARE(arabic ? fromRight(low) : low->x(), 10);
            QCOMPARE(h - low->y() - low->height(), 16);
        };
        if (mdi) {
            // The form gets its size from the sub-window's layout as it is shown, so the check has
            // to wait until it is visible and the pending events have run.
            QMdiSubWindow *sub = addScreenSubWindow(&area, form);
            sub->show();
            QTRY_VERIFY(form->isVisible());
            QCoreApplication::processEvents();
            // At the design's 300 the English distances would hold without any anchor working. The
            // exact width is left open because the frame takes a part of the 460.
            QVERIFY(form->width() != 300); // the restored size reached the form
            check();
            sub->close();
        } else {
            QCOMPARE(form->size(), QSize(460, 300)); // restored, still hidden
            check();
            form->show();
            QCOMPARE(form->size(), QSize(460, 300));
            // Checked a second time because showing must not apply the size change to the anchored
            // controls again.
            check();
            // Here the form has no parent and no automatic freeing, so the test deletes it itself;
            // in the MDI case it belongs to the sub-window.
            delete form;
        }
    }

    void autoFreeSavesPlacement()
    {
        QPointer<QWidget> form = new QWidget;
        form->setObjectName(QStringLiteral("SavedForm"));
        auto *fx = new Tx11Form(form);
        // Centring is combined with saving, so the test can show which of the two decides the
        // position when the form opens again.
        fx->SetOptions(FoAutoCenter | FoSavePosition | FoSaveSize | FoAutoFree);
        form->resize(320, 240);
        form->show();
        QVERIFY(fx->Opened());
        // Moved after opening, so the saved 40 and 50 differ from the centred position the form
        // started with.
        form->move(40, 50);
        form->close();
        QTRY_VERIFY(form.isNull());
        IniFile ini(ConfigFile());
        QCOMPARE(ini.readInteger(QStringLiteral("SavedForm.Fx"), QStringLiteral("Width"), 0), 320);
        QCOMPARE(ini.readInteger(QStringLiteral("SavedForm.Fx"), QStringLiteral("Left"), 0), 40);
        // The flag is stored as a word, not as a number, and has to be read back as text.
        QCOMPARE(ini.readString(QStringLiteral("SavedForm.Fx"), QStringLiteral("Maximized")), QStringLiteral("False"));

        // Saved size comes back; auto-centre still centres.
        QWidget again;
        again.setObjectName(QStringLiteral("SavedForm"));
        auto *fx2 = new Tx11Form(&again);
        fx2->SetOptions(FoAutoCenter | FoSavePosition | FoSaveSize);
        // Size and position part ways here: the saved 320 by 240 is taken, but the saved left of
        // 40 is passed over. On a screen 800 wide the form stands at (800 - 320) / 2 = 240.
        fx2->AdjustFormPos();
        QCOMPARE(again.size(), QSize(320, 240));
        QCOMPARE(again.x(), (again.screen()->geometry().width() - 320) / 2);
    }

    void beforeOpenCancel()
    {
        QPointer<QWidget> form = new QWidget;
        // The cancelled form is closed rather than just hidden, and with this attribute the close
        // destroys it, which the guarded pointer shows at the end.
        form->setAttribute(Qt::WA_DeleteOnClose);
        auto *fx = new Tx11Form(form);
        int calls = 0;
        // Called from within show, so the count can be compared right after it without running the
        // event loop. Setting cancel keeps the form from counting as opened.
        fx->BeforeOpen = [&](QWidget *, bool &cancel) { ++calls; cancel = true; };
        form->show();
        QCOMPARE(calls, 1);
        QVERIFY(!fx->Opened());
        QTRY_VERIFY(form.isNull());
    }

    void languageSwitchMirrors()
    {
        QWidget form;
        form.resize(400, 200);
        auto *menu = new QMenuBar(&form);
        QAction *shut = menu->addAction(QStringLiteral("Shut down"));
        // The bilingual menu texts find their action by this object name, not by its text, which
        // changes with the language.
        shut->setObjectName(QStringLiteral("mShutDown"));
        auto *fx = new Tx11Form(&form);
        fx->SetCapE(QStringLiteral("Archive"));
        fx->SetCapA(QStringLiteral("الأرشيف"));
        QCOMPARE(form.windowTitle(), QStringLiteral("Archive"));  // the Arabic caption waits
        fx->BiMenuItems().Add(QStringLiteral("mShutDown"), QStringLiteral("إنهاء"), QStringLiteral("Shut down"));
        // No action has this name. The switch must pass over such an entry and still translate the
        // others.
        fx->BiMenuItems().Add(QStringLiteral("mMissing"), QStringLiteral("x"), QStringLiteral("y"));
        auto *manual = new Tx11Label(QStringLiteral("عنوان"), QStringLiteral("Title"), &form);
        manual->setGeometry(10, 50, 100, 21);
        // A container placed by hand whose children sit in a layout, to show both kinds of
        // mirroring side by side: the companion moves what has a fixed place, and Qt rearranges
        // what a layout holds.
        auto *row = new QWidget(&form);
        row->setGeometry(0, 100, 400, 40);
        auto *lay = new QHBoxLayout(row);
        auto *first = new QPushButton(QStringLiteral("1"));
        lay->addWidget(first);
        lay->addStretch();
        fx->Loaded();
        int langChanges = 0;
        fx->OnLangChange = [&](Tx11Form *) { ++langChanges; };

        fx->SetLang(Qt::RightToLeft);
        QCOMPARE(form.windowTitle(), QStringLiteral("الأرشيف"));
        QCOMPARE(shut->text(), QStringLiteral("إنهاء"));
        // The new x is the form's width less the old x and the control's width: 400 - 10 - 100 =
        // 290.
        QCOMPARE(manual->x(), 400 - 10 - 100);
        QCOMPARE(manual->caption(), QStringLiteral("عنوان"));
        // The form is not shown, so the layout has to be made to place its button now; otherwise
        // the old position would be read.
        row->layout()->activate();
        QVERIFY(first->x() > 200);  // layouts mirror with the direction
        fx->SetLang(Qt::LeftToRight);
        // Mirroring the same way again restores the designed place: 400 - 290 - 100 = 10.
        QCOMPARE(manual->x(), 10);
        QCOMPARE(shut->text(), QStringLiteral("Shut down"));
        fx->SetLang(Qt::LeftToRight);  // the same language changes nothing
        // A switch to the language already set must not mirror at all, or the label would be back
        // at 290.
        QCOMPARE(manual->x(), 10);
        fx->setLangLocked(true);
        // While the lock is set the request is ignored, and the form keeps its left-to-right
        // direction.
        fx->SetLang(Qt::RightToLeft);
        QCOMPARE(form.layoutDirection(), Qt::LeftToRight);
        QCOMPARE(langChanges, 0);  // the form was never the active window
    }

    void applicationLanguageAtLoad()
    {
        // Set before the companion exists: a form built later takes the application's language by
        // itself, with no call to SetLang.
        SetApplicationLanguage(true);
        QWidget form;
        auto *fx = new Tx11Form(&form);
        fx->SetCapA(QStringLiteral("نافذة"));
        // Loaded is not called by hand here, so the show alone has to bring direction, language
        // and caption into line.
        form.show();
        QCOMPARE(form.layoutDirection(), Qt::RightToLeft);
        QCOMPARE(fx->Language(), Qt::RightToLeft);
        QCOMPARE(form.windowTitle(), QStringLiteral("نافذة"));
    }

    void checkModifiedKeepsFormOpen()
    {
        QWidget form;
        auto *fx = new Tx11Form(&form);
        fx->SetOptions(FoCheckModified);
        fx->SetCapE(QStringLiteral("Documents"));
        // The hook belongs to the class and not to one form, so it answers for all of them. A text
        // that is not empty names what is unsaved and refuses the close.
        Tx11Form::ModifiedCheckHook = [](QWidget *) { return QStringLiteral("qryDocs"); };
        form.show();
        DialogRecorder recorder(QStringLiteral("BtnOk"));
        QVERIFY(!form.close());
        QVERIFY(form.isVisible());
        // The message starts with the form's caption, not with the name the hook returned, which
        // only stands in when there is no caption.
        QCOMPARE(recorder.texts, QStringList{QStringLiteral("Documents\nPlease save or cancel changes first.")});
        QCOMPARE(recorder.titles, QStringList{QStringLiteral("Unsaved changes")});
        // Has to be cleared before the next close, and before other tests run, as their forms
        // would be asked the same hook.
        Tx11Form::ModifiedCheckHook = nullptr;
        bool askedToClose = false;
        // Asked only once the check for unsaved work has passed; leaving cancel at false lets the
        // close go on.
        fx->BeforeClose = [&](QWidget *, bool &cancel) { askedToClose = true; cancel = false; };
        QVERIFY(form.close());
        QVERIFY(askedToClose);
    }

    // Typed work outside datasets (UnsavedWork) and an unnamed dataset in edit keep the form
    // open too; the main window's question (CloseQueryEvent) is refused quietly, and said when
    // asked to tell.
    void checkModifiedUnsavedWork()
    {
        QWidget form;
        auto *fx = new Tx11Form(&form);
        fx->SetOptions(FoCheckModified);
        // The form has no caption, so the name returned here is what the message shows.
        fx->UnsavedWork = [] { return QStringLiteral("edName"); };
        form.show();
        DialogRecorder recorder(QStringLiteral("BtnOk"));
        // The argument says whether a refusal is to be told to the user. With false the event
        // comes back refused and no dialog is recorded.
        CloseQueryEvent ask(false);
        QCoreApplication::sendEvent(&form, &ask);
        QVERIFY(!ask.isAccepted());
        QVERIFY(recorder.texts.isEmpty());
        CloseQueryEvent tell(true);
        QCoreApplication::sendEvent(&form, &tell);
        QVERIFY(!tell.isAccepted());
        // An ordinary close tells the user as well, so together with the event before it the
        // recorder holds the same message twice.
        QVERIFY(!form.close());
        QCOMPARE(recorder.texts, (QStringList{QStringLiteral("edName\nPlease save or cancel changes first."),
                                              QStringLiteral("edName\nPlease save or cancel changes first.")}));
        // Without a check of its own the form's datasets answer: a row being added counts.
        fx->UnsavedWork = nullptr;
        // Being a child of the form is enough for the check to find it. It gets no object name, so
        // the message falls back on its class name.
        auto *rows = new DataSet(&form);
        rows->addFieldDef(QStringLiteral("Name"), FieldType::String, 20);
        rows->createDataSet();
        rows->append();
        recorder.texts.clear();
        QVERIFY(!form.close());
        // A form without a caption still names what it holds.
        QCOMPARE(recorder.texts, QStringList{QStringLiteral("DataSet\nPlease save or cancel changes first.")});
        rows->cancel();
        // Once the new row is cancelled the same quiet question is accepted, and a real close
        // follows suit.
        CloseQueryEvent again(false);
        QCoreApplication::sendEvent(&form, &again);
        QVERIFY(again.isAccepted());
        QVERIFY(form.close());
    }

    void silentAbortShowsNothing_data()
    {
        QTest::addColumn<QString>("text");
        // The text is matched without regard to case, and it must be silent on both ways an error
        // can be shown.
        QTest::newRow("exact") << "Operation aborted";
        QTest::newRow("upper") << "OPERATION ABORTED";
        QTest::newRow("mixed") << "operation Aborted";
    }
    void silentAbortShowsNothing()
    {
        QFETCH(QString, text);
        DialogRecorder recorder(QStringLiteral("BtnOk"));
        showErrorDialog(text);
        ShowError(text);
        QVERIFY(recorder.texts.isEmpty());
        // A real error afterwards proves that the recorder was listening and that the silence
        // before it was not for want of a dialog.
        ShowError(QStringLiteral("Disk full"));  // through the core's presenter
        QCOMPARE(recorder.texts, QStringList{QStringLiteral("Disk full")});
        QCOMPARE(recorder.titles, QStringList{QStringLiteral("Error")});
    }

    void handlerGuardShowsErrors()
    {
        DialogRecorder recorder(QStringLiteral("BtnOk"));
        // The guard keeps the exception from leaving the handler, shows its text and returns
        // false. Both the raising routine and a directly thrown AppError take this way.
        QVERIFY(!HandleErrors([] { RaiseError(QStringLiteral("Bad input")); }));
        QVERIFY(!HandleErrors([] { throw AppError(QStringLiteral("Other failure")); }));
        QCOMPARE(recorder.texts, (QStringList{QStringLiteral("Bad input"), QStringLiteral("Other failure")}));
        // A server working in English refuses an Arabic user in his language, the right named.
        SetApplicationLanguage(true);
        QVERIFY(!HandleErrors([] { throw AppError(QStringLiteral("You have no premission to do this task\nMissing right: Delete user")); }));
        // Both lines are translated, and in the second the name of the right as well as its label,
        // so "Delete user" does not stay in English.
        QCOMPARE(recorder.texts.last(), QStringLiteral("ليس لديك الصلاحية لتنفيذ هذا الامر\nالصلاحية الناقصة: حذف مستخدم"));
    }

    void messageFocusesControl()
    {
        QWidget form;
        auto *lay = new QHBoxLayout(&form);
        auto *a = new QPushButton(QStringLiteral("a"));
        auto *b = new QPushButton(QStringLiteral("b"));
        lay->addWidget(a);
        lay->addWidget(b);
        form.show();
        // Focus only settles in an active window, so this is waited for before focus is given to
        // the first button.
        QVERIFY(QTest::qWaitForWindowActive(&form));
        // Starts on the other button, so finding the focus on b later can only be the work of the
        // message.
        a->setFocus();
        DialogRecorder recorder(QStringLiteral("BtnOk"));
        ShowError(QStringLiteral("Wrong value"), b);
        // Waited for, as the focus may be given only after the dialog has closed.
        QTRY_COMPARE(form.focusWidget(), b);
    }

    void compositeWidgetsMirrorThemselves()
    {
        QWidget form;
        form.resize(300, 200);
        auto *area = new QScrollArea(&form);
        area->setGeometry(0, 0, 200, 100);
        auto *content = new QWidget;
        // Taller than the 100 pixels of the area, so a vertical scroll bar is needed, and its side
        // is what the test looks at.
        content->resize(150, 400);
        area->setWidget(content);
        auto *fx = new Tx11Form(&form);
        fx->Loaded();
        form.show();
        const int viewportX = area->viewport()->x();
        fx->SetLang(Qt::RightToLeft);
        // In the form of 300 the area goes from 0 to 300 - 0 - 200 = 100. Its inner parts are left
        // to Qt; mirroring them by hand as well would put them back on the wrong side.
        QCOMPARE(area->x(), 100);  // the scroll area itself is placed by hand and mirrors
        QApplication::processEvents();
        QVERIFY(area->verticalScrollBar()->x() < viewportX + 10);  // Qt put its scroll bar left
        QVERIFY(area->viewport()->x() > area->verticalScrollBar()->x());
    }

    void messageTextsAndCaptions()
    {
        DialogRecorder recorder(QStringLiteral("BtnYes"));
        QVERIFY(Sure(QStringLiteral("Delete the folder?"), false));
        ShowMsg(QStringLiteral("Saved."));
        SetApplicationLanguage(true);
        QVERIFY(Sure(QStringLiteral("حذف المجلد؟"), true));
        // The question routine adds its own closing words to the text in the language set, while a
        // plain message is shown as given.
        QCOMPARE(recorder.texts, (QStringList{QStringLiteral("Delete the folder? Are you sure?"), QStringLiteral("Saved."),
                                              QStringLiteral("حذف المجلد؟ هل أنت متأكد؟")}));
        QCOMPARE(recorder.titles, (QStringList{QStringLiteral("Alert"), QStringLiteral("Information"), QStringLiteral("تنبيه")}));
        QCOMPARE(recorder.directions.last(), Qt::RightToLeft);
    }

    void yesNoLayoutAndDefault()
    {
        // No button is named here, so the answer has to come from the inspect function, which runs
        // while the dialog is open.
        DialogRecorder recorder;
        // Copied out of the dialog because its buttons cannot be relied on once the question has
        // returned. Each dialog overwrites them, so the texts compared at the end are those of the
        // Arabic one.
        QPoint yesPos, noPos;
        QString yesText, noText;
        bool noFocused = false;
        recorder.inspect = [&](QDialog *d) {
            auto *yes = d->findChild<QPushButton *>(QStringLiteral("BtnYes"));
            auto *no = d->findChild<QPushButton *>(QStringLiteral("BtnNo"));
            yesPos = yes->pos();
            noPos = no->pos();
            yesText = yes->text();
            noText = no->text();
            // No holds the focus from the start, so a hasty Enter declines instead of replacing
            // something.
            noFocused = d->focusWidget() == no;
            QTest::keyClick(no, Qt::Key_Return);  // Enter answers the default
        };
        QVERIFY(!SelectYes(QStringLiteral("Replace?"), false));
        QVERIFY(noFocused);
        QVERIFY(yesPos.x() < noPos.x());
        SetApplicationLanguage(true);
        QVERIFY(!SelectYes(QStringLiteral("استبدال؟"), false));
        QCOMPARE(noText, QStringLiteral("لا"));
        QCOMPARE(yesText, QStringLiteral("نعم"));
        QVERIFY(noPos.x() < yesPos.x());  // No at the left position in Arabic
    }

    void dialogSizeFollowsText()
    {
        TT11FormMsg shortMsg(nullptr, MsgIconInfo, QStringLiteral("Done"));
        // A short text does not shrink the dialog below its designed height; only a long one makes
        // it grow.
        QCOMPARE(shortMsg.height(), TT11FormMsg::DesignHeight);
        QVERIFY(shortMsg.width() < 348);
        const QString longText = QStringLiteral("This message is long enough to wrap several times. ").repeated(20);
        TT11FormMsg longMsg(nullptr, MsgIconError, longText);
        const int screenWidth = QGuiApplication::primaryScreen()->geometry().width();
        // The text wraps at about two thirds of the screen, with 120 pixels allowed for the rest:
        // a screen 900 wide gives 900 / 3 * 2 + 120 = 720.
        QVERIFY(longMsg.width() <= screenWidth / 3 * 2 + 120);
        QVERIFY(longMsg.height() > TT11FormMsg::DesignHeight);
        // The dialog is never shown, so plain visibility would be false for both icons. Asking
        // relative to the dialog tells which one would appear.
        QVERIFY(longMsg.IcError->isVisibleTo(&longMsg));
        QVERIFY(!longMsg.IcInfo->isVisibleTo(&longMsg));
    }

    void headlessQuestionsTakeNo()
    {
        // No hook and no display: the text goes to the log and the answer destroys nothing.
        QVERIFY(modalDialogsHeadless());
        QVERIFY(!Sure(QStringLiteral("Drop the archive?"), true));
        ShowMsg(QStringLiteral("Logged only"));
        QFile log(LogFilename());
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(log.readAll());
        QVERIFY(text.contains(QStringLiteral("Drop the archive? Are you sure?")));
        QVERIFY(text.contains(QStringLiteral("Logged only")));
        int date = 20240301;
        // With nobody to choose, the date picker answers as if cancelled and must leave the
        // caller's date as it was.
        QVERIFY(!SelectDate(date, false));
        QCOMPARE(date, 20240301);
    }

    void calendarGrid_data()
    {
        QTest::addColumn<int>("date");
        QTest::addColumn<bool>("hijri");
        QTest::addColumn<int>("firstRow");
        QTest::addColumn<int>("days");
        // The third column is the place of day 1 in a week that begins on Saturday, counted from
        // 1, so a Thursday is 6. The fourth is the length of the month.
        QTest::newRow("February 2024") << 20240215 << false << 6 << 29;  // starts on a Thursday
        QTest::newRow("Ramadan 1445") << 14450910 << true << 2 << 30;    // 2024-03-10, a Sunday
        // Follows from the row above: 30 days after a Sunday is a Tuesday, the fourth day of a
        // week starting on Saturday.
        QTest::newRow("Shawwal 1445") << 14451001 << true << 4 << 29;
    }
    void calendarGrid()
    {
        QFETCH(int, date);
        QFETCH(bool, hijri);
        QFETCH(int, firstRow);
        QFETCH(int, days);
        TT11FormCalendar cal;
        cal.CalendarHijri = hijri;
        cal.CurDate = date;
        // Calendar and date are set straight into the fields, which redraws nothing by itself.
        cal.DrawCalendar();
        QStringList shown;
        // The first index is the week, the second the day within it, so the list runs in date
        // order with 42 cells, and week a, day b stands at (a - 1) * 7 + b - 1.
        for (int a = 1; a <= 6; ++a)
            for (int b = 1; b <= 7; ++b)
                shown << cal.dayButton(a, b)->text();
        QCOMPARE(shown.indexOf(QStringLiteral("1")), firstRow - 1);
        // Cells outside the month have empty texts. February 2024 fills 29 of them and leaves 42 -
        // 29 = 13.
        QCOMPARE(shown.count(QString()), 42 - days);
        // The last day must follow the first without a gap: for February 2024 at index 6 - 1 + 29
        // - 1 = 33.
        QCOMPARE(shown.indexOf(QString::number(days)), firstRow - 1 + days - 1);
        QVERIFY(!cal.dayButton(1, 1)->isEnabled() || firstRow == 1);
        Tx11SpeedButton *selected = nullptr;
        // The break leaves only the inner loop; the condition on selected ends the outer one.
        for (int a = 1; a <= 6 && !selected; ++a)
            for (int b = 1; b <= 7; ++b)
                if (cal.dayButton(a, b)->text() == QString::number(date % 100)) {
                    selected = cal.dayButton(a, b);
                    break;
                }
        QVERIFY(selected && selected->down());
        // The marking frame begins one pixel above and to the left of the selected day's button,
        // so it has to move along with the selection.
        QCOMPARE(cal.Box->pos(), selected->pos() - QPoint(1, 1));
    }

    void calendarSelectConvertsBack()
    {
        DialogRecorder recorder;
        recorder.inspect = [](QDialog *d) {
            auto *cal = static_cast<TT11FormCalendar *>(d);
            // A date of 0 stands for none, and the dialog then opens on today, already converted
            // because the caller asked for Hijri.
            QCOMPARE(cal->CurDate, ConvertDate(todayInt()));  // opens on today's Hijri date
            cal->GGregorian->click();
            QVERIFY(!cal->CalendarHijri);
            cal->CurDate = 20240301;
            cal->DrawCalendar();
            // 1 March 2024 is a Friday and stands alone in the first week. The second begins on
            // Saturday the 2nd, so its fourth day is the 5th.
            cal->dayButton(2, 4)->click();  // a day of March 2024
            cal->BtnOk->click();
        };
        int date = 0;
        QVERIFY(SelectDate(date, true));
        // The choice was made in the Gregorian view, yet the caller gets the calendar it asked
        // for.
        QVERIFY(IsHijri(date));
        QVERIFY(!IsHijri(ConvertDate(date)));
        // Converting back and dropping the day leaves year and month, as in 20240305 / 100 =
        // 202403.
        QCOMPARE(ConvertDate(date) / 100, 202403);

        // Takes over the answering from the first recorder, which is still in scope, and presses
        // Cancel: the result is false and the date passed in stays.
        DialogRecorder cancel(QStringLiteral("BtnCancel"));
        int kept = 20240105;
        QVERIFY(!SelectDate(kept, false));
        QCOMPARE(kept, 20240105);
    }

    void calendarMonthsAndLanguage()
    {
        TT11FormCalendar cal;
        cal.CurDate = 20240131;
        cal.changeMonth(1);
        // February has no 31st, so the day is cut to the last one of the month, the 29th in a leap
        // year, instead of running on into March.
        QCOMPARE(cal.CurDate, 20240229);
        QCOMPARE(cal.Toolbar->caption(), QStringLiteral("29-02-2024"));
        SetApplicationLanguage(true);
        // A new calendar is built after the switch, because its texts and the places of its
        // buttons are compared as the constructor leaves them.
        TT11FormCalendar arabic;
        QCOMPARE(arabic.windowTitle(), QStringLiteral(" التقويم"));
        QCOMPARE(arabic.GHijri->text(), QStringLiteral("هجري"));
        // Mirrored: the first week's column is at the right, the day names at the right edge.
        QVERIFY(arabic.dayButton(1, 1)->x() > arabic.dayButton(6, 1)->x());
        QVERIFY(arabic.findChild<Tx11Label *>(QStringLiteral("LD1"))->x() > 150);
        // Saturday comes first, which agrees with the order in which the grid counts its days.
        QCOMPARE(arabic.findChild<Tx11Label *>(QStringLiteral("LD1"))->caption(), QStringLiteral("السبت"));
    }

    void windowRoutines()
    {
        QWidget named;
        named.setObjectName(QStringLiteral("FormDocFind"));
        // The form is found by object name without regard to case, and it counts as loaded
        // although it has not been shown yet.
        QVERIFY(FormLoaded(QStringLiteral("formdocfind")));
        QVERIFY(!FormLoaded(QStringLiteral("Nothing")));
        BringFormToFront(QStringLiteral("formdocfind"));
        // Bringing it to the front also shows a form that was hidden.
        QVERIFY(named.isVisible());
        DialogRecorder recorder(QStringLiteral("BtnOk"));
        // An unknown name is reported in a message and answered with 0, not with an exception.
        QCOMPARE(RunForm(QStringLiteral("NoSuchForm")), 0);
        QCOMPARE(recorder.texts, QStringList{QStringLiteral("Can't find the form [NoSuchForm].")});
        QVERIFY(CloseAll());
        QWidget columns;
        auto *c1 = new Tx11CheckBox(QStringLiteral("الرقم"), QStringLiteral("Number"), &columns);
        c1->setToolTip(QStringLiteral("Doc_No"));
        // Given no tool tip, which is where the field name is read from, so its entry has to be
        // empty and not left out.
        new Tx11CheckBox(QStringLiteral("التاريخ"), QStringLiteral("Date"), &columns);
        TTreatmentColums titles;
        GetItem_Titles(&columns, titles);
        // The lists run in parallel: one index means the same check box in all of them, which is
        // why the empty name keeps its place.
        QCOMPARE(titles.FieldName, (QStringList{QStringLiteral("Doc_No"), QString()}));
        QCOMPARE(titles.Name_E, (QStringList{QStringLiteral("Number"), QStringLiteral("Date")}));
        QCOMPARE(titles.FieldListId, (QStringList{QStringLiteral("0"), QStringLiteral("0")}));
        QCOMPARE(GetLanguage(), English);
        SetApplicationLanguage(true);
        QCOMPARE(GetLanguage(), Arabic);
        // Offscreen there are no layouts to switch: the call changes nothing and says so.
        ChangeLanguage();
        QCOMPARE(GetLanguage(), Arabic);
        // Opened only after the language call, so its notice is already among the text read.
        QFile log(LogFilename());
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(QString::fromUtf8(log.readAll()).contains(QStringLiteral("Keyboard layouts: not an X11 session")));
    }
};

QTEST_MAIN(TestForms)
#include "tst_forms.moc"
