// The general options on the client: loaded into SetupData after login and saved back, one
// Settings row per option (the global rows, User_ID 0 and Dept_ID 0), through a dataset bound
// to a named provider.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

class DataSet;

// Loads every option into SetupData, creating each missing row with its default.
void ReadOptions(int User_id, int DeptID);
// Writes every option of SetupData into its row, creating missing rows.
void SaveSetupData(int User_id, int DeptID);

// The option names in reading order (for tests and the options dialog).
QStringList clientOptionNames();

// The steps of the two routines, on an open Settings dataset.
QVariant readOptionRow(DataSet &db, const QString &SettingName, const QVariant &PDefault, int User_id, int Dept_ID,
                       int settingId);
void saveOptionRow(DataSet &db, const QString &SettingName, const QVariant &Value, int User_id, int Dept_ID,
                   int settingId);
