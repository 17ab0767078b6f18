// Shared fixtures of the grid and data-aware control tests: a small item list in a dataset,
// a provider that refuses or accepts changes, and a catcher of the errors shown to the user.
#pragma once

#include "core/errors.h"
#include "data/dataset.h"
#include "data/datasource.h"

#include <QStringList>

// Fills ds with three rows and leaves it on the first. Tests rely on the exact values: Qty 1234,
// 1000 and 5 serve as lookup keys, Active is true in row 1 alone, and Flag holds "yes", "N" and
// "Y".
inline void makeItems(DataSet &ds)
{
    ds.setFieldDefs({{QStringLiteral("Id"), FieldType::Integer},
                     {QStringLiteral("Name_a"), FieldType::String, 40},
                     {QStringLiteral("Name_e"), FieldType::String, 40},
                     {QStringLiteral("Qty"), FieldType::Integer},
                     {QStringLiteral("Price"), FieldType::Float},
                     {QStringLiteral("Amount"), FieldType::Currency},
                     {QStringLiteral("Active"), FieldType::Boolean},
                     {QStringLiteral("Flag"), FieldType::String, 10},
                     {QStringLiteral("Notes"), FieldType::Memo}});
    ds.createDataSet();
    ds.appendRecord({1, QStringLiteral("قلم"), QStringLiteral("Pen"), 1234, 0.1, QStringLiteral("10.25"), true,
                     QStringLiteral("yes"), QStringLiteral("first;second|third")});
    ds.appendRecord({2, QStringLiteral("حبر"), QStringLiteral("Ink"), 1000, 0.2, QStringLiteral("4.75"), false,
                     QStringLiteral("N"), QString()});
    ds.appendRecord({3, QStringLiteral("ورق"), QStringLiteral("Paper"), 5, 1.5, QStringLiteral("1"), false,
                     QStringLiteral("Y"), QString()});
    // Makes the appended rows the base data; otherwise the three inserts would count as pending
    // changes beside those a test makes.
    ds.mergeChangeLog();
    ds.first();
}

// Answers a dataset without a server. Applies are counted whether refused or not; with refuse set,
// the result carries one error with the refusal text and is marked as not committed.
class FakeProvider : public DataProviderClient
{
public:
    QByteArray data;
    int applyCalls = 0;
    bool refuse = false;
    QString refusal = QStringLiteral("Violation of PRIMARY KEY constraint");
    QByteArray fetchData(const QString &) override { return data; }
    ApplyResult applyUpdates(const QString &, const QByteArray &, int) override
    {
        ++applyCalls;
        ApplyResult r;
        if (refuse) {
            r.errorCount = 1;
            r.committed = false;
            r.errors.append(UpdateError{0, 1, refusal});
        }
        return r;
    }
};

// Collects what ShowError would show while it lives.
class ErrorCatcher
{
public:
    ErrorCatcher()
    {
        // The presenter holds this, so it must not outlive the catcher. The destructor sets no
        // presenter rather than the one before, so two catchers must not overlap.
        setErrorPresenter([this](const QString &msg, QObject *) { messages << msg; });
    }
    ~ErrorCatcher() { setErrorPresenter(nullptr); }
    QStringList messages;
};
