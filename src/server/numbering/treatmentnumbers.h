// A new treatment's two numbers:
//
// - Treatment_id: the treatment's key, by which every table finds it; taken from the archive's
//   one id allocator (Tx11AdoConnection::GetNextID) when the row is inserted. A key is no
//   register: one skipped by a refused save is never missed.
// - Treatment_id_: its Code, the number people see and keep in a register, and the serial built
//   from it. It is not a key: it is the largest Code of its partition plus one, taken inside the
//   save's writing transaction under the lock of that partition, so concurrent saves get
//   consecutive Codes and a cancelled editor or a refused save leaves no gap. The partition is
//   per treatment type when the option Each_treatment_type_has_a_separate_arrangement is on,
//   per department when Each_dept_has_separate_Order is on (both: per type and department),
//   else one sequence; the options are read from the Settings rows at each call.
//
// TdocAdmin.GenerateTreatmentSerial answers the Code a new treatment would get now, for the
// editor to show; it reserves nothing (the save takes the Code again). The client builds the
// printed serial from it (it knows the serial's layout options).
#pragma once

#include "core/currency.h"

#include <QString>

class ServiceRegistry;
class Tx11AdoConnection;

struct TreatmentNumbers
{
    Currency key;    // Treatment_id
    Currency number; // Treatment_id_, the Code
};

// The partition criteria of Treatment_id_ for the options (empty: one sequence).
QString treatmentPartitionCriteria(bool perType, bool perDept, Currency deptId, int typeId);
// The Code the next treatment of the department and type would get now (nothing is taken).
Currency nextTreatmentCode(Tx11AdoConnection &conn, Currency deptId, int typeId);
// The numbers of a treatment about to be inserted, inside the caller's writing transaction: the
// partition stays locked until it ends, so the insert must follow in it. Throws AppError.
TreatmentNumbers numberNewTreatment(Tx11AdoConnection &conn, Currency deptId, int typeId);

namespace TreatmentNumbering {
void registerWith(ServiceRegistry &registry);
}
