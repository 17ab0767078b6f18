// What the scanning and camera windows share about their helper programs: where a helper is, and
// letting one go without waiting for it.
#pragma once

#include <QString>

class QProcess;

namespace imaging {

// The helper program: $envVariable when set, else program beside the running program, else in the
// installed programs' folder; empty when there is none.
QString helperProgram(const QString &program, const char *envVariable);

// Lets a helper go without waiting for it: it is killed at once (grace 0) or when it has not left
// within the grace, and deleted once it has ended. Without an application it is killed and reaped.
void retireHelper(QProcess *process, int graceMs);

} // namespace imaging
