// A fake session-scoped server class for the transport tests: one method per behaviour under
// test (every argument kind, var/out values, streams both ways with progress, a login that binds
// the session user, failures, slow calls).
#pragma once

#include "appserver/methodtable.h"
#include "appserver/serviceregistry.h"

#include <QAtomicInt>
#include <QStringList>

class TFake : public ServiceObject
{
public:
    explicit TFake(Session &session);
    ~TFake() override;

    static QAtomicInt liveInstances;
    // "instance" and "resource" in the order they were destroyed (a resource stands for the
    // session's database connection, which the instances use until they are gone).
    static QStringList destroyed();
    static void clearDestroyed();
    Session &session;
    int counter = 0;
};

// A class with an error text (as the archive's classes have), for the dispatcher's failure answers.
class TFailing : public ServiceObject
{
public:
    explicit TFailing(Session &session);
    QString *errorTextField() override { return &ErrorText; }
    QString ErrorText;
};

// The table of the fake class, and a registry with its factory and handlers.
const MethodTable &fakeTable();
void registerFake(ServiceRegistry &registry);

// Deterministic content of Download(size, seed).
QByteArray fakeContent(qint64 offset, qint64 n, int seed);
