// TdocAdmin: the document service's server class, one instance per client session. It owns the
// session's named providers, its last failure text and the file streams it handed out; the
// generic data methods (keys, lookups, counts, scripts, versions, provider control) live here,
// the document, folder and object-table methods in their own files.
#pragma once

#include "appserver/serviceregistry.h"
#include "server/frame/docadminproviders.h"
#include "server/frame/tx11providerlist.h"
#include "server/security/docvisibility.h"

#include <QFile>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

class Call;
class ClientSqlPolicy;
class SessionDatabase;
class Tx11AdoConnection;

// One stream handed out to the client; its position in FileList is the index it received.
struct TFileList
{
    int docId = 0;
    int recNo = 0;
    int userId = 0;
    std::shared_ptr<QFile> stream;
};

class TdocAdmin : public ServiceObject
{
public:
    explicit TdocAdmin(Session &session);
    ~TdocAdmin() override;

    // The session's connection (opened on first use) and its client-SQL policy.
    Tx11AdoConnection &conn();
    std::shared_ptr<const ClientSqlPolicy> policy() const;
    Session &session() const { return m_session; }

    Tx11ProviderList Provs;
    QString ErrorText;
    int ErrorCode = 0;
    QList<TFileList> FileList;

    // Adds a handed-out stream and answers its index.
    int addFile(const TFileList &entry);

    // The generic methods; arguments arrive decoded (the dispatcher undoes the codings).
    int Get_Next_ID(const QString &TableName, const QString &FieldName, const QString &Criteria);
    int Get_ServerDate();
    int Get_ServerTime();
    QString DLookup(const QString &TableName, const QString &FieldName, const QString &Criteria);
    int DCount(const QString &TableName, const QString &Criteria);
    qint64 DSum(const QString &TableName, const QString &FieldName, const QString &Criteria); // x 10,000
    bool Exec(const QString &Ps);
    bool DeleteRecord(const QString &TableName, const QString &Criteria);
    QString ErrorMessage() const { return ErrorText; }
    QString *errorTextField() override { return &ErrorText; }
    void servedElsewhere() override { Provs.forgetClientState(); }
    int ErrorMessageCode() const { return ErrorCode; }
    bool FreeFileList(int Index);
    QString GetVersion();
    bool SetProviderParams(const QString &pProviderName, const QString &pParams);
    bool SetProviderEncrParams(const QString &pProviderName, const QString &pParams);
    bool SetProviderSQL(const QString &pProviderName, const QString &pSQL, const QString &pParams);
    bool SetProviderSQLEncr(const QString &pProviderName, const QString &pSQL, const QString &Cri);
    bool RefreshProvider(const QString &pProviderName);
    bool CloseProvider(const QString &pProviderName);
    // A method that changed the rows of the client's provider refreshes it: a refresh that fails
    // leaves its text in ErrorText and does not fail the change.
    void refreshAfterChange(const QString &pProviderName);

    // The provider operations of the client's datasets. Throw AppError on failure (the caller
    // receives the text as the call's error).
    QByteArray Provider_Open(const QString &pProviderName);
    QByteArray Provider_ApplyUpdates(const QString &pProviderName, const QByteArray &Delta, int MaxErrors,
                                     int *ErrorCount);
    QByteArray Provider_Refresh(const QString &pProviderName);
    bool Provider_Close(const QString &pProviderName);

    // The same in packets: each dataset opens its own instance of a provider (in pOrder's
    // order of result columns, empty: the provider's own) and reads packet after packet
    // (providerpaging.h). Throw AppError on failure.
    QByteArray Provider_OpenPaged(const QString &pProviderName, const QString &pOrder, int *Instance, bool *More);
    QByteArray Provider_FetchPacket(int Instance, bool *More);
    int Provider_RecordCount(int Instance);
    QByteArray Provider_ApplyPaged(int Instance, const QByteArray &Delta, int MaxErrors, int *ErrorCount);
    bool Provider_ClosePaged(int Instance);
    // Binds the five methods above for a class built on this frame.
    using Binder = std::function<void(const char *, std::function<void(TdocAdmin &, Call &)>)>;
    static void bindPagedProviderMethods(const Binder &on);

    // Registers the class and the methods above with the server's registry.
    static void registerWith(ServiceRegistry &registry);

protected:
    // For server classes built on this frame (TMethodAdmin) with named providers of their own.
    TdocAdmin(Session &session, void (*addProviders)(Tx11ProviderList &));

private:
    Tx11ProviderItem &providerOrThrow(const QString &name);
    // Runs the client's statements under its policy; false with ErrorText.
    bool execStatements(const QString &sql);

    // The session user's visibility rules, read once per call (a list's fill, its keys and its
    // packet ask each) and again within it when accounts changed meanwhile.
    const DocViewer &viewer();

    Session &m_session;
    SessionDatabase &m_db;
    DocViewer m_viewer;
    quint64 m_viewerCall = 0; // the call that read m_viewer; 0: none
    quint64 m_viewerGeneration = 0;
};

// The schema version of the archive on conn (setting 1, created with the text "Version" when
// missing); empty when it cannot be read.
QString GetDatabaseVersion(Tx11AdoConnection &conn);
