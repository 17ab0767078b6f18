// The writing-transaction scope.
#include "db/writetransaction.h"

#include "core/errors.h"
#include "db/tx11adoconnection.h"

WriteTransaction::WriteTransaction(Tx11AdoConnection &conn, OnFailure onFailure)
    : m_conn(conn), m_onFailure(onFailure)
{
    m_active = m_conn.beginWrite();
    if (!m_active && m_onFailure == Throw)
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
    if (m_conn.commit()) // a failed commit has already rolled back
        return true;
    if (m_onFailure == Throw)
        throw AppError(m_conn.ErrorMessage());
    return false;
}

void WriteTransaction::rollback()
{
    if (m_active) {
        m_active = false;
        m_conn.rollback();
    }
}
