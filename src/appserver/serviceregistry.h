// Registration of the session-scoped server classes: a factory per class and a handler per
// method, both checked against the method table. The server host fills one registry before the
// server starts; afterwards it is only read (from every session thread).
#pragma once

#include "appserver/call.h"
#include "appserver/methodtable.h"

#include <QHash>
#include <QStringList>

#include <functional>
#include <memory>

class Session;
class SessionStore;

// Base of every server-class instance and session resource; destroyed on its session's thread.
class ServiceObject
{
public:
    virtual ~ServiceObject() = default;

    // The class's error text (its ErrorMessage), or null. A class that has one answers a call
    // whose handler throws as a value: the dispatcher puts errorMessage(e) here and into the
    // method's error parameter, and answers the failure result the method table declares.
    // Without one (and for a BindingError) the call fails with method-failed.
    virtual QString *errorTextField() { return nullptr; }
    // Another server served the session since this instance last did: what the client set here
    // (provider texts and values) may be stale (Session::servedElsewhere).
    virtual void servedElsewhere() {}
};

class ServiceRegistry
{
public:
    using Factory = std::function<std::unique_ptr<ServiceObject>(Session &)>;
    using Handler = std::function<void(ServiceObject &, Call &)>;

    explicit ServiceRegistry(const MethodTable &table = MethodTable::standard());

    const MethodTable &table() const { return m_table; }

    // One instance per session, created by the factory on the first call of one of its methods.
    // Returns false (and logs) when the table has no such class.
    bool registerClass(const QString &className, Factory factory);

    template<class T>
    bool registerClass(const QString &className)
    {
        return registerClass(className, [](Session &s) -> std::unique_ptr<ServiceObject> {
            return std::make_unique<T>(s);
        });
    }

    // Returns false (and logs) when the table has no such method.
    bool registerMethod(const QString &className, const QString &method, Handler handler);

    template<class T>
    bool registerMethod(const QString &className, const QString &method,
                        std::function<void(T &, Call &)> handler)
    {
        return registerMethod(className, method, [h = std::move(handler)](ServiceObject &o, Call &c) {
            h(static_cast<T &>(o), c);
        });
    }

    const Factory *factory(const QString &className) const;
    const Handler *handler(const MethodDecl &decl) const;

    // The classes and methods registered without a place in the table: no client can call them.
    const QStringList &refused() const { return m_refused; }

    // Where HTTP logins are kept beyond this process (none: in this server's memory only).
    void setSessionStore(std::shared_ptr<SessionStore> store) { m_sessionStore = std::move(store); }
    SessionStore *sessionStore() const { return m_sessionStore.get(); }

private:
    const MethodTable &m_table;
    QHash<QString, Factory> m_factories; // lower-case class
    QHash<QString, Handler> m_handlers;  // lower-case "class.method"
    QStringList m_refused;
    std::shared_ptr<SessionStore> m_sessionStore;
};
