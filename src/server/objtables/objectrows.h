// Row work on object tables: importing uploaded rows, numbering rows whose AutoNo is empty and
// moving image columns into files of the storage folder. Each runs inside the caller's writing
// transaction and throws ObjectTableError on the first failure; files it wrote are listed in
// *written so that the caller removes them when the transaction is rolled back.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

class Tx11AdoConnection;

using RowProgress = std::function<void(qint64)>;

// Imports the rows of an uploaded dataset (XML form). Into an existing table, AutoNo is not
// copied, and a picture whose column has a text twin "<column>_1" is stored as a file named in
// the twin, the row then numbered; User_ID, Card_Date and Print_count are set here. Progress:
// a number after row 1, 101, 201, ... (the rows since the previous report).
void importRows(Tx11AdoConnection &conn, const QString &table, const QByteArray &rowsXml, bool tableExisted, int userId,
                const QString &storageFolder, const RowProgress &progress, QStringList *written);

// Numbers the rows whose AutoNo is empty from max(AutoNo)+1 on, in their stored order; other
// rows keep their numbers. before(n) is told the count first, each(i) before each row. Returns
// the number of rows numbered.
int numberEmptyAutoNo(Tx11AdoConnection &conn, const QString &table, const std::function<void(int)> &before,
                      const std::function<void()> &each);

// Every picture column: a text column "<column>_1" (and AutoNo) added when missing, empty
// AutoNo numbered, each picture stored as a file named in "<column>_1", the column dropped.
// Progress as the rows pass: after rows 99, 199, ... the rows since the previous report.
void moveImagesToFiles(Tx11AdoConnection &conn, const QString &table, const QString &storageFolder,
                       const RowProgress &progress, QStringList *written);
