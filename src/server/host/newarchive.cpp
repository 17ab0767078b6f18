// Checks and ini forms of the new-archive answers.
#include "server/host/newarchive.h"

#include "core/inifile.h"
#include "core/language.h"
#include "db/settingsstore.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace {
// Checks the answers for a new archive and reads them from the server ini.
// checkNewArchiveAnswers() runs the blank checks first, then the name, path and length rules, and
// last the look at the disk; it stops at the first failure. Each check returns a message in the
// program's language, and an empty string means the answer is good. readNewArchiveSection() only
// fills the answers and judges nothing, so its caller still has to check them. Both this reader
// and forgetNewArchivePasswords() work on the section named here.
const QString kSection = QStringLiteral("NewArchive");
}

QString archiveWizardMessage(int id)
{
    // The numbers are fixed by the callers below, such as 1 to 7 in checkNewArchiveAnswers(). An
    // unknown id falls through to an empty string, which the checks would take for "good".
    switch (id) {
    case 1: return BiMsg(QStringLiteral("من فضلك أدخل اسم الأرشيف."), QStringLiteral("Please enter archive name."));
    case 2: return BiMsg(QStringLiteral("من فضلك أدخل مسار الأرشيف."), QStringLiteral("Please enter storage path."));
    case 3:
        return BiMsg(QStringLiteral("من فضلك أدخل المسمى المقترح لمجموعة الإدارة."),
                     QStringLiteral("Please enter suggested administrators group name."));
    case 4: return BiMsg(QStringLiteral("من فضلك أدخل اسم المستخدم."), QStringLiteral("Please enter user name."));
    case 5:
        return BiMsg(QStringLiteral("من فضلك أدخل كلمة المرور مع التأكيد."),
                     QStringLiteral("Please enter password with confirmation."));
    case 6:
        return BiMsg(QStringLiteral("كلمتى المرور غير متطابقتين."),
                     QStringLiteral("Password mismatch. Please confirm password."));
    case 7:
        return BiMsg(QStringLiteral("مسار تخزين الأرشيف لابد ألا يكون موجودا من قبل حيث سيتم إنشاؤه."),
                     QStringLiteral("Storage path must not exist. It will be created."));
    case 8:
        return BiMsg(QStringLiteral("تم إنشاء الأرشيف بنجاح وجاهز للإستخدام."),
                     QStringLiteral("New archive has been created successfuly and ready for use."));
    case 9: return BiMsg(QStringLiteral("تم اختيار الارشيف بنجاح."), QStringLiteral("The Arcive has been selected successfully."));
    case 10:
        return BiMsg(QStringLiteral("من فضلك اختر الارشيف الصحيح"),
                     QStringLiteral("Incorrect archive structure.Please select correct archive."));
    }
    return QString();
}

QString checkArchiveName(const QString &name)
{
    // It names a database and a file: keep to what every engine and file system takes as is.
    static const QRegularExpression re(QStringLiteral("^[A-Za-z][A-Za-z0-9_]{0,62}$"));
    // One letter plus up to 62 further characters gives the limit of 63. "Docs_2024" passes;
    // "2024_Docs" fails on its first character and "my-docs" on the hyphen.
    if (!re.match(name).hasMatch())
        return BiMsg(QStringLiteral("لا يمكن استخدام اسم الأرشيف \"%1\": يجب أن يبدأ بحرف لاتيني وألا يحوي إلا "
                                    "حروفا لاتينية وأرقاما و\"_\" (63 على الأكثر).")
                         .arg(name),
                     QStringLiteral("The archive name \"%1\" cannot be used: it must begin with a Latin "
                                    "letter and hold only Latin letters, digits and \"_\" (at most 63).")
                         .arg(name));
    return QString();
}

QString checkStoragePath(const QString &path)
{
    if (!QDir::isAbsolutePath(path))
        return BiMsg(QStringLiteral("يجب أن يكون مسار التخزين مسارا كاملا (يبدأ بـ \"/\")."),
                     QStringLiteral("The storage path must be an absolute path (it begins with \"/\")."));
    // Empty parts are skipped, so doubled and closing slashes do no harm: "/srv//docs/" gives
    // "srv" and "docs". The parts are examined before any cleaning, because cleanPath() would
    // resolve a ".." and hide it.
    const QStringList parts = QDir::fromNativeSeparators(path).split(u'/', Qt::SkipEmptyParts);
    for (const QString &part : parts)
        if (part == QLatin1String(".") || part == QLatin1String(".."))
            return BiMsg(QStringLiteral("يجب ألا يحوي مسار التخزين أجزاء \".\" أو \"..\"."),
                         QStringLiteral("The storage path must not contain \".\" or \"..\" parts."));
    // A path made only of slashes leaves no parts. The root has no folder beside it where the
    // SQLite file could lie.
    if (parts.isEmpty())
        return BiMsg(QStringLiteral("لا يمكن أن يكون مسار التخزين هو المجلد الجذر."),
                     QStringLiteral("The storage path cannot be the root folder."));
    return checkPathWidth(path);
}

QString checkPathWidth(const QString &path)
{
    // Kept as an option with a closing "/"; refused before anything is made.
    const QString stored = QDir::cleanPath(QDir::fromNativeSeparators(path)) + u'/';
    // toUcs4() counts code points, so a character outside the basic plane counts once, where
    // QString::size() would count two. The closing slash uses one place, hence the limit less 1 in
    // the message.
    if (stored.toUcs4().size() <= kSettingValueWidth)
        return QString();
    return BiMsg(QStringLiteral("المسار طويل جدا: الحد الأقصى %1 حرفا.").arg(kSettingValueWidth - 1),
                 QStringLiteral("The path is too long: it may have at most %1 characters.").arg(kSettingValueWidth - 1));
}

QString checkNewArchiveAnswers(const NewArchiveAnswers &a, ArchiveField *field)
{
    // Sets the field together with the message, so the two cannot disagree; callers that passed no
    // field pointer still get the message.
    auto fail = [field](ArchiveField f, const QString &message) {
        if (field)
            *field = f;
        return message;
    };
    if (field)
        *field = ArchiveField::None;
    if (a.archiveName.trimmed().isEmpty())
        return fail(ArchiveField::ArchiveName, archiveWizardMessage(1));
    if (a.storagePath.trimmed().isEmpty())
        return fail(ArchiveField::StoragePath, archiveWizardMessage(2));
    if (a.adminGroup.trimmed().isEmpty())
        return fail(ArchiveField::AdminGroup, archiveWizardMessage(3));
    if (a.userName.trimmed().isEmpty())
        return fail(ArchiveField::UserName, archiveWizardMessage(4));
    // Trimming serves only to refuse a password made of blanks. The comparison that follows uses
    // both passwords as typed, so a leading or trailing space counts as a difference.
    if (a.password.trimmed().isEmpty())
        return fail(ArchiveField::Password, archiveWizardMessage(5));
    if (a.password != a.password2)
        return fail(ArchiveField::Password, archiveWizardMessage(6));
    // The name and path are checked trimmed, so whoever uses the answers later must trim them too,
    // or work with a value that was not checked.
    QString message = checkArchiveName(a.archiveName.trimmed());
    if (!message.isEmpty())
        return fail(ArchiveField::ArchiveName, message);
    message = checkStoragePath(a.storagePath.trimmed());
    if (!message.isEmpty())
        return fail(ArchiveField::StoragePath, message);
    // One test covers both names; the inner choice reports the group first when both are too long.
    // The length is in UTF-16 units, so 50 passes and 51 fails.
    if (a.adminGroup.trimmed().size() > 50 || a.userName.trimmed().size() > 50)
        return fail(a.adminGroup.trimmed().size() > 50 ? ArchiveField::AdminGroup : ArchiveField::UserName,
                    BiMsg(QStringLiteral("اسم المجموعة واسم المستخدم 50 حرفا على الأكثر."),
                          QStringLiteral("Group and user names may have at most 50 characters.")));
    if (a.engine == ArchiveEngine::PostgreSQL && a.host.trimmed().isEmpty())
        return fail(ArchiveField::Host,
                    BiMsg(QStringLiteral("من فضلك أدخل خادم PostgreSQL (host أو host:port)."),
                          QStringLiteral("Please enter the PostgreSQL server (host or host:port).")));
    // An existing folder is accepted when it is empty: a retry after a failed attempt, or a
    // folder the administrator prepared with the right owner.
    const QFileInfo storage(a.storagePath.trimmed());
    if (storage.exists()) {
        // Hidden and system entries are counted too, so a folder holding just a dot file is
        // refused as not empty. A path that names a plain file gets the same message.
        if (!storage.isDir() || !QDir(storage.filePath()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
            return fail(ArchiveField::StoragePath, archiveWizardMessage(7));
    }
    // The SQLite file lies beside the storage folder, so the test for an empty folder cannot find
    // it. For PostgreSQL no look for an existing database is made here.
    if (a.engine == ArchiveEngine::SQLite
        && QFileInfo::exists(embeddedArchiveFile(a.storagePath.trimmed(), a.archiveName.trimmed())))
        return fail(ArchiveField::ArchiveName,
                    BiMsg(QStringLiteral("قاعدة بيانات الأرشيف %1 موجودة من قبل."), QStringLiteral("The archive database %1 already exists."))
                        .arg(embeddedArchiveFile(a.storagePath.trimmed(), a.archiveName.trimmed())));
    return QString();
}

QString embeddedArchiveFile(const QString &storagePath, const QString &archiveName)
{
    // Cleaning drops a closing slash, without which absolutePath() would answer the storage folder
    // itself. With "/srv/docs/" and "Main" the folder becomes "/srv/docs", its parent "/srv", and
    // the result "/srv/Main.db".
    QString folder = QDir::cleanPath(QDir::fromNativeSeparators(storagePath));
    return QFileInfo(folder).absolutePath() + u'/' + archiveName + QStringLiteral(".db");
}

bool readNewArchiveSection(IniFile &ini, NewArchiveAnswers *a)
{
    if (!ini.sectionExists(kSection))
        return false;
    const QString engine = ini.readString(kSection, QStringLiteral("Engine"), QStringLiteral("SQLite"));
    // Letter case does not matter for "PostgreSQL", and any other value, a misspelt one included,
    // selects SQLite.
    a->engine = engine.compare(QLatin1String("PostgreSQL"), Qt::CaseInsensitive) == 0
        ? ArchiveEngine::PostgreSQL : ArchiveEngine::SQLite;
    a->archiveName = ini.readString(kSection, QStringLiteral("Archive name"), QStringLiteral("Tarvane"));
    a->storagePath = ini.readString(kSection, QStringLiteral("Storage path"));
    a->host = ini.readString(kSection, QStringLiteral("Host"));
    a->login = ini.readString(kSection, QStringLiteral("Login"));
    a->loginPassword = ini.readString(kSection, QStringLiteral("Login password"));
    a->adminGroup = ini.readString(kSection, QStringLiteral("Admin group"), QStringLiteral("Administrators"));
    a->userName = ini.readString(kSection, QStringLiteral("User name"), QStringLiteral("Admin"));
    a->password = ini.readString(kSection, QStringLiteral("Password"));
    // The section has a single password and nobody to retype it; the copy lets the shared
    // comparison in checkNewArchiveAnswers() pass.
    a->password2 = a->password;
    a->language = programLanguage();
    return true;
}

void forgetNewArchivePasswords(IniFile &ini)
{
    // Only the two secrets go. The rest of the section stays, so readNewArchiveSection() still
    // finds it and returns true afterwards.
    ini.deleteKey(kSection, QStringLiteral("Password"));
    ini.deleteKey(kSection, QStringLiteral("Login password"));
}
