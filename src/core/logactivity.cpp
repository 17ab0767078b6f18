// The calling thread's activity for the log (see logactivity.h).
#include "core/logactivity.h"

namespace {

thread_local QString t_activity;

} // namespace

LogActivity::LogActivity(const QString &what) : m_outer(t_activity) { t_activity = what; }

LogActivity::~LogActivity() { t_activity = m_outer; }

QString LogActivity::current() { return t_activity; }
