// The writing-transaction scope.
#include "db/writetransaction.h"

#include "core/errors.h"
#include "core/logfile.h"
#include "db/tx11adoconnection.h"

#include <QRandomGenerator>
#include <QThread>

WriteTransaction::WriteTransaction(Tx11AdoConnection &conn, OnFailure onFailure, Mode mode, const char *label, Lock lock)
    : m_conn(conn), m_onFailure(onFailure), m_label(label)
{
    if (mode == JoinOrBegin && m_conn.inWriteTransaction()) {
        m_joined = m_active = true;
        return;
    }
    m_active = m_conn.beginWrite(lock);
    if (m_active)
        return;
    if (m_label)
        LogAdd(QStringLiteral("ERROR: the writing transaction \"%1\" could not begin: %2")
                   .arg(QLatin1String(m_label), m_conn.ErrorMessage()));
    if (m_onFailure == Throw)
        throw AppError(m_conn.ErrorMessage());
}

WriteTransaction::~WriteTransaction()
{
    rollback();
}

bool WriteTransaction::commit()
{
    if (!m_active)
        return false;
    m_active = false;
    if (m_joined || m_conn.commit()) // a failed commit has already rolled back
        return true;
    if (m_label)
        LogAdd(QStringLiteral("ERROR: the writing transaction \"%1\" could not commit: %2")
                   .arg(QLatin1String(m_label), m_conn.ErrorMessage()));
    if (m_onFailure == Throw)
        throw AppError(m_conn.ErrorMessage());
    return false;
}

void WriteTransaction::rollback()
{
    if (!m_active)
        return;
    m_active = false;
    if (m_joined)
        return; // the caller's transaction decides
    if (m_label)
        LogAdd(QStringLiteral("The writing transaction \"%1\" was rolled back").arg(QLatin1String(m_label)));
    m_conn.rollback();
}

void WriteRetry::pauseBefore(int attempt)
{
    // Apart at random, so the writers that met do not meet again at once.
    const int ms = int(QRandomGenerator::global()->bounded(2 << attempt)) + 1;
    LogAdd(QStringLiteral("A writing transaction met a concurrent write and runs again (attempt %1)").arg(attempt));
    QThread::msleep(ms);
}
