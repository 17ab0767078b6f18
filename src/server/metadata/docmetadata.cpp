// The metadata methods' common checks and transactions, the class-field values and keywords,
// and the relationships of documents and treatments.
#include "server/metadata/docmetadata.h"

#include "appserver/session.h"
#include "core/commonroutines.h"
#include "core/commontypes.h"
#include "core/logfile.h"
#include "core/values.h"
#include "db/auditlog.h"
#include "db/tx11adoconnection.h"
#include "db/writetransaction.h"
#include "server/frame/tdocadmin.h"
#include "server/metadata/metadata_p.h"
#include "server/security/docvisibility.h"
#include "server/security/securityrules.h"
#include "server/security/sessionsecurity.h"

#include <QSet>

using namespace MetaSql;

namespace {
// The key under which the session keeps its DocMetadata. of() casts whatever it finds there
// without a check, so nothing else may be stored under it.
const QString kResource = QStringLiteral("DocMetadata");
} // namespace

// ---------------------------------------------------------------------------------------------
// Session resource, checks, transactions

DocMetadata &DocMetadata::of(TdocAdmin &admin)
{
    // One instance serves the whole session: it is made on the first call and then owned by the
    // session.
    auto *meta = static_cast<DocMetadata *>(admin.session().resource(kResource));
    if (!meta) {
        meta = new DocMetadata(admin);
        admin.session().setResource(kResource, std::unique_ptr<ServiceObject>(meta));
    }
    // Set on each call, so that a kept instance works with the caller's TdocAdmin, its connection
    // and its ErrorText, rather than with the one it was made with.
    meta->m_admin = &admin;
    return *meta;
}

// m_security receives a function instead of a connection, so that the connection is looked up
// through the current m_admin whenever it is needed.
DocMetadata::DocMetadata(TdocAdmin &admin)
    : m_admin(&admin), m_security([this]() -> Tx11AdoConnection & { return conn(); }),
      m_permissionInfo(std::make_unique<TzSecUserInfo>())
{
}

DocMetadata::~DocMetadata() = default;

Tx11AdoConnection &DocMetadata::conn() { return m_admin->conn(); }

QString &DocMetadata::errorText() { return m_admin->ErrorText; }

// Turns the user id a client passed into the one the session may act as, or refuses. The result is
// also kept in m_user, under which inTransaction writes the audit rows, so a changing method must
// call this before it opens its transaction.
int DocMetadata::actingUser(int argument)
{
    int resolved = 0;
    if (!SessionSecurity::of(m_admin->session()).actingUser(argument, &resolved))
        refuse();
    m_user = resolved;
    return resolved;
}

// Callers such as actingUser and requireReadable carry straight on after this call, so they depend
// on it not returning.
void DocMetadata::refuse()
{
    Server::refuse(noPermissionText());
}

void DocMetadata::refuseEdit(int folder)
{
    Server::refuse(Server::missingRightText(rightName(RightKind::Documents, DocRight::CanEdit), folder));
}

void DocMetadata::refuseAssign(int folder)
{
    Server::refuse(Server::missingRightText(rightName(RightKind::Folders, FolderRight::CanAssign), folder));
}

// A null Folder_id comes out as 0, which canEdit passes on as "no folder".
int DocMetadata::folderOfTreatment(qint64 treatment)
{
    return value(conn(), QStringLiteral("SELECT Folder_id FROM Doc_TreatmentStore WHERE Treatment_id = ?"), {treatment}).toInt();
}

// Example: folder 0, document 0, treatment 57 kept in folder 12 is asked as folder 12, document 0.
// Folder 5, document 80, treatment 57 is asked as folder 5, document 80. The treatment id handed
// to the rights is 0 in either case.
bool DocMetadata::canEdit(int user, int folder, int doc, qint64 treatment)
{
    // A treatment's values and documents are judged where they are kept: a document by its own
    // rows or its folder's, the treatment's own values in the treatment's folder. Asked with the
    // treatment's id the rights would find no folder row (those carry no treatment) and judge
    // the user's own masks alone, refusing whoever holds his rights from the folder.
    if (treatment != 0) {
        if (folder == 0 && doc == 0)
            folder = folderOfTreatment(treatment);
        treatment = 0;
    }
    *m_permissionInfo = m_security.GetEffectivePermissions(user, folder, doc, treatment);
    // The full set of permissions stays in m_permissionInfo until the next call; the answer is the
    // document edit right alone.
    return m_permissionInfo->secDoc.CanEdit;
}

// Judged by the session, not by a user id passed as an argument.
bool DocMetadata::canEditPerm()
{
    return SessionSecurity::of(m_admin->session()).has(conn(), AdminRight::CanEditPerm);
}

// Judges the session's own user, whatever user id the calling method was given.
void DocMetadata::requireReadable(int docId)
{
    const Session &session = m_admin->session();
    if (!session.isLoggedIn())
        refuse();
    Tx11AdoConnection &c = conn();
    if (docVisible(c, docViewerOf(c, session.userId()), docId))
        return;
    // A document that does not exist is let through, so reading its values gives an empty answer
    // instead of a missing right. The count is queried just for documents found not visible, which
    // spares the usual case a query.
    if (value(c, QStringLiteral("SELECT COUNT(*) FROM Doc_Store WHERE Doc_id = ?"), {docId}).toInt() == 0)
        return;
    refuse();
}

// Answers the folder part of the masks alone; no treatment takes part in the judgement.
int DocMetadata::folderMask(int user, int folder, int doc)
{
    return m_security.effectiveMasks(user, folder, doc, 0).folder;
}

// Runs body as one unit: true commits, false or an exception undoes everything. Audit rows queued
// by audit() are written after the commit, so a change that was rolled back leaves no trace of
// having happened.
bool DocMetadata::inTransaction(const std::function<bool()> &body)
{
    Tx11AdoConnection &c = conn();
    // A step of a larger method joins its transaction: the outer one commits or undoes it.
    WriteTransaction tx(c, WriteTransaction::Throw, WriteTransaction::JoinOrBegin, "document metadata");
    // In a joined transaction the queued audits stay in m_pendingAudits for the outer call to
    // write, and a false result is passed up for the outer body to act on. Clearing the queue here
    // would lose the outer method's rows.
    if (tx.joined())
        return body();
    m_pendingAudits.clear();
    bool ok = false;
    try {
        ok = body();
        if (ok)
            tx.commit();
    } catch (...) {
        m_pendingAudits.clear(); // the transaction rolls back as it goes
        throw;
    }
    if (!ok) {
        tx.rollback();
        m_pendingAudits.clear();
        return false;
    }
    // The queue is emptied before the writing starts, so an exception from one row cannot leave
    // the rest behind for a later transaction.
    const QList<Audit> audits = std::exchange(m_pendingAudits, {});
    for (const Audit &a : audits)
        AddSecLogFolderDoc(c, m_user, a.opSecurity, 0, a.opDoc, a.remark);
    return true;
}

// The common path of the edits: the user is resolved and the right checked before any transaction
// begins, so a refusal has nothing to undo.
bool DocMetadata::editInTransaction(int userArgument, int folder, int doc, qint64 treatment,
                                    const std::function<bool()> &body)
{
    const int user = actingUser(userArgument);
    // For a treatment's own values the message names the folder the treatment is kept in, the same
    // one canEdit judged, since the folder argument is 0 there.
    if (!canEdit(user, folder, doc, treatment))
        refuseEdit(folder == 0 && doc == 0 && treatment != 0 ? folderOfTreatment(treatment) : folder);
    return inTransaction(body);
}

// Queues the row; inTransaction writes it. Call it from inside the body, because a new transaction
// starts by clearing the queue.
void DocMetadata::audit(int opSecurity, int opDoc, const QString &remark)
{
    m_pendingAudits.append(Audit{opSecurity, opDoc, remark});
}

// Runs after the change is committed, so a failure is logged instead of being reported as a failed
// change.
void DocMetadata::refreshProvider(const QString &name)
{
    try {
        m_admin->Provs.Refresh(name);
    } catch (const std::exception &e) {
        AddToLog(QStringLiteral("Refresh %1: %2").arg(name, errorMessage(e)));
    }
}

// ---------------------------------------------------------------------------------------------
// Class-field value strings

bool parseClassFieldData(const QString &sFieldData, QList<ClassFieldItem> *items, QString *error)
{
    // Reads "id;value" items separated by "|": "12;red|15|" gives field 12 with "red" and field 15
    // with an empty value. Spaces around the id are dropped, those in the value are kept. On
    // failure the list may already hold the items before the bad one, so use it just when the
    // answer is true.
    items->clear();
    const QStringList parts = sFieldData.split(u'|');
    for (const QString &item : parts) {
        if (item.trimmed().isEmpty())
            continue; // the properties window may end the string with "|"
        const qsizetype semi = item.indexOf(u';');
        const QString idText = (semi < 0 ? item : item.left(semi)).trimmed();
        const QString value = semi < 0 ? QString() : item.mid(semi + 1);
        bool ok = false;
        const int id = idText.toInt(&ok);
        if (!ok) {
            *error = QStringLiteral("The custom-field id \"%1\" is not a whole number.").arg(idText);
            return false;
        }
        // The first ";" ends the id, so "12;a;b" is refused here. A "|" inside a value cannot be
        // seen as such, since it has already split the string: "12;a|b" fails above because "b" is
        // no whole number.
        if (value.contains(u';')) {
            *error = QStringLiteral("The value of custom field %1 holds a \";\"; values cannot contain \";\" or \"|\".")
                         .arg(id);
            return false;
        }
        items->append(ClassFieldItem{id, value});
    }
    return true;
}

// Replaces the whole set of values of one owner: a field missing from the string loses its value,
// and an empty string clears them all. The caller provides the transaction, without which a failed
// insert would leave the old values deleted.
bool DocMetadata::replaceOwnerValues(int folder, int doc, qint64 treatment, qint64 dept, qint64 emp,
                                     const QString &sFieldData)
{
    QList<ClassFieldItem> items;
    QString error;
    // The string is parsed completely before the delete, so a malformed one changes nothing.
    if (!parseClassFieldData(sFieldData, &items, &error))
        Server::refuse(error);
    Tx11AdoConnection &c = conn();
    // The order must match the columns of the DELETE and the first five of the INSERT, since the
    // values are bound by position.
    const QVariantList owner{doc, folder, treatment, dept, emp};
    run(c,
        QStringLiteral("DELETE FROM VelmoraInfo WHERE Doc_id = ? AND Folder_ID = ? AND Treatment_id = ? "
                       "AND Dept_ID = ? AND Emp_ID = ?"),
        owner);
    for (const ClassFieldItem &item : items)
        run(c,
            QStringLiteral("INSERT INTO VelmoraInfo (Doc_id, Folder_ID, Treatment_id, Dept_ID, Emp_ID, Field_id, "
                           "Field_data) VALUES (?, ?, ?, ?, ?, ?, ?)"),
            owner + QVariantList{item.fieldId, item.value});
    return true;
}

// Department and employee are stored as 0 here; together with the three given ids they form the
// owner key that classFieldsData must be asked with to read the values back.
bool DocMetadata::UpdateClassFieldsData(int pFolder_id, int pDoc_id, Currency pTreatment_id,
                                        const QString &sFieldData, int pUser_ID)
{
    return editInTransaction(pUser_ID, pFolder_id, pDoc_id, pTreatment_id.toWhole(), [&] {
        // Money ids are whole numbers in the table (four decimals on PostgreSQL).
        if (!replaceOwnerValues(pFolder_id, pDoc_id, pTreatment_id.toWhole(), 0, 0, sFieldData))
            return false;
        QString remark;
        // The treatment wins over the document in the audit text: treatment 57 with document 80 is
        // recorded as a change of the treatment. The folder is named when neither a treatment nor
        // a document id above 0 is given.
        if (pTreatment_id.scaled > 0)
            remark = QStringLiteral("Update Treatment Class data of Treatment Id :") + idText(pTreatment_id);
        else if (pDoc_id < 1)
            remark = QStringLiteral("Update Doc Class data of Folder ID :") + QString::number(pFolder_id);
        else
            remark = QStringLiteral("Update Doc Class data of Doc ID :") + QString::number(pDoc_id);
        audit(0, Edit_properties_Doc, remark);
        return true;
    });
}

// These values have document, folder and treatment 0, which keeps them apart from the values of
// documents, folders and treatments in the same table.
bool DocMetadata::UpdateEmpDeptClassFieldsData(Currency Pdept_ID, Currency PEmp_ID, const QString &sFieldData,
                                               int pUser_ID)
{
    actingUser(pUser_ID);
    return inTransaction([&] {
        if (!replaceOwnerValues(0, 0, 0, Pdept_ID.toWhole(), PEmp_ID.toWhole(), sFieldData))
            return false;
        // When both ids are given, the values are stored under the pair but the audit text names
        // the department.
        if (Pdept_ID.scaled > 0)
            audit(0, Edit_properties_Doc, QStringLiteral("Update Department Class data :") + idText(Pdept_ID));
        else if (PEmp_ID.scaled > 0)
            audit(0, Edit_properties_Doc, QStringLiteral("Update Employee Class data  :") + idText(PEmp_ID));
        return true;
    });
}

// Builds the form parseClassFieldData reads, sorted by field id and without a closing "|". All
// five owner columns are compared, so a 0 matches rows stored with 0 and does not mean "any".
QString DocMetadata::classFieldsData(qint64 doc, qint64 folder, const QVariant &treatment, const QVariant &dept,
                                     const QVariant &emp)
{
    const auto r = rows(conn(),
                        QStringLiteral("SELECT Field_id, Field_data FROM VelmoraInfo WHERE Doc_id = ? AND Folder_ID = ? "
                                       "AND Treatment_id = ? AND Dept_ID = ? AND Emp_ID = ? ORDER BY Field_id"),
                        {doc, folder, treatment, dept, emp});
    QStringList items;
    for (const QVariantMap &row : r)
        items << QString::number(integer(row, QStringLiteral("Field_id"))) + u';' + text(row, QStringLiteral("Field_data"));
    return items.join(u'|');
}

bool DocMetadata::GetClassFieldsData(Currency pDoc_id, Currency pFolder_id, Currency pTreatment_id, Currency Pdept_ID,
                                     Currency PEmp_ID, QString &sFieldData)
{
    // Cleared before the check, so that a refused call leaves no earlier text in the result.
    sFieldData.clear();
    if (pDoc_id.toWhole() != 0)
        requireReadable(int(pDoc_id.toWhole()));
    sFieldData = classFieldsData(pDoc_id.toWhole(), pFolder_id.toWhole(), idValue(pTreatment_id), idValue(Pdept_ID),
                                 idValue(PEmp_ID));
    return true;
}

// ---------------------------------------------------------------------------------------------
// Keywords

namespace {

// The normalised words of a keyword text, each once (compared as the database compares text).
QStringList keywordWords(const QString &text)
{
    // Duplicates are found after AdjustKeyword and without regard to letter case, and the first
    // spelling is kept: "Tax tax" gives "Tax" if AdjustKeyword leaves both words as they are.
    // Words it empties are dropped.
    QStringList words;
    QSet<QString> seen;
    for (const QString &raw : text.split(u' ', Qt::SkipEmptyParts)) {
        const QString word = AdjustKeyword(raw);
        if (word.isEmpty() || seen.contains(word.toCaseFolded()))
            continue;
        seen.insert(word.toCaseFolded());
        words << word;
    }
    return words;
}

// Deletes the stored keywords of the rows that no longer occur in the text (as a substring,
// letter case counting) and answers the words of the text that no remaining row holds.
QStringList keywordChanges(Tx11AdoConnection &c, const QString &ownerColumn, const QVariant &owner,
                           const QString &keywords)
{
    // ownerColumn becomes part of the SQL text, so it must be a fixed column name from the code,
    // never input. Example: with "bill" stored and the text "billing 2024", the row stays, as
    // "bill" occurs in the text, and "billing" and "2024" are answered as new. With "Bill" stored
    // and the text "bill", the row is deleted and "bill" is answered as new.
    const QString select = QStringLiteral("SELECT Keyword FROM Keywords WHERE %1 = ?").arg(ownerColumn);
    QSet<QString> kept;
    for (const QVariantMap &row : rows(c, select, {owner})) {
        const QString stored = text(row, QStringLiteral("Keyword"));
        if (keywords.contains(stored, Qt::CaseSensitive))
            kept.insert(stored.toCaseFolded());
        else
            run(c, QStringLiteral("DELETE FROM Keywords WHERE Keyword = ? AND %1 = ?").arg(ownerColumn), {stored, owner});
    }
    QStringList add;
    for (const QString &word : keywordWords(keywords)) {
        // Rows may already be deleted when this throws, so callers must run inside a transaction
        // that undoes them.
        if (word.size() > 24)
            throw AppError(QStringLiteral("The keyword \"%1\" is longer than 24 characters.").arg(word));
        if (!kept.contains(word.toCaseFolded()))
            add << word;
    }
    return add;
}

} // namespace

// One document's part of a keyword change, shared by UpdateDocKeywords and
// UpdateTreatMentKeywords. It expects a user already resolved by actingUser and an open
// transaction, and checks the edit right itself.
bool DocMetadata::updateDocKeywordsStep(Currency treatment, int folder, int doc, const QString &keywords, int user)
{
    if (!canEdit(user, folder, doc, treatment.toWhole()))
        refuseEdit(folder);
    Tx11AdoConnection &c = conn();
    // The new rows carry the treatment id as well, which is why a query by Treatment_id finds the
    // keywords of the documents too.
    for (const QString &word : keywordChanges(c, QStringLiteral("Doc_id"), doc, keywords))
        run(c, QStringLiteral("INSERT INTO Keywords (Keyword, Doc_id, Treatment_id) VALUES (?, ?, ?)"),
            {word, doc, treatment.toWhole()});
    audit(0, Edit_properties_Doc, QStringLiteral("Update Doc Key words  Of Doc Id:") + QString::number(doc));
    return true;
}

// The user is resolved first, since the audit row written after the commit takes its user from
// m_user.
bool DocMetadata::UpdateDocKeywords(Currency pTreatment_id, int pFolder_id, int pDoc_id, const QString &pKeywords,
                                    int pUser_ID)
{
    const int user = actingUser(pUser_ID);
    return inTransaction([&] { return updateDocKeywordsStep(pTreatment_id, pFolder_id, pDoc_id, pKeywords, user); });
}

// Sets the same keywords on a treatment and on each of its documents, all or nothing. For two
// documents without keywords and a text of two new words, this inserts two rows for the treatment
// and two for each document, six in all.
bool DocMetadata::UpdateTreatMentKeywords(Currency pTreatment_id, const QString &pKeywords, int pUser_ID)
{
    const int user = actingUser(pUser_ID);
    const qint64 t = pTreatment_id.toWhole();
    return inTransaction([&] {
        Tx11AdoConnection &c = conn();
        // The treatment's documents first: a document the user may not edit refuses the whole
        // change, before any keyword of the treatment or of its documents is touched.
        const auto docs = rows(c, QStringLiteral("SELECT Doc_id, Folder_ID FROM Doc_Store WHERE Treatment_id = ?"), {t});
        for (const QVariantMap &d : docs)
            if (!canEdit(user, integer(d, QStringLiteral("Folder_ID")), integer(d, QStringLiteral("Doc_id")), t))
                refuseEdit(integer(d, QStringLiteral("Folder_ID")));
        // The rows of the treatment are its own and those of its documents.
        for (const QString &word : keywordChanges(c, QStringLiteral("Treatment_id"), t, pKeywords))
            run(c, QStringLiteral("INSERT INTO Keywords (Keyword, Treatment_id) VALUES (?, ?)"), {word, t});
        audit(0, Edit_properties_Doc,
              QStringLiteral("Update Treatment Key words  Of Treatment Id :") + idText(pTreatment_id));
        // The documents must follow the treatment's own rows. Their new rows carry the treatment
        // id, so had they come first, keywordChanges would have found the words already held and
        // the treatment would have got no rows of its own.
        for (const QVariantMap &d : docs)
            if (!updateDocKeywordsStep(pTreatment_id, integer(d, QStringLiteral("Folder_ID")),
                                       integer(d, QStringLiteral("Doc_id")), pKeywords, user))
                return false;
        return true;
    });
}

// Like ownerColumn in keywordChanges, column goes into the SQL text and must be a fixed name.
// Repeated words are not removed: asked by Treatment_id, a word held by the treatment and two of
// its documents appears three times.
QString DocMetadata::keywordsOf(const QString &column, const QVariant &id)
{
    QStringList words;
    for (const QVariantMap &row :
         rows(conn(), QStringLiteral("SELECT Keyword FROM Keywords WHERE %1 = ? ORDER BY Keyword").arg(column), {id}))
        words << text(row, QStringLiteral("Keyword"));
    return words.join(u' ');
}

bool DocMetadata::GetDocKeywords(int pDoc_id, QString &pKeywords, int pUser_ID)
{
    pKeywords.clear();
    // The resolved id is not used here; the call serves to refuse a user id the session may not
    // act as.
    actingUser(pUser_ID);
    requireReadable(pDoc_id);
    pKeywords = keywordsOf(QStringLiteral("Doc_id"), pDoc_id);
    return true;
}

bool DocMetadata::GetTreatmentKeywords(Currency pTreatmentID, QString &pKeywords, int pUser_ID)
{
    pKeywords.clear();
    actingUser(pUser_ID);
    pKeywords = keywordsOf(QStringLiteral("Treatment_id"), pTreatmentID.toWhole());
    return true;
}

// ---------------------------------------------------------------------------------------------
// Relationships

bool DocMetadata::AddDocRelationShip(int MainDoc_ID, int Related_Doc_ID, int pFolder_id, int pUser_ID)
{
    // The link has a direction: relating 10 to 20 stores the row (10, 20), and ISDocRelated
    // answers true for 10 and 20 but not for 20 and 10 unless that row is added too. The edit
    // right is asked for the main document.
    const bool ok = editInTransaction(pUser_ID, pFolder_id, MainDoc_ID, 0, [&] {
        run(conn(), QStringLiteral("INSERT INTO Doc_RelationShips (Doc_id, Rel_Doc_ID) VALUES (?, ?)"),
            {MainDoc_ID, Related_Doc_ID});
        audit(0, Edit_properties_Doc, QStringLiteral("Update Document Reltionshiips Of Doc Id:") + QString::number(MainDoc_ID));
        return true;
    });
    // Refreshed after editInTransaction has returned, when the new row is committed. A failed
    // refresh does not change the answer.
    if (ok)
        refreshProvider(QStringLiteral("Doc_Search"));
    return ok;
}

// Removes the row in the given direction alone; a row stored the other way round stays. Unlike the
// adding method, this queues no audit row.
bool DocMetadata::DeleteRelatedDoc(int MainDoc_ID, int Related_Doc_ID, int pFolder_id, int pUser_ID)
{
    const bool ok = editInTransaction(pUser_ID, pFolder_id, MainDoc_ID, 0, [&] {
        run(conn(), QStringLiteral("DELETE FROM Doc_RelationShips WHERE Doc_id = ? AND Rel_Doc_ID = ?"),
            {MainDoc_ID, Related_Doc_ID});
        return true;
    });
    if (ok)
        refreshProvider(QStringLiteral("Doc_Search"));
    return ok;
}

bool DocMetadata::ISDocRelated(int MainDoc_ID, int Related_Doc_ID, int pUser_ID)
{
    actingUser(pUser_ID);
    const QVariant n = value(conn(),
                             QStringLiteral("SELECT COUNT(*) FROM Doc_RelationShips WHERE Doc_id = ? AND Rel_Doc_ID = ?"),
                             {MainDoc_ID, Related_Doc_ID});
    return n.toInt() > 0;
}

bool DocMetadata::AddTreatmentRelationShip(Currency Maintreatment_ID, Currency Related_Treatment_ID, int pFolder_id,
                                           int pUser_ID, int Rel_ID, const QString &RelName, const QString &Remark)
{
    // The document is passed as 0, so with folder 0 the right is judged in the folder that holds
    // the main treatment; a folder other than 0 is judged as given.
    return editInTransaction(pUser_ID, pFolder_id, 0, Maintreatment_ID.toWhole(), [&] {
        run(conn(),
            QStringLiteral("INSERT INTO Treatment_RelationShips (Treatment_id, Rel_Treatment_id, Rel_id, Rel_Name, "
                           "Rel_Remark) VALUES (?, ?, ?, ?, ?)"),
            {Maintreatment_ID.toWhole(), Related_Treatment_ID.toWhole(), Rel_ID, RelName, Remark});
        audit(0, Edit_properties_Doc,
              QStringLiteral("Update Treatment Reltionshiips Of Treatment:") + idText(Maintreatment_ID));
        return true;
    });
}

// The pair alone picks the rows: if the same two treatments are linked under several Rel_id
// values, all those links go at once. The right is judged as in AddTreatmentRelationShip.
bool DocMetadata::DeleteRelatedTreatment(Currency MainTreat_ID, Currency Related_Treat_ID, int pFolder_id, int pUser_ID)
{
    return editInTransaction(pUser_ID, pFolder_id, 0, MainTreat_ID.toWhole(), [&] {
        run(conn(), QStringLiteral("DELETE FROM Treatment_RelationShips WHERE Treatment_id = ? AND Rel_Treatment_id = ?"),
            {MainTreat_ID.toWhole(), Related_Treat_ID.toWhole()});
        return true;
    });
}
