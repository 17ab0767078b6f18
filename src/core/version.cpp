#include "core/version.h"

QString programVersion()
{
    return QStringLiteral("1.0.47");
}
