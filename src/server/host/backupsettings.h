// Backup options given in the server ini, so a server without a tray can be set up to back up:
// the unattended section [NewArchive] (for the new archive) and the section [Backup] (applied to
// the archive's options at every start). Keys: DoBackup, BackupPath, BackupCount; each optional.
#pragma once

#include <QString>

#include <optional>

class IniFile;
class SettingsStore;
class Tx11AdoConnection;

struct BackupSettings
{
    std::optional<bool> doBackup;
    std::optional<QString> backupPath; // absolute, ends with '/'
    std::optional<int> backupCount;    // at least 1

    bool isEmpty() const { return !doBackup && !backupPath && !backupCount; }
};

// Reads the keys of section; false with *error naming the key and the value it cannot use.
bool readBackupSettings(const IniFile &ini, const QString &section, BackupSettings *settings, QString *error);

// Writes the given options into the archive's Settings rows and the store's snapshot (logged
// when a value changes). False with *error when a row cannot be written.
bool applyBackupSettings(const BackupSettings &settings, Tx11AdoConnection &conn, SettingsStore &store,
                         QString *error);
