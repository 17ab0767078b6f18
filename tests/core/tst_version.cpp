// Smoke test of the version facts both programs compare at connect time.
#include <QtTest>

#include "core/version.h"

class TestVersion : public QObject
{
    Q_OBJECT
private slots:
    void schemaVersionIsCurrent() { QCOMPARE(QString::fromLatin1(SchemaVersion), QStringLiteral("1.0.47")); }
};

QTEST_GUILESS_MAIN(TestVersion)
#include "tst_version.moc"
