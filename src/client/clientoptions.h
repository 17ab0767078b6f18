// The general options on the client: loaded into SetupData after login and saved back, one
// Settings row per option (the global rows, User_ID 0 and Dept_ID 0), through a dataset bound
// to a named provider.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

class DataSet;

// What a save did: the options whose stored value it changed, and those the server did not
// store with the server's text (each refused row is logged too). failed: nothing could be
// saved (the settings did not open; the error has been shown).
struct OptionsSaveResult
{
    struct Refusal
    {
        QString name; // the option's name as in clientOptionNames()
        QString error;
    };
    QStringList stored;
    QList<Refusal> refused;
    bool failed = false;
    bool complete() const { return !failed && refused.isEmpty(); }
};

// Loads every option into SetupData, creating each missing row with its default.
void ReadOptions(int User_id, int DeptID);
// Writes every option of SetupData into its row, creating missing rows; a row the server
// refuses does not stop the others.
OptionsSaveResult SaveSetupData(int User_id, int DeptID);

// The option names in reading order (for tests and the options dialog).
QStringList clientOptionNames();

// The steps of the two routines, on an open Settings dataset.
QVariant readOptionRow(DataSet &db, const QString &SettingName, const QVariant &PDefault, int User_id, int Dept_ID,
                       int settingId);
enum class OptionRowSaved { Unchanged, Stored, Refused };
OptionRowSaved saveOptionRow(DataSet &db, const QString &SettingName, const QVariant &Value, int User_id, int Dept_ID,
                             int settingId, QString *error = nullptr);
