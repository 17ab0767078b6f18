// The workflow reports: documents assigned to a user within a period, late documents, and the
// performance of the users who completed assignments. One parameter window serves the three;
// Print reads the rows from the server and previews the report.
#pragma once

#include <QString>
#include <QWidget>

class DataSet;
class QLineEdit;
class QPushButton;

enum class WorkflowReport { AssignedDocuments, LateDocuments, UserPerformance };

class TRepWorkflow : public QWidget
{
    Q_OBJECT
public:
    explicit TRepWorkflow(WorkflowReport kind, QWidget *parent = nullptr);
    ~TRepWorkflow() override;

    WorkflowReport kind() const { return m_kind; }
    void setFolder(int id, const QString &caption);
    void setUser(int id, const QString &name);
    // yyyymmdd; 0 clears the bound.
    void setPeriod(int from, int to);
    // The statement the report's provider runs (criteria and order included).
    QString sql() const;
    // Reads the rows (every one of them) into the report's dataset.
    void openData();
    // Reads the rows and shows the report's preview.
    void Print();

    DataSet *DB;
    QLineEdit *xFolderName = nullptr, *xUserName, *xFrom = nullptr, *xTo = nullptr;
    QPushButton *btnFolder = nullptr, *btnUser, *btnFrom = nullptr, *btnTo = nullptr, *btnPrint, *btnClose;

private:
    QString Criteria() const;
    WorkflowReport m_kind;
    int m_folderId = 0, m_userId = 0, m_from = 0, m_to = 0;
};

void ShowRepAssignmentDocuments();
void ShowRep_Late_Document();
void ShowRep_User_Performance();
// Registers the three screen keys and entry procedures.
void RegisterWorkflowReports();
