// The data rows of end-to-end tests that run on every engine and transport. Apart from the
// harness so that the harness stays free of Qt Test for the programs that build it in.
#pragma once

#include <QTest>

namespace E2ERows {

// Columns postgres and http, a row for each engine and transport; the PostgreSQL rows are
// there either way, so that a test's QSKIP shows in the output.
inline void addEnginesAndTransports()
{
    QTest::addColumn<bool>("postgres");
    QTest::addColumn<bool>("http");
    QTest::newRow("SQLite TCP") << false << false;
    QTest::newRow("SQLite HTTP") << false << true;
    QTest::newRow("PostgreSQL TCP") << true << false;
    QTest::newRow("PostgreSQL HTTP") << true << true;
}

} // namespace E2ERows
