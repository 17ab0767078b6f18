// Rights on folders, documents and treatments: the masks of secUsers and SecFolderDoc, the
// effective rights of one user on one object, and the upkeep of the permission rows when
// folders, documents and users come and go. TdocAdmin and TdocSecurity own one each.
#pragma once

#include "core/rightnames.h"

#include <QString>
#include <QVariantList>

#include <functional>

class Tx11AdoConnection;
struct TzSecUserInfo; // core/commontypes.h

// The four masks that apply to a user: administration (Features), folder, document, treatment.
struct PermissionMasks
{
    int features = 0;
    int folder = 0;
    int doc = 0;
    int treat = 0;
};

namespace BoundSql {
class Batch;
}

// An object's place for rights read in a batch beside other reads: its folder and treatment as
// SQL expressions with the values of their "?" (a literal "?", or a read of the object's row).
struct PlaceSql
{
    QString folder;
    QVariantList folderValues;
    QString treatment;
    QVariantList treatmentValues;
};

// The statements of effectiveMasks' rows within a batch (-1: not read).
struct MaskReads
{
    int docRows = -1, treatRowsOfDoc = -1, treatRows = -1;
    int own = -1, ownOfFolder = -1, group = -1, groupOfFolder = -1, main = -1;
};

class TFolderDocSecurity
{
public:
    using ConnectionSource = std::function<Tx11AdoConnection &()>;

    explicit TFolderDocSecurity(ConnectionSource connection);

    // The last failure's text; empty until a routine fails.
    QString ErrorText;

    // The user's rights on a folder (d = 0, t = 0), a document (t = 0) or a treatment: the
    // folder, document and treatment flags of the result; identity fields and administration
    // flags stay empty. Treatment ids are whole numbers.
    TzSecUserInfo GetEffectivePermissions(int u, int f, int d, qint64 t);
    // The names TdocAdmin's document-store methods use.
    TzSecUserInfo getUserFolderPerm(int u, int f);
    TzSecUserInfo getUserDocPerm(int u, int f, int d, qint64 t = 0);
    // The same as masks (features 0): e.g. effectiveMasks(u, f, d, 0).doc & DocRight::CanCheck.
    PermissionMasks effectiveMasks(int u, int f, int d, qint64 t);
    // effectiveMasks in two halves, for a caller whose batch reads the object too: every row
    // its rules may take (treatment: whether the treatment's rows are read, the treatment being
    // known only after the batch), then the masks chosen from them by the same rules.
    static MaskReads addMaskReads(BoundSql::Batch &batch, int u, int d, const PlaceSql &place, bool treatment);
    static PermissionMasks masksOf(const BoundSql::Batch &batch, const MaskReads &reads, int d, qint64 t);

    // The masks of the permission row that applies (the user's, else his group's), 0 when none.
    void ReadFolderDocPermissions(int u, int f, int d, qint64 t, int &folder, int &doc, int &treat);
    // The user's own masks from secUsers; 0 when there is no row (treat then keeps its value).
    void GetUserMainPermissions(int u, int &features, int &folder, int &doc, int &treat);

    // Row upkeep. Each answers false (ErrorText set) when its statement failed.
    bool InitializeFolderPermissions(int u, int f);
    bool InitializeDocPermissions(int u, int f, int d);
    bool CopyGroupPermissionsToUser(int u);
    bool UpdateFolderDocPermissions(int u, int f, int d, qint64 t);
    bool UpdateChildrenFolderDocPermissions(int g);
    bool DeleteDocPermissions(int u, int f, int d, qint64 t);
    bool DeleteFolderPermissions(int u, int f);
    bool DeleteUserPermissions(int u);
    bool MoveDocPermissions(int u, int oldFolder, int newFolder, int d);
    bool CopyUserPermissions(int source, int dest);

    // The permission text of the user's row (u, f, d, t): its masks, the user's name from
    // secUsers, no administration flags; empty when there is no such row.
    QString GetFolderDocPermissionsText(int u, int f, int d, qint64 t);

private:
    bool run(const QString &sql, const QVariantList &values);
    int count(const QString &sql, const QVariantList &values);

    ConnectionSource m_connection;
};
