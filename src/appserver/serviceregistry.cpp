// Class factories and method handlers, checked against the method table.
#include "appserver/serviceregistry.h"

#include <QLoggingCategory>

// Keeps factories and handlers in two hashes under lower-case keys, so lookups here ignore case,
// and admits only names the method table declares.
Q_DECLARE_LOGGING_CATEGORY(lcAppServer)

ServiceRegistry::ServiceRegistry(const MethodTable &table) : m_table(table) {}

bool ServiceRegistry::registerClass(const QString &className, Factory factory)
{
    if (!m_table.hasClass(className)) {
        qCWarning(lcAppServer, "registerClass: the method table has no class %s",
                  qPrintable(className));
        m_refused << className;
        return false;
    }
    // Registering a class again replaces its factory; sessions that already made their instance
    // keep it.
    m_factories.insert(className.toLower(), std::move(factory));
    return true;
}

bool ServiceRegistry::registerMethod(const QString &className, const QString &method,
                                     Handler handler)
{
    const MethodDecl *decl = m_table.find(className, method);
    if (!decl) {
        qCWarning(lcAppServer, "registerMethod: the method table has no %s.%s",
                  qPrintable(className), qPrintable(method));
        m_refused << className + u'.' + method;
        return false;
    }
    // The key comes from the table's declaration, not the caller's spelling, so it equals the one
    // handler() builds from that declaration.
    m_handlers.insert(decl->qualifiedName().toLower(), std::move(handler));
    return true;
}

const ServiceRegistry::Factory *ServiceRegistry::factory(const QString &className) const
{
    const auto it = m_factories.constFind(className.toLower());
    // Points into the hash, so a later registration may invalidate it; Session::instance() answers
    // null with not-implemented.
    return it == m_factories.cend() ? nullptr : &*it;
}

const ServiceRegistry::Handler *ServiceRegistry::handler(const MethodDecl &decl) const
{
    const auto it = m_handlers.constFind(decl.qualifiedName().toLower());
    return it == m_handlers.cend() ? nullptr : &*it;
}
