/*
 * Supplies the program's version number and title as fixed texts.
 */
#include "core/version.h"

QString programVersion()
{
    return QStringLiteral("1.0.47");
}

QString applicationTitle()
{
    return QStringLiteral("Tarvane  System - Tarvane  System");
}
