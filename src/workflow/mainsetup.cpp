// The setup window hosting the metadata, object-table, workflow and treatment-table editors.
#include "workflow/mainsetup.h"

#include "client/screenwindow.h"
#include "workflow/lookuptables.h"
#include "workflow/workflowedit.h"

#include "admin/customfields.h"
#include "admin/docclasses.h"
#include "admin/valuelists.h"
#include "client/clientmainform.h"
#include "client/dialoghelpers.h"
#include "client/listhelpers.h"
#include "core/errors.h"
#include "core/language.h"
#include "core/registries.h"
#include "objects/objectdesigner.h"
#include "ui/formroutines.h"
#include "ui/tx11form.h"
#include "ui/tx11pagecontrol.h"
#include "ui/tx11panel.h"

#include <QHBoxLayout>
#include <QTabBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <functional>

namespace {

// Set as the window's object name in the constructor.
const QString kWindowName = QStringLiteral("MainSetup");

// One row of the page list. The screen key does three jobs: it names the right to check, the
// sheet's object name and the entry in mainSetupScreens, so changing it affects all three.
struct SetupPage
{
    bool treatments;          // the second outer page
    const char *screenKey;
    QString captionA, captionE; // empty: the hosted editor gives the page its caption
    std::function<void(Tx11TabSheet *)> embed;
};

// Builds a fresh list at each call; it holds only descriptions, never the sheets. The constructor,
// fillPages, the unsaved-work check and mainSetupScreens all walk it, so its order is both the tab
// order and the order of filling.
QList<SetupPage> setupPages()
{
    // The inner lambda keeps only the pointer to the key. That holds because the keys passed below
    // are string literals, which live as long as the program; a temporary string would dangle.
    const auto lookup = [](const char *key) {
        return [key](Tx11TabSheet *sheet) { embedLookupTable(QLatin1String(key), sheet); };
    };
    return {
        {false, "Setup_Value_List", QStringLiteral("القوائم قائمة مخصصة "), QStringLiteral("Value Lists"),
         [](Tx11TabSheet *s) { ShowSetupValueList_(s); }},
        {false, "Setup_Properities_form", QStringLiteral("حقول مختارة"), QStringLiteral("Custom Fields"),
         [](Tx11TabSheet *s) { ShowSetupProperities_(s); }},
        {false, "Setup_Classes", QStringLiteral("اعداد تصنيف"), QStringLiteral("Setup Classes"),
         [](Tx11TabSheet *s) { ShowSetupClasses_(s); }},
        {false, "Migrate_Form", QStringLiteral("الموضوعات"), QStringLiteral("Objects Data"),
         [](Tx11TabSheet *s) { ObjectEdits_(s); }},
        {false, "State_Edit", QStringLiteral("تحرير الحالة"), QStringLiteral("State  Edit"), lookup("State_Edit")},
        {false, "WorkFlow_Edit", QStringLiteral("خريطة التدفق "), QStringLiteral("Workflow "),
         [](Tx11TabSheet *s) { WorkFlow_Edits_(s); }},
        {true, "Treat_type", {}, {}, lookup("Treat_type")},
        {true, "Treat_Entity", {}, {}, lookup("Treat_Entity")},
        {true, "Treat_priority_level", {}, {}, lookup("Treat_priority_level")},
        {true, "Treat_File_OF_Saved", {}, {}, lookup("Treat_File_OF_Saved")},
        {true, "Treat_Source_type", {}, {}, lookup("Treat_Source_type")},
        {true, "Treat_Direction", {}, {}, lookup("Treat_Direction")},
        {true, "Treat_Relationships", {}, {}, lookup("Treat_Relationships")},
    };
}

// The inner page control arrives without a parent; adding it to the sheet's layout makes the sheet
// its parent and owner.
Tx11TabSheet *outerPage(Tx11PageControl *outer, const QString &a, const QString &e, Tx11PageControl *inner)
{
    auto *sheet = new Tx11TabSheet(a, e, outer);
    sheet->SetPageControl(outer);
    auto *l = new QVBoxLayout(sheet);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(inner);
    return sheet;
}

} // namespace

TMainSetup::TMainSetup(QWidget *parent) : QWidget(parent)
{
    setObjectName(kWindowName);
    // Closing deletes the window, which in turn clears the QPointer in ShowMainSetup.
    setAttribute(Qt::WA_DeleteOnClose);
    Fx = new Tx11Form(this);
    Fx->SetCapA(QStringLiteral("الاعدادات الاساسية "));
    Fx->SetCapE(QStringLiteral("Main Setup"));
    Fx->SetOptions(Fx->Options() | FoAutoFree | FoCheckModified);
    // The editors' pages hold the work to keep; the migration page's lists are its own scratch.
    Fx->UnsavedWork = [this] {
        // Gives the name of the first page with changed content, in list order. A page whose
        // caption is blank answers with the window's caption instead, because an empty text would
        // read as nothing to keep.
        for (const SetupPage &p : setupPages())
            if (qstrcmp(p.screenKey, "Migrate_Form") != 0)
                if (Tx11TabSheet *sheet = pageOf(QLatin1String(p.screenKey)))
                    if (!formModifiedComponent(sheet).isEmpty())
                        return sheet->caption().trimmed().isEmpty() ? Fx->Caption() : sheet->caption().simplified();
        // Empty means that no page holds unsaved work.
        return QString();
    };

    auto *layout = new QVBoxLayout(this);
    auto *caption = new Tx11Panel(QStringLiteral("الاعدادات الاساسية "), QStringLiteral("Main Setup"), this);
    caption->setFixedHeight(28);
    layout->addWidget(caption);
    Outer = new Tx11PageControl(this);
    Outer->setObjectName(QStringLiteral("Outer"));
    Setup = new Tx11PageControl;
    Setup->setObjectName(QStringLiteral("Setup"));
    Treatments = new Tx11PageControl;
    Treatments->setObjectName(QStringLiteral("Treatments"));
    // The setup pages are added first and the treatment pages second; focusPages relies on the
    // second having index 1.
    outerPage(Outer, QStringLiteral("اعدادات خريطة التدفق والفئات "), QStringLiteral("Work flow and classes setup"), Setup);
    outerPage(Outer, QStringLiteral("اعداد بيانات المعاملات "), QStringLiteral("Treatments setup data"), Treatments);
    layout->addWidget(Outer, 1);

    // The sheets are made here, empty, and filled only when the window opens. Treatment sheets
    // have no caption until their editor supplies it.
    for (const SetupPage &p : setupPages()) {
        Tx11PageControl *inner = p.treatments ? Treatments : Setup;
        auto *sheet = new Tx11TabSheet(p.captionA, p.captionE, inner);
        // pageOf finds the sheet again by this name, so it must be exactly the screen key and
        // unique among the window's tab sheets.
        sheet->setObjectName(QLatin1String(p.screenKey));
        sheet->SetPageControl(inner);
    }

    auto *bottom = new QHBoxLayout;
    btnExit = addCommandButton(this, QStringLiteral("btnExit"), QStringLiteral("خروج"), QStringLiteral("Exit"));
    bottom->addStretch(1);
    bottom->addWidget(btnExit);
    layout->addLayout(bottom);
    connect(btnExit, &QPushButton::clicked, this, &QWidget::close);
    Fx->BeforeOpen = [this](QWidget *, bool &) {
        // Filling comes before the queued focus call, which runs only once control is back in the
        // event loop.
        fillPages();
        // Ctrl+Tab turns the pages from the moment the window opens: it turns the page control
        // around the focus, and with the focus on nothing inside the window it would go to the
        // main window's other windows. The focus starts on the shown pages' tabs (after the
        // main window has activated the window, which moves the focus itself).
        QMetaObject::invokeMethod(this, [this] { focusPages(); }, Qt::QueuedConnection);
    };
    Fx->Loaded();
    resize(900, 620);
}

TMainSetup::~TMainSetup() = default;

// Index 1 is the treatments page, from the order of the two outerPage calls in the constructor; a
// further outer page would need a case of its own here.
void TMainSetup::focusPages()
{
    Tx11PageControl *pages = Outer->currentIndex() == 1 ? Treatments : Setup;
    pages->tabBar()->setFocus(Qt::OtherFocusReason);
}

// The search goes through all levels below the window, so it finds sheets of both inner page
// controls. The type filter skips other widgets of the same name; an unknown key gives null.
Tx11TabSheet *TMainSetup::pageOf(const QString &screenKey) const
{
    return findChild<Tx11TabSheet *>(screenKey);
}

void TMainSetup::fillPages()
{
    SetformTheme(this);
    for (const SetupPage &p : setupPages()) {
        // Not tested for null: the constructor made one sheet for each entry of the same list.
        Tx11TabSheet *sheet = pageOf(QLatin1String(p.screenKey));
        // A page without the Open right loses its tab and its editor is never created, so no data
        // is read for it.
        if (!CanUserDoOperation(QLatin1String(p.screenKey), QStringLiteral("Open"))) {
            sheet->SetTabVisible(false);
            continue;
        }
        try {
            p.embed(sheet);
        } catch (const EAbort &) {
            // An abort ends the filling without a message; pages listed after this one are not
            // embedded.
            return;
        } catch (const std::exception &e) {
            // Any other failure is shown and likewise ends the loop, so one broken connection does
            // not raise a message for each page.
            ShowError(QStringLiteral("Exception: ") + errorMessage(e));
            return;
        }
    }
}

QStringList mainSetupScreens()
{
    // The same keys serve for opening the window and for registering its procedure, so both ask
    // about the same set of rights.
    QStringList keys;
    for (const SetupPage &p : setupPages())
        keys << QLatin1String(p.screenKey);
    return keys;
}

void ShowMainSetup()
{
    // The window has no right of its own: it opens for a user holding one of its pages, each of
    // which checks its own.
    static QPointer<TMainSetup> window;
    openScreen(window, mainSetupScreens(), [] { return new TMainSetup; });
}

void RegisterMainSetupScreens()
{
    // Passing the page keys ties the procedure to the rights of the pages, as the window has no
    // key of its own.
    RegisterProc(QStringLiteral("ShowMainSetup"), [] { HandleErrors(ShowMainSetup); }, mainSetupScreens());
}
