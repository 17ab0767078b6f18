// TMethodAdmin: the second session-scoped server class, serving the client's object-table
// data-entry screens. It is built on TdocAdmin's frame (its instance state, generic data
// methods and provider control are that frame's) with named providers of its own, the
// object-table methods without class ids or audit rows, the files of object-table rows and
// three maintenance methods.
#pragma once

#include "server/frame/tdocadmin.h"
#include "server/objtables/objecttableservice.h"

class TMethodAdmin : public TdocAdmin
{
public:
    explicit TMethodAdmin(Session &session);

    // The schema version this server implements (the database is not read).
    QString GetVersion() const { return QStringLiteral("1.0.47"); }
    bool CheckIfTableExist(const QString &TableName);
    bool GetList(int pList_id, QString *List);
    bool DeleteVlaueLists(int pList_id, const QString &ProvName);

    // Object-table files: stored names are 32 hexadecimal digits in the storage folder.
    QString DocCheckIn(QIODevice *pFileData, const ObjectTableService::Progress &progress, const QString &ProvName);
    QString DocCheckIn_1(const QString &pTableName, const QString &pFieldName, const QString &FCRI, QIODevice *pFileData,
                         const ObjectTableService::Progress &progress, const QString &ProvName);
    QString DocCheckIn_2(const QString &pTableName, QIODevice *pFileData, const ObjectTableService::Progress &progress);
    // The open file and its FileList index; nullptr when nothing is handed out.
    std::shared_ptr<QFile> DocCopyOutForPreview(int PAutoNo, int pUser_ID, const QString &pTableName, const QString &CheckPath, int *FIndex);
    std::shared_ptr<QFile> DocCopyOutForPreview_1(int pUser_ID, const QString &pTableName, const QString &FCRI,
                                                  const QString &CheckPath, int *FIndex);
    std::shared_ptr<QFile> DocCopyOutForPreview_2(int pUser_ID, const QString &CheckPath, int *FIndex);
    bool DocDelete(int PAutoNo, const QString &pTableName, const QString &ProvName);

    // Maintenance. Report: the callback's JSON strings ("Reset:n", "Update:1:1", "Update:1").
    using Report = std::function<void(const QString &)>;
    void RepairDB(bool DropPosted, const Report &report);
    bool FixAutoEmpty(const QString &TableName, const Report &report);

    static void registerWith(ServiceRegistry &registry);

private:
    std::shared_ptr<QFile> handOut(const QString &path, int recNo, int userId, int *FIndex);
    bool rowExists(const QString &table, const QString &criteria, const QString &shown);
};

// Whether the session user holds the administration right (CanEditPerm) that object-table DDL
// and maintenance need; when not, the instance's ErrorText holds the refusal.
bool MayAdminister(TdocAdmin &instance);
// The acting user of an argument (0: the session user); -1 (and the refusal in ErrorText) when
// it names someone else.
int ActingUser(TdocAdmin &instance, int argument);

// The access phrase DocCheckIn_2 demands (a server setting holding the phrase the clients send).
QString CheckInAccessPhrase(Tx11AdoConnection &conn);

// Registers TdocAdmin's object-table methods and the class TMethodAdmin.
void RegisterObjectTableServices(ServiceRegistry &registry);
