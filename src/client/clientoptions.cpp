// Option rows: names, kinds, defaults and fixed ids, in the order they are read. The mail
// sender's password is not among them: the server keeps it out of the Settings table and out of
// the client's reach.
#include "client/clientoptions.h"

#include "client/commonclient.h"
#include "core/commontypes.h"
#include "core/errors.h"
#include "core/logfile.h"
#include "core/paths.h"
#include "data/dataset.h"

#include <QDir>

#include <functional>

namespace {

// Selects how fromText parses the stored string. The way back needs no kind, because toText goes
// by the type held in the QVariant.
enum class Kind { Text, Bool, Int, Real };

// One row of the option table, tying a setting's name to a field of TSetupDataRec. The entries
// below fill it by position, so a new member in the middle means changing the three macros and
// each entry written out by hand.
struct Option
{
    const char *name;
    Kind kind;
    // A function rather than a value, so a default that depends on the program folder is worked
    // out when it is asked for, not when the list is built.
    std::function<QVariant()> def;
    // A value above 0 is the Setting_id a new row gets; 0 makes saveOptionRow ask for the next
    // free one.
    int id;
    std::function<QVariant(const TSetupDataRec &)> get;
    std::function<void(TSetupDataRec &, const QVariant &)> set;
};

// The field argument is pasted behind "r.", so a nested member such as Mail.Host works as well as
// a plain one. The lambdas capture nothing, hence d must be an expression that needs no local
// variable.
#define TEXT(n, field, d, id) Option{n, Kind::Text, [] { return QVariant(QString(d)); }, id, \
    [](const TSetupDataRec &r) { return QVariant(r.field); }, [](TSetupDataRec &r, const QVariant &v) { r.field = v.toString(); }}
#define BOOL(n, field, d, id) Option{n, Kind::Bool, [] { return QVariant(bool(d)); }, id, \
    [](const TSetupDataRec &r) { return QVariant(r.field); }, [](TSetupDataRec &r, const QVariant &v) { r.field = v.toBool(); }}
#define INT(n, field, d, id) Option{n, Kind::Int, [] { return QVariant(int(d)); }, id, \
    [](const TSetupDataRec &r) { return QVariant(r.field); }, [](TSetupDataRec &r, const QVariant &v) { r.field = v.toInt(); }}

// Puts sub straight behind ProgPath(), so the separator between them has to come from ProgPath()
// itself. With "C:/App/" and "Archive" the result on Windows is "C:\App\Archive\".
QString progFolder(const char *sub) { return QDir::toNativeSeparators(ProgPath() + QLatin1String(sub) + u'/'); }

// Returns the same list on each call. It is built once, at the first call, and never changes
// afterwards, so pointers to its elements stay valid; SaveSetupData relies on that.
const QList<Option> &options()
{
    static const QList<Option> list = {
        TEXT("Version", Version, QStringLiteral("1.0.47"), 1),
        Option{"Storage_path", Kind::Text, [] { return QVariant(progFolder("Archive")); }, 2,
               [](const TSetupDataRec &r) { return QVariant(r.Storage_path); },
               [](TSetupDataRec &r, const QVariant &v) { r.Storage_path = v.toString(); }},
        BOOL("DoBackup", DoBackup, false, 3),
        Option{"BackupPath", Kind::Text, [] { return QVariant(progFolder("BackUp")); }, 4,
               [](const TSetupDataRec &r) { return QVariant(r.BackupPath); },
               [](TSetupDataRec &r, const QVariant &v) { r.BackupPath = v.toString(); }},
        INT("BackupCount", BackupCount, 10, 5),
        INT("BackupLastDate", BackupLastDate, 0, 6),
        TEXT("LastBarcodeDocSerial", LastBarcodeDocSerial, QStringLiteral("0"), 7),
        BOOL("Enable_File_Name_Format", Enable_File_Name_Format, false, 0),
        TEXT("NamePrefix", NamePrefix, QString(), 0),
        TEXT("NamePostfix", NamePostfix, QString(), 0),
        TEXT("DateFormat", DateFormat, QStringLiteral("dd/mm/yyyy"), 0),
        TEXT("DateSeparator", DateSeparator, QStringLiteral("-"), 0),
        TEXT("TimeFormat", TimeFormat, QStringLiteral("hh:mm:ss"), 0),
        BOOL("Orignal_File_Name", Orignal_File_Name, true, 0),
        BOOL("Add_Date", Add_Date, false, 0),
        BOOL("Add_Time", Add_Time, false, 0),
        BOOL("Numbering", Numbering, false, 0),
        BOOL("User_ID", User_id, false, 0),
        TEXT("NameSeparator", NameSeparator, QString(), 0),
        Option{"AutoMailSendLastDate", Kind::Real, [] { return QVariant(0.0); }, 0,
               [](const TSetupDataRec &r) { return QVariant(r.AutoMailSendLastDate); },
               [](TSetupDataRec &r, const QVariant &v) { r.AutoMailSendLastDate = v.toDouble(); }},
        BOOL("AllowMailSender", AllowMailSender, false, 0),
        TEXT("Mail.SenderAdress", Mail.SenderAdress, QStringLiteral("0"), 0),
        TEXT("Mail.Host", Mail.Host, QStringLiteral("smtp.gmail.com"), 0),
        INT("Mail.Port", Mail.Port, 587, 0),
        INT("Mail.AbsenceDay", Mail.AbsenceDay, 3, 0),
        TEXT("Mail.BCC", Mail.BCC, QString(), 0),
        TEXT("Mail.CC", Mail.CC, QString(), 0),
        BOOL("Mail.Automatic", Mail.Automatic, false, 0),
        TEXT("Mail.sendTime", Mail.sendTime, QStringLiteral("00:00"), 0),
        BOOL("Mail.SendAutoToManager", Mail.SendAutoToManager, false, 0),
        INT("Mail.DayNumber", Mail.DayNumber, 1, 0),
        BOOL("Mail.SendPrevMonthReport", Mail.SendPrevMonthReport, true, 0),
        BOOL("Mail.IsSentEmail", Mail.IsSentEmail, false, 0),
        INT("Dept_Table_Id", Dept_Table_Id, 0, 0),
        INT("Emp_Table_Id", Emp_Table_Id, 0, 0),
        TEXT("Dept_Table", Dept_Table, QString(), 0),
        TEXT("Dept_Field_Key", Dept_Field_Key, QString(), 0),
        TEXT("Emp_Table", Emp_Table, QString(), 0),
        TEXT("Emp_Field_Key", Emp_Field_Key, QString(), 0),
        TEXT("Dept_Field_Name", Dept_Field_Name, QString(), 0),
        TEXT("Emp_Field_Name", Emp_Field_Name, QString(), 0),
        BOOL("Each_treatment_type_has_a_separate_arrangement", Each_treatment_type_has_a_separate_arrangement, false, 0),
        BOOL("Disallow_edit_treatment_ID", Disallow_edit_treatment_ID, false, 0),
        INT("DepartmentClass_Id", DepartmentClass_Id, 0, 0),
        INT("EmployeeClass_Id", EmployeeClass_Id, 0, 0),
        TEXT("DepartmentClass_Name", DepartmentClass_Name, QString(), 0),
        TEXT("EmployeeClass_Name", EmployeeClass_Name, QString(), 0),
        TEXT("TreatPart1", TreatPart1, QStringLiteral("Treatment_id"), 0),
        TEXT("TreatPart2", TreatPart2, QStringLiteral("0"), 0),
        TEXT("TreatPart3", TreatPart3, QStringLiteral("0"), 0),
        BOOL("UseCustomSerial", UseCustomSerial, false, 0),
        INT("TreatPart1Digits", TreatPart1Digits, 0, 0),
        INT("TreatPart2Digits", TreatPart2Digits, 0, 0),
        INT("TreatPart3Digits", TreatPart3Digits, 0, 0),
        BOOL("UseHijri", UseHijri, false, 0),
        BOOL("Each_dept_has_separate_Order", Each_dept_has_separate_Order, false, 0),
        TEXT("TreatSerialSepartor", TreatSerialSepartor, QStringLiteral("/"), 0),
    };
    return list;
}

// The form in which names are stored and looked up: " Mail.Port " becomes "MAIL.PORT".
QString normalised(const QString &name) { return name.trimmed().toUpper(); }

// Gives the text kept in Setting_value. saveOptionRow also compares this text with the stored one,
// so a change of format here would make unchanged settings look changed and be written again.
QString toText(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Bool: return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    // Seventeen significant digits are enough for a double to come back from its text exactly;
    // fewer could alter the value between saving and reading.
    case QMetaType::Double: return QString::number(v.toDouble(), 'g', 17);
    default: return v.toString();
    }
}

// The reverse of toText. Text that doesn't fit the kind yields def instead of an error: "abc" for
// Mail.Port gives 587, and "yes" for a Bool gives that option's default.
QVariant fromText(const QString &text, Kind kind, const QVariant &def)
{
    bool ok = false;
    switch (kind) {
    case Kind::Text: return text;
    case Kind::Bool:
        // Letter case is ignored because two spellings arrive here: "True" from toText, and "true"
        // when ReadOptions turns a Bool default into text with QVariant::toString.
        if (text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0 || text == QLatin1String("1"))
            return true;
        if (text.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0 || text == QLatin1String("0"))
            return false;
        return def;
    case Kind::Int: {
        const int v = text.trimmed().toInt(&ok);
        return ok ? QVariant(v) : def;
    }
    case Kind::Real: {
        double v = text.trimmed().toDouble(&ok);
        // The first attempt accepts only a point as decimal sign. This one takes the system's
        // notation, so "45000,5" is read as 45000.5 where the comma is the decimal sign.
        if (!ok)
            v = QLocale::system().toDouble(text.trimmed(), &ok);
        return ok ? QVariant(v) : def;
    }
    }
    return def;
}

// A setting is identified by user, department and name together, and a hit leaves db on that row
// for the caller to read or edit. Ignoring case also finds rows whose names were not stored in
// capitals.
bool locateRow(DataSet &db, const QString &name, int User_id, int Dept_ID)
{
    return db.locate(QStringLiteral("User_ID;Dept_ID;Setting_name"), QVariantList{User_id, Dept_ID, name},
                     DataSet::LocateCaseInsensitive);
}

const QString SelectSettings = QStringLiteral("Select * from Settings");

} // namespace

// The names come in list order and as spelled in the table, not in the capitals saveOptionRow
// writes, so a comparison with Setting_name has to ignore case.
QStringList clientOptionNames()
{
    QStringList names;
    for (const Option &o : options())
        names << QString::fromLatin1(o.name);
    return names;
}

// Reading can write: a missing row is created with the default. No exception leaves this function;
// whatever goes wrong, the caller gets PDefault.
QVariant readOptionRow(DataSet &db, const QString &SettingName, const QVariant &PDefault, int User_id, int Dept_ID,
                       int settingId)
{
    try {
        const QString name = normalised(SettingName);
        QVariant value;
        if (locateRow(db, name, User_id, Dept_ID)) {
            value = db.fieldByName(u"Setting_value")->value();
        } else {
            // The outcome is ignored on purpose of the return value: the default is the answer
            // whether or not the row could be stored.
            saveOptionRow(db, SettingName, PDefault, User_id, Dept_ID, settingId);
            value = PDefault;
        }
        // An empty value counts as not set. A DateSeparator stored as empty therefore reads back
        // as "-", while NamePrefix, whose default is empty, stays empty.
        if (value.isNull() || value.toString().isEmpty())
            return PDefault;
        return value;
    } catch (...) {
        return PDefault;
    }
}

// Changes or adds one row and applies it at once, so each setting succeeds or fails by itself. A
// std::exception becomes Refused, with its message in the log and, if error is given, there too.
OptionRowSaved saveOptionRow(DataSet &db, const QString &SettingName, const QVariant &Value, int User_id, int Dept_ID,
                             int settingId, QString *error)
{
    try {
        const QString name = normalised(SettingName);
        const QString text = toText(Value);
        if (locateRow(db, name, User_id, Dept_ID)) {
            // A row that already says this (an empty value stored as null included) is left
            // alone: there is nothing to write, and the server would refuse the write of a
            // setting it acts on to a user without the right.
            if (db.fieldByName(u"Setting_value")->value().toString() == text
                && !db.fieldByName(u"Setting_name")->value().toString().isEmpty())
                return OptionRowSaved::Unchanged;
            db.edit();
        } else {
            // Only a new row needs an id. "BackupCount" brings its fixed 5, whereas "Mail.Port"
            // has 0 and takes the next id; an id of 0 or less ends in the handler below as a
            // refusal.
            const int id = settingId > 0 ? settingId : Get_Next_ID_S(QStringLiteral("Settings"), QStringLiteral("Setting_id"));
            if (id <= 0)
                throw AppError(QStringLiteral("No id for the setting %1.").arg(name));
            db.append();
            db.fieldByName(u"Setting_id")->setValue(id);
            db.fieldByName(u"User_ID")->setValue(User_id);
            db.fieldByName(u"Dept_ID")->setValue(Dept_ID);
            db.fieldByName(u"Setting_name")->setValue(name);
        }
        if (db.fieldByName(u"Setting_name")->value().toString().isEmpty())
            db.fieldByName(u"Setting_name")->setValue(name);
        db.fieldByName(u"Setting_value")->setValue(text);
        db.post();
        db.applyUpdates(0);
        return OptionRowSaved::Stored;
    } catch (const std::exception &e) {
        const QString message = errorMessage(e);
        AddToLog(QStringLiteral("CopyStreamToFile1:") + message);
        if (error)
            *error = message;
        // The caller goes on with the same dataset for the next option, so the half-made edit and
        // the unapplied change have to go first. A failure of this clean-up is swallowed and the
        // result remains Refused.
        try {
            if (db.state() != DataSetState::Browse)
                db.cancel();
            db.cancelUpdates();
        } catch (...) {
        }
        return OptionRowSaved::Refused;
    }
}

void ReadOptions(int User_id, int DeptID)
{
    Q_UNUSED(User_id);
    Q_UNUSED(DeptID);
    try {
        DataSet db;
        SetTable(db, QStringLiteral("Settingdb_"), SelectSettings, QString(), true);
        if (!db.active())
            return;
        // Starts from the current record, so fields without an option row keep their values. The
        // record is handed back only after the loop; an exception before that leaves the settings
        // in use as they were.
        TSetupDataRec rec = SetupData();
        for (const Option &o : options()) {
            const QVariant def = o.def();
            // User 0 and department 0 are the key of these rows, here and in SaveSetupData; the
            // two must agree or saved values would not be found again.
            const QVariant v = readOptionRow(db, QString::fromLatin1(o.name), def, 0, 0, o.id);
            o.set(rec, fromText(v.toString(), o.kind, def));
        }
        setSetupData(rec);
        db.close();
    } catch (...) {
    }
}

// Saves the current record row by row. A refused row is listed with its message and the loop goes
// on; failed is set only when the table can't be opened or an exception ends the pass.
OptionsSaveResult SaveSetupData(int User_id, int DeptID)
{
    Q_UNUSED(User_id);
    Q_UNUSED(DeptID);
    OptionsSaveResult result;
    try {
        DataSet db;
        SetTable(db, QStringLiteral("Settingdb"), SelectSettings, QString(), true);
        if (!db.active()) {
            result.failed = true; // SetTable has shown why
            return result;
        }
        const TSetupDataRec rec = SetupData();
        // Pointers allow the writing order to change while the shared list keeps its reading
        // order.
        QList<const Option *> order;
        for (const Option &o : options())
            order.append(&o);
        // "Emp_Table" is written before "Dept_Field_Key".
        const auto at = [&](const char *n) {
            for (int i = 0; i < order.size(); ++i)
                if (qstrcmp(order[i]->name, n) == 0)
                    return i;
            return -1;
        };
        // Emp_Table stands directly behind Dept_Field_Key in the list, so the move swaps the two.
        // Both names must remain in the table, spelled exactly so, because at() gives -1 for an
        // unknown one and that is no valid index for move.
        order.move(at("Emp_Table"), at("Dept_Field_Key"));
        for (const Option *o : std::as_const(order)) {
            const QString name = QString::fromLatin1(o->name);
            QString error;
            switch (saveOptionRow(db, name, o->get(rec), 0, 0, o->id, &error)) {
            case OptionRowSaved::Stored: result.stored << name; break;
            case OptionRowSaved::Refused: result.refused.append({name, error}); break;
            case OptionRowSaved::Unchanged: break;
            }
        }
        db.close();
    } catch (const EAbort &) {
        result.failed = true; // already reported
    } catch (const std::exception &e) {
        // Not one row's refusal: whatever came before it is stored, the rest is not.
        AddToLog(QStringLiteral("SaveSetupData: ") + errorMessage(e));
        ShowError(errorMessage(e));
        result.failed = true;
    }
    return result;
}
