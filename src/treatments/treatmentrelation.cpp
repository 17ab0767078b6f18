// The related-treatment picker.
#include "treatments/treatmentrelation.h"

#include "admin/setupeditor.h"
#include "client/dialoghelpers.h"
#include "client/listhelpers.h"
#include "core/errors.h"
#include "core/language.h"
#include "treatments/treatmentsearch.h"
#include "ui/lookupcombo.h"
#include "ui/modal.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

// Runs a small modal dialog that links one treatment to another. The constructor builds the
// widgets and loads the relationship kinds, setRelatedTreatment stores what the treatment picker
// returned, and okClick checks the input and copies it into the result members before closing.
// GetTreatmentRelationData wraps this: it shows the dialog and hands those members out only after
// Ok. The handlers for Ok and for the picker button run inside HandleErrors, because okClick
// refuses by raising.
TGetRelationData::TGetRelationData(Currency treatmentId, QWidget *parent) : QDialog(parent), pTreatment_ID(treatmentId)
{
    setObjectName(QStringLiteral("GetRelationData"));
    auto *layout = dialogFrame(this, QStringLiteral("اضافة علاقة للمعاملة"), QStringLiteral("Add Treatment Relationship"));
    auto *g = new QGridLayout;
    g->addWidget(new QLabel(BiStr(QStringLiteral("المعاملة"), QStringLiteral("Treatment ")), this), 0, 0);
    xTreatment = new QLabel(this);
    xTreatment->setObjectName(QStringLiteral("xTreatment"));
    btnTreatment = addCommandButton(this, QStringLiteral("btnTreatment"), QStringLiteral("..."), QStringLiteral("..."));
    btnTreatment->setFixedWidth(32);
    g->addWidget(xTreatment, 0, 1);
    g->addWidget(btnTreatment, 0, 2);
    g->addWidget(new QLabel(BiStr(QStringLiteral("النوع"), QStringLiteral("Type")), this), 1, 0);
    cmbType = new Tx60LookupCombo(this);
    cmbType->setObjectName(QStringLiteral("cmbType"));
    g->addWidget(cmbType, 1, 1, 1, 2);
    g->addWidget(new QLabel(BiStr(QStringLiteral("ملاحظة"), QStringLiteral("Remark")), this), 2, 0, Qt::AlignTop);
    xRemark = new QPlainTextEdit(this);
    g->addWidget(xRemark, 2, 1, 1, 2);
    g->setColumnStretch(1, 1);
    layout->addLayout(g);
    addOkCancel(this, layout, &btnOk, &btnCancel);
    connect(btnOk, &QPushButton::clicked, this, [this] { HandleErrors([this] { okClick(); }); });
    connect(btnTreatment, &QPushButton::clicked, this, [this] {
        HandleErrors([this] {
            Currency id;
            QString serial, name;
            // A cancelled picker changes nothing, so an earlier choice stays in place.
            if (SelectTreatment2(id, serial, name))
                setRelatedTreatment(id, serial, name);
        });
    });
    resize(460, 260);
    // A failed load is shown here instead of leaving the constructor, so the dialog still gets
    // built and opened.
    try {
        // The names alone, so the name the list shows is the relationship's name.
        FillListData(cmbType, QStringLiteral("select * from RelationShips_Type "), QStringLiteral("Rel_id"),
                     QStringLiteral("Rel_Name"), QStringLiteral("Rel_Name"), false, true, QStringLiteral("0"));
        // Starts on key 0, which okClick takes as no kind chosen.
        cmbType->SetData(QStringLiteral("0"));
    } catch (const std::exception &e) {
        ShowError(openingErrorText(e));
    }
}

void TGetRelationData::setRelatedTreatment(Currency id, const QString &serial, const QString &name)
{
    pREL_Treatment_ID = id;
    xTreatment->setText(u'(' + serial + u')' + name);
}

void TGetRelationData::okClick()
{
    // Relating treatment 15 to itself stops here. A default Currency is the value held before a
    // choice is made, and the next test catches that.
    if (pREL_Treatment_ID == pTreatment_ID)
        RaiseError(BiMsg(QStringLiteral("المعاملة مضافة مسبقا"), QStringLiteral("Treatment Already exist")));
    if (pREL_Treatment_ID == Currency())
        RaiseError(BiMsg(QStringLiteral("يجب اختيار معاملة"), QStringLiteral("You must select Treatment")));
    if (cmbType->GetData().toInt() == 0)
        RaiseError(BiMsg(QStringLiteral("يجب اختيار نوع العلاقة"), QStringLiteral("You must select Type")));
    // Copied only after all the tests, so a refusal leaves these results as they were and the
    // dialog open.
    pRemarks = xRemark->toPlainText();
    pRel_Id = cmbType->GetData().toInt();
    pRelName = cmbType->currentText();
    accept();
}

bool GetTreatmentRelationData(Currency Treatment_ID, Currency &REL_Treatment_ID, QString &Remarks, int &Rel_Id,
                              QString &RelName)
{
    // Lives on the stack for this call; its members stay readable after the dialog closes, until
    // the function returns.
    TGetRelationData f(Treatment_ID, QApplication::activeWindow());
    if (execModal(&f, QDialog::Rejected, QStringLiteral("Treatment relationship: cancelled (no display)"))
        != QDialog::Accepted)
        return false;
    REL_Treatment_ID = f.pREL_Treatment_ID;
    Remarks = f.pRemarks;
    Rel_Id = f.pRel_Id;
    RelName = f.pRelName;
    return true;
}
