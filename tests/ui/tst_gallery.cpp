// Widget gallery: renders every control family and each dialog in English and in Arabic to PNG
// files under $TARVANE_TEST_OUTPUT/ui-gallery, for a reviewer to look at mirroring and shaping.
#include "uitestutil.h"

#include "core/errors.h"
#include "ui/calendar.h"
#include "ui/lookupcombo.h"
#include "ui/tx11buttons.h"
#include "ui/tx11choice.h"
#include "ui/tx11edits.h"
#include "ui/tx11label.h"
#include "ui/tx11pagecontrol.h"
#include "ui/tx11panel.h"
#include "ui/tx60controls.h"

#include <QDir>
#include <QGridLayout>
#include <QStyle>
#include <QVBoxLayout>

// Each test method runs twice, once with English and once with Arabic as the application language,
// and sets that language before creating any widgets. controls() builds one form holding all the
// sample controls, checks its layout direction and writes it out as a picture. dialogs() opens
// five dialogs in turn and captures each through a callback on the recorder. Both go through
// save(), which needs the output folder that initTestCase() puts in m_out. The tests fail when a
// picture cannot be written or the form has the wrong direction; how the pictures look is not
// compared with anything.
class TestGallery : public QObject
{
    Q_OBJECT
    QTemporaryDir m_home;
    // Set once in initTestCase() and only read afterwards; it has no trailing slash, so save()
    // adds the separator.
    QString m_out;

    // Returns false for an empty grab as well as for a failed write, so callers can turn either
    // into a test failure. The name is given without folder or extension, and a picture left by an
    // earlier run under the same name is replaced.
    bool save(QWidget *w, const QString &name)
    {
        const QString path = m_out + QLatin1Char('/') + name + QStringLiteral(".png");
        // A direction change re-lays the window out through posted events: let them run first.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        const QImage img = w->grab().toImage();
        return !img.isNull() && img.save(path);
    }

    // One window holding every control family, built left-to-right as forms are designed.
    static QWidget *buildGallery()
    {
        // The form has no parent, so whoever calls buildGallery() must delete it. Widgets added to
        // the grid become children of the form and go with it.
        auto *form = new QWidget;
        form->setObjectName(QStringLiteral("GalleryForm"));
        form->resize(640, 560);
        auto *fx = new Tx11Form(form);
        fx->SetOptions({});
        fx->SetCapE(QStringLiteral("Control gallery"));
        fx->SetCapA(QStringLiteral("معرض الأدوات"));
        auto *grid = new QGridLayout(form);

        // The Tx11 constructors used here take the Arabic caption first and the English one
        // second. Swapping them still compiles and only shows up in the pictures.
        auto *cap = new Tx11Panel(QStringLiteral("وثائق الأرشيف"), QStringLiteral("Archive documents"));
        cap->setParentBackground(false);
        cap->SetGradFill(true);
        cap->SetPaintColorFrom(QColor(255, 255, 255));
        cap->SetPaintColorTo(QColor(90, 120, 190));
        cap->SetPaintDirection(TxLeftToRight);
        cap->SetTextStyle(Tx3D);
        QFont big(QStringLiteral("Tahoma"), 14, QFont::Bold);
        cap->SetFontA(big);
        cap->SetFontE(big);
        cap->setMinimumHeight(44);
        grid->addWidget(cap, 0, 0, 1, 3);

        auto *l1 = new Tx11Label(QStringLiteral("رقم الوثيقة:"), QStringLiteral("Document number:"));
        auto *e1 = new Tx11Edit;
        e1->setDataEntry(DeInteger);
        e1->setText(QStringLiteral("1024"));
        grid->addWidget(l1, 1, 0);
        grid->addWidget(e1, 1, 1);
        auto *l2 = new Tx11Label(QStringLiteral("الموضوع (ظل):"), QStringLiteral("Subject (shadow):"));
        // A drop shadow reads as one on a heading-sized caption; on small text it doubles it.
        l2->SetTextStyle(TxShadow);
        l2->SetTextShadowPos(2);
        l2->SetTextShade(QColor(190, 190, 200));
        QFont heading(QStringLiteral("Tahoma"), 11, QFont::Bold);
        l2->SetFont_a(heading);
        l2->SetFont_e(heading);
        auto *e2 = new Tx11EditButton;
        e2->SetFixedSize(2);
        e2->setText(QStringLiteral("تقرير سنوي"));
        grid->addWidget(l2, 2, 0);
        grid->addWidget(e2, 2, 1);
        auto *l3 = new Tx11Label(QStringLiteral("الوقت:"), QStringLiteral("Time:"));
        l3->SetShowRect(true);
        auto *t = new Tx11TimeEdit;
        t->setText(QStringLiteral("09:30"));
        grid->addWidget(l3, 3, 0);
        grid->addWidget(t, 3, 1);
        auto *l4 = new Tx11Label(QStringLiteral("الحالة:"), QStringLiteral("Status:"));
        auto *combo = new Tx11FixedDropList;
        combo->SetFixedSize(2);
        // Values and captions are parallel lists, so all three must keep the same length and
        // order. The "2" given to SetData below is the second value, which lines up with "Checked
        // out" and its Arabic counterpart.
        combo->SetValues({QStringLiteral("1"), QStringLiteral("2")});
        combo->SetFItemsE({QStringLiteral("Archived"), QStringLiteral("Checked out")});
        combo->SetFItemsA({QStringLiteral("مؤرشف"), QStringLiteral("مسحوب")});
        combo->SetData(QStringLiteral("2"));
        grid->addWidget(l4, 4, 0);
        grid->addWidget(combo, 4, 1);

        auto *choices = new Tx11GroupBox(QStringLiteral("خيارات"), QStringLiteral("Options"));
        auto *cl = new QVBoxLayout(choices);
        // The index is used directly as the style value, while captions count from one and even
        // indexes are checked. So s = 2 gives "Style 3 option", checked, and s = 3 gives "Style 4
        // option", unchecked.
        for (int s = 0; s < 4; ++s) {
            auto *cb = new Tx11CheckBox(QStringLiteral("خيار نمط %1").arg(s + 1), QStringLiteral("Style %1 option").arg(s + 1));
            cb->SetStyle(TxCheckBoxStyles(s));
            cb->SetChecked(s % 2 == 0);
            cb->setMinimumWidth(160);
            cl->addWidget(cb);
        }
        auto *r1 = new Tx11RadioButton(QStringLiteral("ميلادي"), QStringLiteral("Gregorian"));
        auto *r2 = new Tx11RadioButton(QStringLiteral("هجري"), QStringLiteral("Hijri"));
        r1->setChecked(true);
        cl->addWidget(r1);
        cl->addWidget(r2);
        auto *t60 = new Tx60CheckBox;
        t60->SetCaptionA(QStringLiteral("مربع T60"));
        t60->SetCaptionE(QStringLiteral("T60 check box"));
        cl->addWidget(t60);
        // Starts at row 1 in the third column and spans five rows, beside the label and editor
        // pairs in rows 1 to 4. It ends at row 5, so the full-width button strip can start at row
        // 6.
        grid->addWidget(choices, 1, 2, 5, 1);

        auto *buttons = new QWidget;
        auto *bl = new QHBoxLayout(buttons);
        // This local variable hides the save() method for the rest of the function.
        auto *save = new Tx11BitBtn(QStringLiteral("حفظ"), QStringLiteral("Save"));
        save->setIcon(save->style()->standardIcon(QStyle::SP_DialogSaveButton));
        save->SetHotKey(QKeySequence(Qt::Key_F2));
        auto *find = new Tx11SpeedButton;
        find->SetCaptionA(QStringLiteral("بحث"));
        find->SetCaptionE(QStringLiteral("Find"));
        find->setIcon(find->style()->standardIcon(QStyle::SP_FileDialogContentsView));
        find->setIconSize(QSize(16, 16));
        find->setMinimumSize(80, 30);
        auto *icon = new Tx11IconButton;
        icon->SetIconEnabled(icon->style()->standardIcon(QStyle::SP_BrowserReload));
        icon->SetCaptionA(QStringLiteral("تحديث"));
        icon->SetCaptionE(QStringLiteral("Refresh"));
        icon->SetFlat(true);
        icon->setMinimumSize(90, 30);
        auto *t60b = new Tx60SpeedButton;
        t60b->SetCaptionA(QStringLiteral("إغلاق"));
        t60b->SetCaptionE(QStringLiteral("Close"));
        t60b->setMinimumSize(80, 30);
        bl->addWidget(save);
        bl->addWidget(find);
        bl->addWidget(icon);
        bl->addWidget(t60b);
        bl->addStretch();
        grid->addWidget(buttons, 6, 0, 1, 3);

        auto *pages = new Tx11PageControl;
        for (int i = 0; i < 3; ++i) {
            auto *p = new Tx11TabSheet(QStringLiteral("الصفحة %1").arg(i + 1), QStringLiteral("Page %1").arg(i + 1));
            auto *pl = new QVBoxLayout(p);
            pl->addWidget(new Tx11Label(QStringLiteral("محتوى الصفحة %1").arg(i + 1), QStringLiteral("Content of page %1").arg(i + 1)));
            p->SetPageControl(pages);
        }
        pages->setMinimumHeight(90);
        grid->addWidget(pages, 7, 0, 1, 3);

        auto *gradients = new QWidget;
        auto *gl = new QHBoxLayout(gradients);
        // The colours and size stay the same for each panel, so any difference between them in the
        // picture comes from the direction alone.
        for (TxGradDir d : {TxTopToBottom, TxCenterToEdges, TxEllipticOut, TxTopRight, TxHCenterToEdges}) {
            auto *g = new Tx11Panel(QStringLiteral("تدرج"), QStringLiteral("Gradient"));
            g->setParentBackground(false);
            g->SetGradFill(true);
            g->SetPaintColorFrom(QColor(255, 250, 235));
            g->SetPaintColorTo(QColor(30, 80, 160));
            g->SetPaintDirection(d);
            g->setMinimumSize(100, 60);
            gl->addWidget(g);
        }
        grid->addWidget(gradients, 8, 0, 1, 3);
        return form;
    }

private slots:
    void initTestCase()
    {
        initUiTestEnvironment(m_home);
        QByteArray base = qgetenv("TARVANE_TEST_OUTPUT");
        // An unset variable and an empty one are treated alike. In the fallback the pictures land
        // in the temporary directory, which is normally removed along with the test object, so set
        // the variable to keep them.
        if (base.isEmpty())
            base = m_home.path().toUtf8();
        m_out = QString::fromUtf8(base) + QStringLiteral("/ui-gallery");
        // mkpath also succeeds when the folder already exists, so repeated runs can share it. A
        // failure here stops the test functions from running.
        QVERIFY(QDir().mkpath(m_out));
    }

    // Qt Test finds this by name, as the test function's name plus _data. The column name must
    // match the one given to QFETCH.
    void controls_data()
    {
        QTest::addColumn<bool>("arabic");
        QTest::newRow("en") << false;
        QTest::newRow("ar") << true;
    }
    void controls()
    {
        QFETCH(bool, arabic);
        SetApplicationLanguage(arabic);
        // The scoped pointer frees the form even when a check below fails and returns early.
        QScopedPointer<QWidget> form(buildGallery());
        form->show();
        QCOMPARE(form->layoutDirection(), arabic ? Qt::RightToLeft : Qt::LeftToRight);
        QVERIFY(save(form.data(), QStringLiteral("controls-") + (arabic ? "ar" : "en")));
    }

    void dialogs_data() { controls_data(); }
    void dialogs()
    {
        QFETCH(bool, arabic);
        SetApplicationLanguage(arabic);
        const QString suffix = arabic ? QStringLiteral("-ar") : QStringLiteral("-en");
        DialogRecorder recorder(QStringLiteral("BtnOk"));
        QStringList saved;
        QString next;
        // The callback captures next and saved by reference, so next has to be set before each
        // dialog is opened. A stale name would overwrite the previous picture and still be
        // counted.
        recorder.inspect = [&](QDialog *d) {
            if (save(d, next + suffix))
                saved << next;
            // Runs after the capture, since clicking may close the dialog. Dialogs without a
            // visible BtnNo are left to the recorder.
            if (auto *no = d->findChild<QAbstractButton *>(QStringLiteral("BtnNo")); no && no->isVisible())
                no->click();
        };
        next = QStringLiteral("msg-error");
        ShowError(arabic ? QStringLiteral("لا يمكن فتح الوثيقة لأنها مسحوبة بواسطة مستخدم آخر.")
                         : QStringLiteral("The document cannot be opened because another user checked it out."));
        next = QStringLiteral("msg-info");
        ShowMsg(arabic ? QStringLiteral("تم الحفظ.") : QStringLiteral("Saved."));
        next = QStringLiteral("msg-sure");
        Sure(arabic ? QStringLiteral("سيتم حذف المجلد وكل ما فيه.") : QStringLiteral("The folder and everything in it will be deleted."), false);
        next = QStringLiteral("calendar-gregorian");
        // Dates are passed as year, month and day digits in one integer: 20240310 is 10 March
        // 2024, and 14450901 below is day 1 of month 9 in Hijri year 1445. The flag must match the
        // calendar the number is written in.
        int date = 20240310;
        SelectDate(date, false);
        next = QStringLiteral("calendar-hijri");
        date = 14450901;
        SelectDate(date, true);
        // One entry is expected for each of the five dialogs above. A failed save or a dialog that
        // never reached the callback leaves the list short, so adding a dialog means raising this
        // number.
        QCOMPARE(saved.size(), 5);
    }
};

// Supplies main(), including the application object that widgets need. The moc include after it is
// required because the Q_OBJECT class is defined in a source file, not a header.
QTEST_MAIN(TestGallery)
#include "tst_gallery.moc"
