// The late-treatments window.
#include "treatments/treatmentlate.h"

#include "archive/searchpanel.h"
#include "client/clientmainform.h"
#include "client/datamodule.h"
#include "client/dialoghelpers.h"
#include "client/listhelpers.h"
#include "client/notifications.h"
#include "client/screenwindow.h"
#include "core/dates.h"
#include "core/errors.h"
#include "core/language.h"
#include "core/registries.h"
#include "data/dataset.h"
#include "data/datasource.h"
#include "data/field.h"
#include "treatments/latedays.h"
#include "treatments/treatmentprocs.h"
#include "ui/formroutines.h"
#include "ui/grids/tx60dbgrid.h"
#include "ui/grids/txcolumns.h"
#include "ui/lookupcombo.h"
#include "ui/tx11form.h"
#include "workflow/latecondition.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Searches for late treatments and lists them with their days of delay. Search() fixes the day,
// turns the controls into criteria and a condition, and opens the result, while the calculated
// fields work out the late days of each row against that same day. Editing, history and printing
// all work on the search result, so they depend on a search having been run. The first search can
// run by itself when the window is opened for that purpose.
const QString kProvider = QStringLiteral("Treatment_Latedb");
const QString kWindowName = QStringLiteral("TreatmentLate");

} // namespace

// Builds the criteria controls, the result dataset with its calculated fields, and the grid. The
// dataset is tied to its server before the optional first search at the end, which needs all of
// them in place.
TTreatmentLate::TTreatmentLate(bool showLate, QWidget *parent)
    : ScreenWindow(kWindowName, QStringLiteral("التأخير  فى المعاملات"), QStringLiteral("Treatment  Late"), parent),
      iShowLatetreatment(showLate)
{
    QVBoxLayout *layout = windowLayout();

    auto *box = new QWidget(this);
    auto *g = new QGridLayout(box);
    ChNeedFollow = new QCheckBox(BiStr(QStringLiteral("يحتاج متابعة"), QStringLiteral("Need follow ")), box);
    ChNeedFollow->setChecked(true);
    // Checked and disabled, so the user can't remove this condition and each search asks for
    // treatments that need follow-up.
    ChNeedFollow->setEnabled(false);
    g->addWidget(ChNeedFollow, 0, 0);
    addDateRangeRow(g, box, 1, 1, mustReply, QStringLiteral("تاريخ وجوب الرد"), QStringLiteral("Must Reply  Date"));
    addDateRangeRow(g, box, 2, 1, reply, QStringLiteral("تاريخ الرد"), QStringLiteral("Reply  Date"));
    chDeadeLine_Date = new QCheckBox(
        BiStr(QStringLiteral("معاملة متاخر فى التوجيه"), QStringLiteral("Expired deadline assignment ")), box);
    chDeadeLine_Date->setChecked(true);
    g->addWidget(chDeadeLine_Date, 3, 0);
    addUsersUnderMyManageRow(g, box, 4, 1, ChUnderMyCntr, cmbUnderMyCntr);
    g->setColumnStretch(3, 1);

    QVBoxLayout *side = addTreatmentResultCommands(this);
    auto *top = new QHBoxLayout;
    top->addWidget(box, 1);
    top->addLayout(side);
    layout->addLayout(top);

    searchDb = new DataSet(this);
    searchDb->setReadOnly(true);
    // Locked arrives as a number; the grid shows this Boolean instead, true for any value but 0.
    searchDb->addCalculatedField(QStringLiteral("bLocked"), FieldType::Boolean);
    searchDb->addCalculatedField(QStringLiteral("LateDayes"), FieldType::Integer);
    // The follow-up dates as every screen shows dates (none for 0), not as stored numbers.
    searchDb->addCalculatedField(QStringLiteral("FollowMustReplyDateText"), FieldType::String, 20);
    searchDb->addCalculatedField(QStringLiteral("FollowReplyDateText"), FieldType::String, 20);
    addStatusDateText(*searchDb);
    // Runs for the rows of the result and reads m_today, so Search() has to set the day before it
    // opens the dataset.
    searchDb->onCalcFields = [this](DataSet &d) {
        d.fieldByName(u"bLocked")->setValue(d.fieldByName(u"Locked")->asInteger() != 0);
        d.fieldByName(u"FollowMustReplyDateText")->setAsString(displayDate(d.fieldByName(u"FollowMustReplyDate")->asInteger()));
        d.fieldByName(u"FollowReplyDateText")->setAsString(displayDate(d.fieldByName(u"FollowReplyDate")->asInteger()));
        showStatusDateText(d);
        const int days = treatmentLateDays(d.fieldByName(u"FollowMustReplyDate")->asInteger(),
                                           d.fieldByName(u"FollowReplyDate")->asInteger(), m_today);
        // With 0 or fewer days the field is left unset and the cell stays empty; 5 days late shows
        // 5.
        if (days > 0)
            d.fieldByName(u"LateDayes")->setValue(days);
    };
    DS = new DataSource(searchDb, this);
    G = new Tx60DBGrid(this);
    // The field names must match the query's columns or the calculated fields added above,
    // spelling included: "LateDayes" is the name on both sides.
    const FieldColumnSpec columns[] = {
        {"type_Name", "النوع", "Type", 80},
        {"Treatment_id", "رقم المعاملة", "Treat  id", 70},
        {"treatment_Serial", "السريال", "Serial", 90},
        {"Treatment_Name", "اسم المعاملة", "Treatment  name", 170},
        {"FollowPeriod", "فترة المتابعة", "Follow Period", 95},
        {"FollowMustReplyDateText", "تاريخ وجوب الرد", "Must Reply Date", 115},
        {"FollowReplyDateText", "تاريخ الرد", "Reply Date", 90},
        {"LateDayes", "ايام التأخير", "Late Days", 75},
        {"priority_level_Name", "الأولوية", "Priority", 70},
        {"File_OF_Saved_Name", "ملف الحفظ", "Saved File", 80},
        {"Treat_Direction_Name", "الاتجاه", "Direction", 70},
        {"Treat_Source_type_Name", "نوع المصدر", "Source type", 80},
        {"Caption", "اسم المجلد", "Folder ", 100},
        {"bLocked", "مغلق", "Locked", 50},
        {"FlowName", "خريطة التدفق", "Flow Name", 90},
        {"State_name", "الحالة", "Status", 90},
    };
    addTreatmentResultColumns(G, columns);
    G->setDataSource(DS);
    SetGridBooleanColumProb(this, QStringLiteral("bLocked"));
    layout->addWidget(G, 1);
    xRecordCount = new QLabel(this);
    xRecordCount->setObjectName(QStringLiteral("xRecordCount"));
    layout->addWidget(xRecordCount);

    connect(G, &QAbstractItemView::doubleClicked, this, [this] {
        // A double click before the first search, or after clearing, finds the dataset closed and
        // does nothing.
        if (searchDb->active())
            HandleErrors([this] { editTreatment(); });
    });

    searchDb->setRemoteServer(&DM->TdocAdmin);
    searchDb->setProviderName(kProvider);
    fillUsersUnderMyManage(cmbUnderMyCntr);
    resize(1000, 620);
    Fx->Loaded();
    // Comes last, when the controls that criteria() reads are filled. HandleErrors keeps a failed
    // search from leaving the constructor as an exception, so the empty window still opens.
    if (iShowLatetreatment)
        HandleErrors([this] { Search(); });
}

// Collects the state of the controls without running anything. The day is the one last set by
// Search(), so calling this earlier gives criteria without a current day. The list of other users
// keeps its default unless its check box is set.
TreatmentLateCriteria TTreatmentLate::criteria() const
{
    TreatmentLateCriteria c;
    c.needFollow = ChNeedFollow->isChecked();
    c.mustReplyFrom = mustReply.fromDate();
    c.mustReplyTo = mustReply.toDate();
    c.replyFrom = reply.fromDate();
    c.replyTo = reply.toDate();
    c.deadline = chDeadeLine_Date->isChecked();
    c.automatic = iShowLatetreatment;
    c.today = m_today;
    if (ChUnderMyCntr->isChecked())
        c.others = chosenUsersUnderMyManage(cmbUnderMyCntr);
    return c;
}

void TTreatmentLate::Search()
{
    searchDb->close();
    xRecordCount->clear();
    // Taken from the server once per search, so the condition and the late days in the grid use
    // the same day even if midnight passes while the list is open.
    m_today = serverToday();
    // Must be built before the flag is cleared on the next line, because criteria() passes that
    // flag on as "automatic".
    const QString where = treatmentLateWhere(criteria());
    iShowLatetreatment = false; // later searches use the check boxes
    openSearchResult(searchDb, xRecordCount, kProvider, where);
}

// Empties the result and its count but leaves the criteria as the user set them, so the same
// search can be repeated.
void TTreatmentLate::searchClear()
{
    searchDb->close();
    xRecordCount->clear();
}

void TTreatmentLate::editTreatment()
{
    editResultTreatment(searchDb);
}

void TTreatmentLate::showHistory()
{
    showResultTreatmentHistory(searchDb);
}

void TTreatmentLate::Print()
{
    printSearchResult(searchDb, QStringLiteral("Treatment_Late"),
                      BiStr(QStringLiteral(" قائمة المعاملات  المتأخرة"), QStringLiteral("Late Treatments list Report")));
}

// showLate reaches the window through its constructor only, so it takes effect when a window is
// created. A true value makes that window run its first search at once; false opens it with an
// empty list.
void SearchTreatmentLate(bool showLate)
{
    static QPointer<TTreatmentLate> window;
    openScreen(window, QStringLiteral("Treatment_Late"), [showLate] { return new TTreatmentLate(showLate); });
}
