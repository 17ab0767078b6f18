// Reading the backup keys of the server ini and putting them into the archive's options.
#include "server/host/backupsettings.h"

#include "core/inifile.h"
#include "core/logfile.h"
#include "db/settingsstore.h"
#include "db/tx11adoconnection.h"
#include "server/host/newarchive.h"

namespace {

// These names serve twice: as keys in the server ini and as option names in the archive.
// saveFirstOptions writes the same three names, so a rename must include it.
const QString kDoBackup = QStringLiteral("DoBackup");
const QString kBackupPath = QStringLiteral("BackupPath");
const QString kBackupCount = QStringLiteral("BackupCount");

// Ignores case and surrounding spaces, so " Yes " counts as true. For an unknown word it returns
// false and leaves *value untouched.
bool parseFlag(const QString &text, bool *value)
{
    const QString t = text.trimmed().toLower();
    if (t == u"true" || t == u"yes" || t == u"on" || t == u"1") {
        *value = true;
        return true;
    }
    if (t == u"false" || t == u"no" || t == u"off" || t == u"0") {
        *value = false;
        return true;
    }
    return false;
}

} // namespace

// Starts from empty settings and stops at the first value it cannot use. A missing key is no
// error: its field stays unset, which later means "keep the default" or "leave the option alone".
bool readBackupSettings(const IniFile &ini, const QString &section, BackupSettings *s, QString *error)
{
    *s = BackupSettings();
    // Returns false itself, so each check can report and leave in one statement.
    auto bad = [&](const QString &key, const QString &value, const QString &why) {
        *error = QStringLiteral("[%1] %2=%3 in %4: %5").arg(section, key, value, ini.fileName(), why);
        return false;
    };
    if (ini.valueExists(section, kDoBackup)) {
        const QString v = ini.readString(section, kDoBackup);
        bool flag = false;
        if (!parseFlag(v, &flag))
            return bad(kDoBackup, v, QStringLiteral("use True or False."));
        s->doBackup = flag;
    }
    if (ini.valueExists(section, kBackupPath)) {
        const QString v = ini.readString(section, kBackupPath).trimmed();
        const QString why = checkStoragePath(v);
        // Once the path is refused, the width check is asked for its own, more exact message; only
        // without one does the general text below apply.
        if (!why.isEmpty() && !checkPathWidth(v).isEmpty())
            return bad(kBackupPath, v, checkPathWidth(v));
        if (!why.isEmpty())
            return bad(kBackupPath, v, QStringLiteral("the backup folder must be an absolute path without \".\" or \"..\" parts."));
        s->backupPath = v.endsWith(u'/') ? v : v + u'/';
    }
    if (ini.valueExists(section, kBackupCount)) {
        const QString v = ini.readString(section, kBackupCount);
        bool ok = false;
        const int n = v.trimmed().toInt(&ok);
        // An empty value fails the conversion, and 0 or a negative number fails the range.
        if (!ok || n < 1)
            return bad(kBackupCount, v, QStringLiteral("the number of backups to keep must be 1 or more."));
        s->backupCount = n;
    }
    return true;
}

// Writes only the options that differ from the store's snapshot, so an unchanged ini causes
// neither writes nor log lines at the next start.
bool applyBackupSettings(const BackupSettings &s, Tx11AdoConnection &conn, SettingsStore &store, QString *error)
{
    if (s.isEmpty())
        return true;
    // A working copy: the store receives it only after every changed row was saved.
    ServerOptions o = store.options();
    struct Item
    {
        QString name;
        int id;
        QVariant value;
    };
    QList<Item> items;
    if (s.doBackup)
        items.append({kDoBackup, 3, *s.doBackup});
    if (s.backupPath)
        items.append({kBackupPath, 4, *s.backupPath});
    if (s.backupCount)
        items.append({kBackupCount, 5, *s.backupCount});
    for (const Item &item : std::as_const(items)) {
        // Compared as text, because the stored value and the one from the ini may have different
        // types.
        if (SettingsStore::valueText(o.value(item.name)) == SettingsStore::valueText(item.value))
            continue;
        if (!SettingsStore::WriteOption(conn, item.name, item.value, 0, item.id)) {
            *error = QStringLiteral("The option %1 cannot be saved: %2").arg(item.name, conn.ErrorMessage());
            return false;
        }
        o.set(item.name, item.value);
        LogAdd(QStringLiteral("Option %1 set to \"%2\" from the server ini.").arg(item.name, SettingsStore::valueText(item.value)));
    }
    store.setOptions(o);
    return true;
}
