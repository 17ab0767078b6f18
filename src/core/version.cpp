#include "core/version.h"

namespace tarvane {

QString programVersion()
{
    return QStringLiteral("1.0.47");
}

} // namespace tarvane
