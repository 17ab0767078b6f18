// The options dialog as the main window opens it, in the client built as the program builds it,
// against the real server program: a user who may open it but does not hold "Edit permissions"
// is told, in his language, which options the server did not store and why, keeps what he
// typed and finds the stored options (and the client's copy of them) as they were; an
// administrator saves and the dialog closes.
#include "client/clientoptions.h"
#include "client/setupoptions.h"
#include "clientprogramsession.h"
#include "editoraccounts.h"
#include "core/commontypes.h"
#include "data/dataset.h"

#include <QAction>
#include <QCheckBox>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>

namespace {

const QString kPassword = QStringLiteral("Options-Pw1");

QString stored(const char *name)
{
    return DLookup_S(QStringLiteral("Settings"), QStringLiteral("Setting_value"),
                     QStringLiteral("Setting_name = '%1' And User_ID = 0 And Dept_ID = 0").arg(QLatin1String(name)))
        .toString();
}

// What the dialog showed after OK, read before it is closed.
struct AfterOk
{
    bool open = false;
    QString host, password;
    bool hijri = false;
};

} // namespace

class TestOptionsDialog : public QObject
{
    Q_OBJECT
public:
    explicit TestOptionsDialog(ServerHarness::Engine engine) : m_session(engine) {}

private:
    ClientProgramSession m_session;

    void makeAccount(const QString &name, const QStringList &openScreens, const QStringList &editScreens = {})
    {
        QVERIFY2(makeAccountInEditors(m_session, name, kPassword, openScreens, editScreens),
                 qPrintable(m_session.script.messages.join(u'|')));
    }

    // Runs the main window's menu command "Setup Options"; edit fills the dialog and presses OK.
    AfterOk runOptions(const std::function<void(TSetupOptions *)> &edit)
    {
        AfterOk after;
        int shown = 0;
        m_session.dialog = [&](QDialog *d) {
            auto *o = qobject_cast<TSetupOptions *>(d);
            if (!o) {
                d->reject();
                return;
            }
            ++shown;
            edit(o);
            o->btnOk->click();
            after.open = o->isVisible() && o->result() == 0;
            after.host = o->edtHost->text();
            after.password = o->edtPassword->text();
            after.hijri = o->xUseHijri->isChecked();
            if (after.open)
                o->reject();
        };
        QAction *command = nullptr;
        for (QAction *a : m_session.mainWindow()->MenuSettings->actions())
            if (a->property("Proc").toString() == QLatin1String("ShowSetupOptions"))
                command = a;
        if (!command) {
            qWarning("no menu command runs ShowSetupOptions");
            return after;
        }
        m_session.script.messages.clear();
        command->trigger();
        QCoreApplication::processEvents();
        m_session.dialog = nullptr;
        if (shown != 1)
            qWarning("the options dialog was shown %d times", shown);
        return after;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_session.start(), qPrintable(m_session.errorText()));
        QVERIFY2(m_session.showMainWindow(false), qPrintable(m_session.errorText()));
        // May open the options (and the treatments window the main window opens at login).
        makeAccount(QStringLiteral("clerk"), {QStringLiteral("Setup_Options"), QStringLiteral("Treatment_Edit")});
        // May also edit them: the options of the dialog beyond paths, mail and backups.
        makeAccount(QStringLiteral("optioner"), {QStringLiteral("Setup_Options"), QStringLiteral("Treatment_Edit")},
                    {QStringLiteral("Setup_Options")});
    }

    void cleanupTestCase() { m_session.stop(); }

    void refusedSaveIsTold_data()
    {
        QTest::addColumn<bool>("arabic");
        QTest::addColumn<bool>("password"); // a new SMTP password typed too
        QTest::addColumn<QString>("message");
        QTest::newRow("English, password")
            << false << true
            << QStringLiteral("These options were not saved: Password, Host.\n"
                              "Saving them needs the right \"Edit permissions\", which your account does not hold.\n\n"
                              "These options were not saved: Use Hijri date system.\n"
                              "Saving them needs the Edit right of the screen \"Setup options\", which your account does not "
                              "hold.\n\nSaved: this computer's printer and scanner.");
        QTest::newRow("Arabic") << true << false
                                << QStringLiteral("لم يتم حفظ هذه الخيارات: الخادم.\nحفظها يتطلب صلاحية \"تعديل الصلاحيات\"، "
                                                  "وحسابك لا يملكها.\n\nلم يتم حفظ هذه الخيارات: استخدام التاريخ الهجري بدلاً عن "
                                                  "الميلادي.\nحفظها يتطلب صلاحية التعديل في شاشة \"اعدادات عامة\"، وحسابك لا "
                                                  "يملكها.\n\nتم حفظ: الطابعة والماسح الضوئي لهذا الجهاز.");
    }

    // Without "Edit permissions": every changed option is refused by the server; the user is
    // told so and keeps his values, and nothing stored or in the client's copy changes.
    void refusedSaveIsTold()
    {
        QFETCH(bool, arabic);
        QFETCH(bool, password);
        QFETCH(QString, message);
        m_session.loginAs(QStringLiteral("clerk"), kPassword);
        QVERIFY2(m_session.showMainWindow(arabic), qPrintable(m_session.errorText()));
        QCOMPARE(secUser.User_name, QStringLiteral("clerk"));
        QVERIFY(!secUser.secUser.CanEditPerm);
        const QString host = stored("MAIL.HOST"), hijri = stored("USEHIJRI");
        const bool wasHijri = SetupData().UseHijri;

        const AfterOk after = runOptions([&](TSetupOptions *o) {
            o->edtHost->setText(QStringLiteral("smtp.clerk.example"));
            o->xUseHijri->setChecked(!wasHijri);
            if (password)
                o->edtPassword->setText(QStringLiteral("clerk-Secret1"));
        });
        QCOMPARE(m_session.script.messages, QStringList{message});
        QVERIFY(after.open);
        QCOMPARE(after.host, QStringLiteral("smtp.clerk.example"));
        QCOMPARE(after.hijri, !wasHijri);
        QCOMPARE(after.password, password ? QStringLiteral("clerk-Secret1") : QString());
        QCOMPARE(stored("MAIL.HOST"), host);
        QCOMPARE(stored("USEHIJRI"), hijri);
        QCOMPARE(SetupData().Mail.Host, host);
        QCOMPARE(SetupData().UseHijri, wasHijri);

        // OK with nothing changed stores nothing and closes as before.
        const AfterOk unchanged = runOptions([](TSetupOptions *) {});
        QCOMPARE(m_session.script.messages, QStringList());
        QVERIFY(!unchanged.open);
    }

    // The "Setup options" screen with Edit, without "Edit permissions": the calendar option is
    // saved, the mail server is not, and the message names the right it needs.
    void screenEditRightSavesItsOptions()
    {
        m_session.loginAs(QStringLiteral("optioner"), kPassword);
        QVERIFY2(m_session.showMainWindow(false), qPrintable(m_session.errorText()));
        const QString host = stored("MAIL.HOST");
        const bool wasHijri = SetupData().UseHijri;
        const AfterOk after = runOptions([&](TSetupOptions *o) {
            o->edtHost->setText(QStringLiteral("smtp.optioner.example"));
            o->xUseHijri->setChecked(!wasHijri);
        });
        QCOMPARE(m_session.script.messages,
                 QStringList{QStringLiteral("These options were not saved: Host.\nSaving them needs the right \"Edit permissions\", "
                                            "which your account does not hold.\n\nSaved: Use Hijri date system, this computer's "
                                            "printer and scanner.")});
        QVERIFY(after.open);
        QCOMPARE(stored("MAIL.HOST"), host);
        QCOMPARE(stored("USEHIJRI"), !wasHijri ? QStringLiteral("True") : QStringLiteral("False"));
        QCOMPARE(SetupData().UseHijri, !wasHijri);
    }

    // With the right: saved, no message, the dialog closes.
    void administratorSaves()
    {
        m_session.loginAs(m_session.server().adminUser(), m_session.server().adminPassword());
        QVERIFY2(m_session.showMainWindow(false), qPrintable(m_session.errorText()));
        const AfterOk after = runOptions([](TSetupOptions *o) {
            o->edtHost->setText(QStringLiteral("smtp.admin.example"));
            o->edtPassword->setText(QStringLiteral("admin-Secret1"));
        });
        QCOMPARE(m_session.script.messages, QStringList());
        QVERIFY(!after.open);
        QCOMPARE(stored("MAIL.HOST"), QStringLiteral("smtp.admin.example"));
        QCOMPARE(SetupData().Mail.Host, QStringLiteral("smtp.admin.example"));
    }
};

CLIENT_PROGRAM_TEST_MAIN(TestOptionsDialog)
#include "tst_optionsdialog.moc"
