// Server-call wrappers with their codings and failure handling.
#include "client/commonclient.h"

#include "client/datamodule.h"
#include "client/formcalendar.h"
#include "core/dates.h"
#include "core/errors.h"
#include "core/logfile.h"
#include "data/dataset.h"
#include "ui/modal.h"

namespace {

// Thin wrappers between the screens and the docAdmin proxy. Most go through admin(), which throws
// when there is no connection, so callers meet an exception and not a null pointer. Calls such as
// Exec_S show the server's error text when the server answers false. SetTable binds a dataset to a
// provider and AfterPost_ later sends its edits back; both turn exceptions into a shown message,
// while closeServerProvider stays silent.
TdocAdminClient &admin()
{
    if (!docAdmin)
        throw AppError(QStringLiteral("Not connected to the server."));
    return *docAdmin;
}

// The server's kept text, or the text the caller already has when the server kept none.
QString serverErrorText(const QString &fallback)
{
    // Asking for the text is itself a server call that can fail; that failure is swallowed so the
    // caller's own text can still be shown.
    QString text;
    try {
        text = admin().ErrorMessage();
    } catch (...) {
    }
    return text.isEmpty() ? fallback : text;
}

} // namespace

QVariant DLookup_S(const QString &TableName, const QString &FieldName, const QString &Criteria)
{
    return QVariant(admin().DLookup(TableName, FieldName, Criteria));
}

int Get_Next_ID_S(const QString &TableName, const QString &FieldName, const QString &Criteria)
{
    return admin().Get_Next_ID(TableName, FieldName, Criteria);
}

QVariant GetNextID(const QString &TableName, const QString &FieldName, const QString &Criteria)
{
    // The variant holds an int, so a failed lookup arrives as a valid 0 and not as a null variant.
    return QVariant(Get_Next_ID_S(TableName, FieldName, Criteria));
}

int DCount_S(const QString &TableName, const QString &Criteria)
{
    return admin().DCount(TableName, Criteria);
}

bool Exec_S(const QString &Ps)
{
    if (admin().Exec(Ps))
        return true;
    ShowError(admin().ErrorMessage());
    return false;
}

void SetProviderEncrParams(const QString &ProvName, const QString &Ps)
{
    if (!admin().SetProviderEncrParams(ProvName, Ps))
        ShowError(admin().ErrorMessage());
}

bool AddCalssFieldsEncrToDocListView(const QString &FieldList_ids, const QString &EncrSQLWhere, QString &FieldsNames)
{
    if (admin().AddCalssFieldsEncrToDocListView(FieldList_ids, EncrSQLWhere, FieldsNames))
        return true;
    ShowError(admin().ErrorMessage());
    return false;
}

bool AddTreatmentRelationShip(Currency Maintreatment_ID, Currency Related_Treatment_ID, int pFolder_id, int pUser_ID,
                              int Rel_ID, const QString &RelName, const QString &Remark)
{
    // Unlike the wrappers above, a false answer is passed on without a message; telling the user
    // is left to the caller.
    return admin().AddTreatmentRelationShip(Maintreatment_ID, Related_Treatment_ID, pFolder_id, pUser_ID, Rel_ID,
                                            RelName, Remark);
}

void SetTable(DataSet &db_, const QString &provider_Name, const QString &SQL, const QString &CRI, bool AutoOpen)
{
    try {
        db_.close();
        if (!DM)
            throw AppError(QStringLiteral("No connection component."));
        db_.setRemoteServer(&DM->TdocAdmin);
        db_.setProviderName(provider_Name);
        // The SQL travels through the docAdmin proxy, while the rows come through DM's provider
        // connection. It must be sent before open(), which reads what the provider then holds.
        admin().SetProviderSQLEncr(provider_Name, SQL, CRI);
        if (AutoOpen)
            db_.open();
    } catch (const EAbort &) {
    } catch (const std::exception &e) {
        ShowError(QStringLiteral("Error: ") + errorMessage(e));
    }
}

void closeServerProvider(const QString &provider)
{
    // docAdmin is tested directly because admin() would throw without a connection, and a missing
    // connection only means there is nothing to close.
    try {
        // Windows let their providers go as they are destroyed: no wait for the server here.
        if (docAdmin && !provider.isEmpty())
            docAdmin->CloseProviderLater(provider);
    } catch (...) {
        // the window is going away; the provider stays until the session ends
    }
}

void closeDataSetProvider(DataSet &ds, const QString &provider)
{
    ds.close();
    closeServerProvider(provider);
}

bool AfterPost_(DataSet &DataSet, const QString &PName)
{
    try {
        // An exception here skips the refresh, so the server re-queries only after the changes
        // went in.
        DataSet.applyUpdates(0);
        admin().RefreshProvider(PName);
        return true;
    } catch (const std::exception &e) {
        // A refused row carries the server's own text for that row; the kept text of the
        // class answers for everything else.
        const QString own = errorMessage(e);
        LogAdd(QStringLiteral("AfterPost_ %1: %2").arg(PName, own));
        ShowError(QStringLiteral("Error: ") + (own.isEmpty() ? serverErrorText(own) : own));
        // A cancel that fails as well must not escape: the error is already shown and the caller
        // still gets false.
        try {
            DataSet.cancelUpdates();
        } catch (...) {
        }
        return false;
    }
}

int convert_Date(const QDateTime &pDate)
{
    // The time of day is dropped: 15 March 2024 14:30 gives 20240315.
    return QDateToInt(pDate.date());
}

bool Select_Date(int &pDate, bool PHijriCalendar)
{
    TTFormCalendar f(nullptr);
    f.CalendarHijri = PHijriCalendar;
    // A nonzero pDate is taken as it stands, so it should already be in the calendar asked for;
    // only today's date is converted here.
    int start = pDate;
    if (start == 0) {
        start = todayInt();
        if (PHijriCalendar)
            start = ConvertDate(start);
    }
    f.CurDate = start;
    f.FxBeforeOpen();
    const int result = execModal(&f, QDialog::Rejected, QStringLiteral("Calendar: cancelled (no display)"));
    bool ok = false;
    if (result == QDialog::Accepted) {
        int picked = f.CurDate;
        // The form can hand back a date of the other calendar; it is converted so that pDate keeps
        // the caller's calendar. After a cancel pDate is untouched.
        if (IsHijri(picked) != PHijriCalendar)
            picked = ConvertDate(picked);
        pDate = picked;
        ok = true;
    }
    return ok;
}
