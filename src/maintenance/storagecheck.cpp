// Checking the stored files against their version rows (see storagecheck.h).
#include "maintenance/storagecheck.h"

#include "core/errors.h"
#include "core/inifile.h"
#include "core/logfile.h"
#include "db/boundsql.h"
#include "db/dbconfig.h"
#include "db/settingsstore.h"
#include "db/tx11adoconnection.h"
#include "server/host/newarchive.h"
#include "server/host/serverhost.h"
#include "server/store/storagefiles.h"
#include "server/store/storedcontent.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <cstdio>

using BoundSql::field;

namespace {

constexpr int kPage = 1000;

struct Verdict
{
    enum Kind { Sound, Damaged, Missing, UncheckedDiffers } kind = Sound;
    QString why;
};

Verdict checkFile(const QString &path, quint32 crc, qint64 size, bool crcChecked)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QFileInfo::exists(path) ? Verdict{Verdict::Damaged, file.errorString()} : Verdict{Verdict::Missing, {}};
    QString why;
    const auto content = decodeStoredContent(file, &why);
    if (!content)
        return {Verdict::Damaged, why};
    if (crcChecked && (content->crc != crc || content->size != size))
        return {Verdict::Damaged, QStringLiteral("its content has the CRC %1 and %2 bytes, its row records %3 and %4")
                                      .arg(qint32(content->crc)).arg(content->size).arg(qint32(crc)).arg(size)};
    if (!crcChecked && content->crc != crc)
        return {Verdict::UncheckedDiffers,
                QStringLiteral("its content has the CRC %1, its row the unchecked CRC %2").arg(qint32(content->crc)).arg(qint32(crc))};
    return {};
}

} // namespace

StorageCheckReport CheckStoredFiles(Tx11AdoConnection &conn, const QString &storageRoot,
                                    const std::function<void(int, int)> &progress)
{
    StorageCheckReport report;
    QString root = storageRoot;
    if (!root.endsWith(u'/'))
        root += u'/';
    const int total = BoundSql::value(conn, QStringLiteral("SELECT COUNT(*) FROM Doc_Ver"), {}).toInt();
    QHash<int, QString> maps;
    QHash<QString, Verdict> seen; // versions sharing a stored file share its verdict
    int done = 0;
    qint64 lastDoc = -1;
    int lastVer = -1;
    for (;;) {
        // Pages in key order: the archive may hold more rows than are worth holding at once.
        const auto page = BoundSql::rows(
            conn,
            QStringLiteral("SELECT Doc_id, Doc_ver, Folder_ID, Doc_map, Doc_CRC, Doc_size, Crc_Checked FROM Doc_Ver "
                           "WHERE Doc_id > ? OR (Doc_id = ? AND Doc_ver > ?) ORDER BY Doc_id, Doc_ver LIMIT %1")
                .arg(kPage),
            {lastDoc, lastDoc, lastVer});
        for (const QVariantMap &v : page) {
            const int doc = field(v, QStringLiteral("Doc_id")).toInt();
            const int ver = field(v, QStringLiteral("Doc_ver")).toInt();
            lastDoc = doc;
            lastVer = ver;
            const QString what = QStringLiteral("document %1 version %2").arg(doc).arg(ver);
            const int folder = field(v, QStringLiteral("Folder_ID")).toInt();
            if (!maps.contains(folder))
                maps.insert(folder, BoundSql::value(conn, QStringLiteral("SELECT Map FROM Folders WHERE Folder_id = ?"),
                                                    {folder}).toString().trimmed());
            QString path;
            try {
                path = storedFilePath(root, maps.value(folder), field(v, QStringLiteral("Doc_map")).toString().trimmed());
            } catch (const AppError &e) {
                report.damaged << QStringLiteral("%1: %2").arg(what, e.message());
                continue;
            }
            if (!seen.contains(path)) {
                seen.insert(path, checkFile(path, quint32(field(v, QStringLiteral("Doc_CRC")).toLongLong()),
                                            field(v, QStringLiteral("Doc_size")).toLongLong(),
                                            field(v, QStringLiteral("Crc_Checked")).toInt() != 0));
                ++report.checked;
            }
            const Verdict &verdict = seen[path];
            switch (verdict.kind) {
            case Verdict::Sound:
                break;
            case Verdict::Damaged:
                report.damaged << QStringLiteral("%1: %2: %3").arg(what, path, verdict.why);
                break;
            case Verdict::Missing:
                report.missing << QStringLiteral("%1: %2").arg(what, path);
                break;
            case Verdict::UncheckedDiffers:
                report.unchecked << QStringLiteral("%1: %2: %3").arg(what, path, verdict.why);
                break;
            }
            if (progress)
                progress(++done, total);
        }
        if (page.size() < kPage)
            break;
    }
    for (const QString &line : std::as_const(report.damaged))
        LogAdd(QStringLiteral("Storage check: DAMAGED %1").arg(line));
    for (const QString &line : std::as_const(report.missing))
        LogAdd(QStringLiteral("Storage check: MISSING %1").arg(line));
    for (const QString &line : std::as_const(report.unchecked))
        LogAdd(QStringLiteral("Storage check: CRC never checked, differs (written before uploads were checked) %1").arg(line));
    LogAdd(QStringLiteral("Storage check: %1 stored files read, %2 damaged, %3 missing, %4 older rows whose unchecked CRC differs.")
               .arg(report.checked).arg(report.damaged.size()).arg(report.missing.size()).arg(report.unchecked.size()));
    return report;
}

int verifyStorageCommand(IniFile &ini)
{
    DbConfig config;
    QString error;
    if (!readConnectionSection(ini, &config, &error)) {
        reportConfigurationError(QStringLiteral("No archive is configured in %1; there is nothing to check.").arg(ini.fileName()));
        return ServerExit::NoArchive;
    }
    Tx11AdoConnection conn(config);
    if (!conn.Open()) {
        reportConfigurationError(QStringLiteral("The archive cannot be opened: ") + conn.ErrorMessage());
        return ServerExit::ArchiveUnusable;
    }
    SettingsStore settings;
    settings.ReadServerOptions(conn);
    const QString storage = settings.options().text(QStringLiteral("Storage_path"));
    if (storage.trimmed().isEmpty() || !QFileInfo(storage).isDir()) {
        reportConfigurationError(QStringLiteral("The storage folder \"%1\" of the archive does not exist.").arg(storage));
        return ServerExit::ArchiveUnusable;
    }
    StorageCheckReport report;
    try {
        report = CheckStoredFiles(conn, storage);
    } catch (const AppError &e) {
        reportConfigurationError(QStringLiteral("The storage check failed: ") + e.message());
        return ServerExit::Failure;
    }
    auto print = [](const QString &line) {
        std::fputs((line + u'\n').toLocal8Bit().constData(), stdout);
    };
    for (const QString &line : std::as_const(report.damaged))
        print(QStringLiteral("DAMAGED ") + line);
    for (const QString &line : std::as_const(report.missing))
        print(QStringLiteral("MISSING ") + line);
    for (const QString &line : std::as_const(report.unchecked))
        print(QStringLiteral("UNCHECKED-CRC ") + line);
    print(QStringLiteral("%1 stored files read: %2 damaged, %3 missing; %4 older rows whose unchecked CRC differs.")
              .arg(report.checked).arg(report.damaged.size()).arg(report.missing.size()).arg(report.unchecked.size()));
    std::fflush(stdout);
    return report.sound() ? ServerExit::Ok : ServerExit::StorageDamaged;
}
