// The numbers of a new treatment from the one id allocator (see treatmentnumbers.h).
#include "server/numbering/treatmentnumbers.h"

#include "appserver/call.h"
#include "appserver/serviceregistry.h"
#include "core/logfile.h"
#include "core/refusal.h"
#include "db/settingsstore.h"
#include "db/tx11adoconnection.h"
#include "server/frame/tdocadmin.h"

namespace {

const QString kTable = QStringLiteral("Doc_TreatmentStore");

Currency toCurrency(const QVariant &v)
{
    bool ok = false;
    const double d = v.toDouble(&ok);
    return ok && d > 0 ? Currency::fromDouble(d) : Currency{};
}

} // namespace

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

TreatmentNumbers allocateTreatmentNumbers(Tx11AdoConnection &conn, Currency deptId, int typeId)
{
    const bool perType = SettingsStore::ReadOption(conn, QStringLiteral("Each_treatment_type_has_a_separate_arrangement"), false)
                             .toBool();
    const bool perDept = SettingsStore::ReadOption(conn, QStringLiteral("Each_dept_has_separate_Order"), false).toBool();
    TreatmentNumbers n;
    n.key = toCurrency(conn.reserveNextID(kTable, QStringLiteral("Treatment_id"), QString()));
    n.number = toCurrency(conn.reserveNextID(kTable, QStringLiteral("Treatment_id_"),
                                             treatmentPartitionCriteria(perType, perDept, deptId, typeId)));
    n.ok = n.key.scaled > 0 && n.number.scaled > 0;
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
        const TreatmentNumbers n = allocateTreatmentNumbers(admin.conn(), dept, k.int32("pTreat_type_Id"));
        if (!n.ok) {
            admin.ErrorText = admin.conn().ErrorMessage();
            AddToLog(QStringLiteral("GenerateTreatmentSerial: ") + admin.ErrorText);
        }
        k.setOut("pTreatment_id", Value::currency(n.key));
        k.setOut("pTreatment_id_", Value::currency(n.number));
        k.setResult(Value::boolean(n.ok));
    });
}
