// TdocAdmin.GenerateTreatmentSerial: the numbers of a new treatment, handed out by the server's
// one id allocator (Tx11AdoConnection::reserveNextID), so two clients never get the same one.
//
// - Treatment_id: the treatment's unique key, one more than every key in the archive and every
//   key handed out before;
// - Treatment_id_: its number within its partition: per treatment type when the option
//   Each_treatment_type_has_a_separate_arrangement is on, per department when
//   Each_dept_has_separate_Order is on (both: per type and department), else one sequence.
// The options are read from the Settings rows at each call. The client builds the printed
// serial from Treatment_id_ (it knows the serial's layout options).
#pragma once

#include "core/currency.h"

class ServiceRegistry;
class Tx11AdoConnection;

struct TreatmentNumbers
{
    Currency key;    // Treatment_id
    Currency number; // Treatment_id_
    bool ok = false;
};

// The partition criteria of Treatment_id_ for the options (empty: one sequence).
QString treatmentPartitionCriteria(bool perType, bool perDept, Currency deptId, int typeId);
TreatmentNumbers allocateTreatmentNumbers(Tx11AdoConnection &conn, Currency deptId, int typeId);

namespace TreatmentNumbering {
void registerWith(ServiceRegistry &registry);
}
