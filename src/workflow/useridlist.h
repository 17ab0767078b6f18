// The list of users that the workflow dialogs edit (notification recipients, assigned users,
// a state's user lists): (User_id, User_name) rows in a grid, kept in the order they were
// added, each id at most once, joined back into the stored "3,5,9" form.
#pragma once

#include <QList>
#include <QString>
#include <QWidget>

class QTableWidget;

class TUserIdList : public QWidget
{
    Q_OBJECT
public:
    explicit TUserIdList(QWidget *parent = nullptr);

    QTableWidget *Grid;

    // Replaces the rows with the users of a stored list (names read from the server).
    void load(const QString &ids);
    // False when the user is already listed.
    bool add(int userId, const QString &userName);
    // Removes the current row; false when there is none.
    bool removeCurrent();
    QString ids() const;   // "3,5,9"
    QString names(const QString &separator) const;
    int count() const;
};
