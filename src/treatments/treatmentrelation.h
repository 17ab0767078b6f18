// The related-treatment picker (TGetRelationData): the treatment to relate to the current one
// (chosen with the treatment picker), the kind of relationship and a remark.
#pragma once

#include "core/currency.h"

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class Tx60LookupCombo;

class TGetRelationData : public QDialog
{
    Q_OBJECT
public:
    explicit TGetRelationData(Currency treatmentId, QWidget *parent = nullptr);

    QLabel *xTreatment;
    QPushButton *btnTreatment, *btnOk, *btnCancel;
    Tx60LookupCombo *cmbType;
    QPlainTextEdit *xRemark;

    Currency pTreatment_ID, pREL_Treatment_ID;
    QString pRemarks, pRelName;
    int pRel_Id = 0;

    // The treatment picker's answer.
    void setRelatedTreatment(Currency id, const QString &serial, const QString &name);
    // Checks the choice and closes with Ok; a refusal is raised and the dialog stays open.
    void okClick();
};

// True when closed with Ok; then the out values hold the choice. No screen right is tested.
bool GetTreatmentRelationData(Currency Treatment_ID, Currency &REL_Treatment_ID, QString &Remarks, int &Rel_Id,
                              QString &RelName);
