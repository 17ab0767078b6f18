// A new treatment's key and Code (see treatmentnumbers.h).
#include "server/numbering/treatmentnumbers.h"

#include "appserver/call.h"
#include "appserver/serviceregistry.h"
#include "core/errors.h"
#include "core/refusal.h"
#include "db/archivelock.h"
#include "db/boundsql.h"
#include "db/settingsstore.h"
#include "db/tx11adoconnection.h"
#include "server/frame/tdocadmin.h"

// Numbers new treatments by partition, an SQL condition on type, department, both or neither, made
// from the two options. The same text selects the rows whose largest Code counts and identifies
// the lock, so the two stay in step. numberNewTreatment takes the lock, then the key, then the
// Code, inside the caller's transaction; nextTreatmentCode computes the Code without the lock and
// serves GenerateTreatmentSerial.
QString treatmentPartitionCriteria(bool perType, bool perDept, Currency deptId, int typeId)
{
    QString criteria;
    if (perType)
        criteria = QStringLiteral("(Treat_type_Id = %1)").arg(typeId);
    if (perDept) {
        if (!criteria.isEmpty())
            criteria += QStringLiteral(" and ");
        criteria += QStringLiteral("(Dept_id = %1)").arg(deptId.toString());
    }
    return criteria;
}

namespace {

const QString kTable = QStringLiteral("Doc_TreatmentStore");

// Null, text that is not a number, zero and negatives come back as zero, which numberNewTreatment
// treats as a failed allocation.
Currency toCurrency(const QVariant &v)
{
    bool ok = false;
    const double d = v.toDouble(&ok);
    return ok && d > 0 ? Currency::fromDouble(d) : Currency{};
}

// The partition of the options now in force.
QString partitionOf(Tx11AdoConnection &conn, Currency deptId, int typeId)
{
    const bool perType = SettingsStore::ReadOption(conn, QStringLiteral("Each_treatment_type_has_a_separate_arrangement"), false)
                             .toBool();
    const bool perDept = SettingsStore::ReadOption(conn, QStringLiteral("Each_dept_has_separate_Order"), false).toBool();
    return treatmentPartitionCriteria(perType, perDept, deptId, typeId);
}

// One more than the partition's largest Code (its criteria hold numbers only).
Currency codeAfterLargest(Tx11AdoConnection &conn, const QString &partition)
{
    // A largest Code of 41 gives 42. The condition 1 = 1 keeps the WHERE valid when there is a
    // single sequence.
    const QVariant largest = BoundSql::value(
        conn,
        QStringLiteral("SELECT MAX(Treatment_id_) FROM Doc_TreatmentStore WHERE ")
            + (partition.isEmpty() ? QStringLiteral("1 = 1") : partition),
        {});
    return Currency::fromWhole(BoundSql::wholeNumber(largest) + 1);
}

} // namespace

Currency nextTreatmentCode(Tx11AdoConnection &conn, Currency deptId, int typeId)
{
    return codeAfterLargest(conn, partitionOf(conn, deptId, typeId));
}

TreatmentNumbers numberNewTreatment(Tx11AdoConnection &conn, Currency deptId, int typeId)
{
    const QString partition = partitionOf(conn, deptId, typeId);
    // Must come before the largest Code is read: two saves that read the same one would otherwise
    // both take the same next number.
    lockForTransaction(conn, ArchiveLockPurpose::TreatmentNumbers, partition);
    TreatmentNumbers n;
    n.key = toCurrency(conn.GetNextID(kTable, QStringLiteral("Treatment_id"), QString()));
    if (n.key.scaled <= 0)
        throw AppError(conn.ErrorMessage());
    n.number = codeAfterLargest(conn, partition);
    return n;
}

void TreatmentNumbering::registerWith(ServiceRegistry &registry)
{
    registry.registerMethod<TdocAdmin>(QStringLiteral("TdocAdmin"), QStringLiteral("GenerateTreatmentSerial"),
                                       [](TdocAdmin &admin, Call &k) {
        const Currency dept = k.currency("pDept_ID");
        // Ids are whole numbers; anything else cannot name a department.
        if (!dept.isWhole() || dept.scaled < 0)
            Server::refuse(QStringLiteral("Not a department id: %1").arg(dept.toString()));
        k.setOut("pTreatment_id_", Value::currency(nextTreatmentCode(admin.conn(), dept, k.int32("pTreat_type_Id"))));
        k.setResult(Value::boolean(true));
    });
}
