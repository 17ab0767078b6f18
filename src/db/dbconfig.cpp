// Reading an archive's connection from the server ini.
#include "db/dbconfig.h"

#include "core/inifile.h"
#include "core/paths.h"
#include "core/scrambler.h"

#include <QDir>

// Works on a local copy and assigns *config only at the very end: after a false return the
// caller's config is as it was and *error holds the reason.
bool DbConfig::fromConnectionSection(const std::function<QString(const QString &)> &value,
                                     DbConfig *config, QString *error)
{
    const QString host = value(QStringLiteral("Host")).trimmed();
    // Checked before the engine is known, so a SQLite archive needs some Host value too, although
    // it is not stored for that engine.
    if (host.isEmpty() || host == QLatin1String(NoArchiveHost)) {
        *error = QStringLiteral("No archive is configured.");
        return false;
    }
    DbConfig c;
    const QString engine = value(QStringLiteral("Engine")).trimmed();
    if (engine.isEmpty() || engine.compare(QLatin1String("SQLite"), Qt::CaseInsensitive) == 0)
        c.engine = DbEngine::SQLite;
    else if (engine.compare(QLatin1String("PostgreSQL"), Qt::CaseInsensitive) == 0)
        c.engine = DbEngine::PostgreSQL;
    else {
        *error = QStringLiteral("Unknown database engine \"%1\".").arg(engine);
        return false;
    }
    c.database = value(QStringLiteral("Data source")).trimmed();
    if (c.database.isEmpty()) {
        *error = QStringLiteral("The archive database is not named.");
        return false;
    }
    const QString timeout = value(QStringLiteral("Statement timeout")).trimmed();
    // A missing key keeps the default of 30000. "0" is accepted and switches the limit off, while
    // "-5" and "30s" are refused rather than ignored.
    if (!timeout.isEmpty()) {
        bool ok = false;
        const int ms = timeout.toInt(&ok);
        if (!ok || ms < 0) {
            *error = QStringLiteral("Invalid statement timeout \"%1\" (milliseconds, 0 for none).").arg(timeout);
            return false;
        }
        c.clientStatementTimeoutMs = ms;
    }
    // Only SQLite's data source is a path; for PostgreSQL it is a database name and must not be
    // joined to a folder.
    if (c.engine == DbEngine::SQLite) {
        // A relative file name is taken from the server's home folder.
        if (QDir::isRelativePath(c.database))
            c.database = QDir(ProgPath()).filePath(c.database);
    } else {
        c.host = host;
        const QString port = value(QStringLiteral("Port")).trimmed();
        // An absent port keeps 5432. A text that is no number makes toInt write 0 into c.port,
        // which does no harm because c is dropped on the error return.
        if (!port.isEmpty()) {
            bool ok = false;
            c.port = port.toInt(&ok);
            if (!ok || c.port <= 0 || c.port > 65535) {
                *error = QStringLiteral("Invalid database port \"%1\".").arg(port);
                return false;
            }
        }
        // Login and password are taken untrimmed, unlike the other values, so blanks at their ends
        // count. Only the login is required; an empty password passes.
        c.user = value(QStringLiteral("User name"));
        c.password = value(QStringLiteral("Password"));
        if (c.user.isEmpty()) {
            *error = QStringLiteral("The database login is not set.");
            return false;
        }
    }
    *config = c;
    return true;
}

bool DbConfig::fromIni(const IniFile &ini, DbConfig *config, QString *error)
{
    const QString section = QStringLiteral("Connection");
    // The lambda holds references to ini and section, which is sound because fromConnectionSection
    // calls it only while it runs and does not keep it. The two key names must be spelled exactly
    // as that method asks for them, or the value would arrive still scrambled.
    return fromConnectionSection(
        [&](const QString &key) {
            const QString v = ini.readString(section, key);
            if (key == QLatin1String("User name") || key == QLatin1String("Password"))
                return DecryptStr(v);
            return v;
        },
        config, error);
}
