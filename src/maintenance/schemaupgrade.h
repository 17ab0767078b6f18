// The schema upgrade run at every start: the chain of version steps from an older archive up to
// 1.0.47, then one idempotent step that gives every declared table exactly the structure of a
// freshly created archive (adding what this system added to 1.0.47) and moves old passwords
// into hashes. Each step runs in its own transaction; a failed step leaves the archive as it
// was before that step and the stored version at the last step that succeeded.
#pragma once

#include <QMap>
#include <QString>

#include <functional>

class Tx11AdoConnection;

class SchemaUpgrade
{
public:
    enum class Result {
        Current,  // already at 1.0.47 (the idempotent step may still have added things)
        Upgraded, // the chain ran up to 1.0.47
        Refused,  // unknown or newer version: nothing touched, the server must not serve
        Failed    // a step failed: the server must not serve
    };

    explicit SchemaUpgrade(Tx11AdoConnection &conn);

    // Called before each step of an upgrade (steps done, steps in all, the step's text), and
    // once at the end with an empty text; never for an archive already of this version.
    using Progress = std::function<void(int done, int total, const QString &step)>;
    void setProgress(Progress progress) { m_progress = std::move(progress); }

    Result run();
    QString foundVersion() const { return m_found; }
    QString message() const { return m_message; } // why it was refused or failed
    int passwordsMoved() const { return m_moved; }
    // Tables created or made anew and indexes dropped or created by the step run at every start.
    int structureChanges() const { return m_changes; }

    // "1.0.N" with 0 <= N <= 47: true and *minor = N. Every other text is unknown.
    static bool parseVersion(const QString &version, int *minor);

private:
    Tx11AdoConnection &m_conn;
    Progress m_progress;
    QString m_found;
    QString m_message;
    int m_moved = 0;
    int m_changes = 0;
};

// The structure of an archive's declared tables as the engine reports it: per table its
// columns, types, nullability, defaults and constraints; per index its definition. Two
// archives with equal catalogues have the same schema.
struct SchemaCatalogue
{
    QMap<QString, QString> tables;  // lower-case table name -> description
    QMap<QString, QString> indexes; // lower-case index name -> definition
};
bool readSchemaCatalogue(Tx11AdoConnection &conn, SchemaCatalogue *out, QString *error);
