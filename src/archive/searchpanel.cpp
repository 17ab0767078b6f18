// The parts the search panels share (see searchpanel.h).
#include "archive/searchpanel.h"

#include "archive/pickers.h"
#include "client/classfields.h"
#include "client/datamodule.h"
#include "client/serverclasses.h"
#include "core/errors.h"
#include "core/language.h"
#include "data/dataset.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>

QList<QPair<int, QString>> classCriteriaValues(QScrollArea *box)
{
    QList<QPair<int, QString>> values;
    const QStringList items = UpdateClassNormalDataString(box).split(u'|', Qt::SkipEmptyParts);
    for (const QString &item : items) {
        const qsizetype semi = item.indexOf(u';');
        if (semi > 0)
            values.append({item.left(semi).toInt(), item.mid(semi + 1)});
    }
    return values;
}

void showClassCriteriaEditors(QWidget *owner, QScrollArea *box, int classId, bool emptyAll)
{
    clearClassControls(box);
    box->setVisible(classId > 0);
    if (classId <= 0)
        return;
    CreateClassControls(owner, box, QString(), QString::number(classId));
    // Criteria, not data: every editor is editable.
    const auto children = box->widget()->children();
    for (QObject *o : children) {
        const QString hint = o->property("Hint").toString();
        if (hint.isEmpty())
            continue;
        if (auto *e = qobject_cast<QLineEdit *>(o)) {
            e->setReadOnly(false);
            if (emptyAll || hint.section(u';', 1).startsWith(QString::number(cftAutoinc) + u'+'))
                e->clear();
        } else if (auto *w = qobject_cast<QWidget *>(o)) {
            w->setEnabled(true);
        }
    }
}

void connectClassPicker(QPushButton *button, QWidget *context, std::function<int()> current,
                        std::function<void(int, const QString &)> chosen)
{
    QObject::connect(button, &QPushButton::clicked, context, [current = std::move(current), chosen = std::move(chosen)] {
        HandleErrors([&] {
            int id = current();
            QString name;
            if (SelectClass(id, name))
                chosen(id, name);
        });
    });
}

void connectFolderPicker(QPushButton *button, QWidget *context, std::function<int()> current,
                         std::function<void(int, const QString &)> chosen)
{
    QObject::connect(button, &QPushButton::clicked, context, [current = std::move(current), chosen = std::move(chosen)] {
        HandleErrors([&] {
            int id = current();
            QString caption;
            if (SelectFolder(id, caption))
                chosen(id, caption);
        });
    });
}

QComboBox *newStatusCriteriaBox(QWidget *parent)
{
    auto *box = new QComboBox(parent);
    box->addItems({QString(), BiStr(QStringLiteral("فى الأرشيف"), QStringLiteral("Archived")),
                   BiStr(QStringLiteral("خارج الأرشيف"), QStringLiteral("Checked out"))});
    return box;
}

int statusCriterion(const QComboBox *box)
{
    return box->currentIndex() - 1;
}

QComboBox *newLockedCriteriaBox(QWidget *parent)
{
    auto *box = new QComboBox(parent);
    box->addItems({QString(), BiStr(QStringLiteral("مغلق"), QStringLiteral("Locked")),
                   BiStr(QStringLiteral("غير مغلق"), QStringLiteral("UnLocked"))});
    return box;
}

int lockedCriterion(const QComboBox *box)
{
    return box->currentIndex() == 1 ? 1 : box->currentIndex() == 2 ? 0 : -1;
}

void openSearchResult(DataSet *db, QLabel *count, const QString &provider, const QString &where)
{
    if (!docAdmin->SetProviderParams(provider, where))
        RaiseError(docAdmin->ErrorMessage());
    db->open();
    count->setText(BiStr(QStringLiteral("عدد السجلات: %1"), QStringLiteral("Records: %1")).arg(db->recordCount()));
}
