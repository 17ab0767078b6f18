// Parses the table declaration and holds the seed rows of a new archive.
#include "db/archiveschema.h"

#include <QRegularExpression>

namespace {

const char *const TableText =
#include "db/schema_tables.inc"
    ;

QStringList splitColumns(const QString &list)
{
    QStringList out;
    for (const QString &c : list.split(u',', Qt::SkipEmptyParts))
        out << c.trimmed();
    return out;
}

// A right named in the declaration: "perm" or the name of the screen or folder right.
ClientWrite writeMark(const QString &name)
{
    if (name == u"perm")
        return ClientWrite::EditPerm;
    if (name == u"WorkFlow_Edit")
        return ClientWrite::WorkflowEdit;
    if (name == u"Dep_Tree")
        return ClientWrite::DepTree;
    if (name == u"Emp_List")
        return ClientWrite::EmpList;
    if (name == u"CanAssign")
        return ClientWrite::Assign;
    qFatal("archive schema: unknown write right %s", qPrintable(name));
}

SchemaColumn parseColumn(const QString &line)
{
    static const QRegularExpression vc(QStringLiteral("^vc\\((\\d+)\\)$"));
    const QStringList parts = line.split(u' ', Qt::SkipEmptyParts);
    SchemaColumn c;
    c.name = parts.value(0);
    const QString t = parts.value(1);
    if (t == u"int")
        c.type = ColumnType::Integer;
    else if (t == u"bigint")
        c.type = ColumnType::BigInt;
    else if (t == u"smallint")
        c.type = ColumnType::SmallInt;
    else if (t == u"tinyint")
        c.type = ColumnType::TinyInt;
    else if (t == u"bit")
        c.type = ColumnType::Bit;
    else if (t == u"money")
        c.type = ColumnType::Money;
    else if (t == u"vcmax")
        c.type = ColumnType::VarCharMax;
    else if (t == u"text")
        c.type = ColumnType::Text;
    else if (t == u"blob")
        c.type = ColumnType::Blob;
    else if (const auto m = vc.match(t); m.hasMatch()) {
        c.type = ColumnType::VarChar;
        c.length = m.captured(1).toInt();
    } else
        qFatal("archive schema: unknown type %s", qPrintable(t));
    for (int i = 2; i < parts.size(); ++i) {
        if (parts[i] == u"nn")
            c.notNull = true;
        else if (parts[i].startsWith(u"d="))
            c.defaultValue = parts[i].mid(2);
        else if (parts[i] == u"w=server")
            c.clientWrite = ClientWrite::Server;
        else if (parts[i].startsWith(u"w="))
            c.clientWrite = writeMark(parts[i].mid(2));
        else
            qFatal("archive schema: unknown column mark %s", qPrintable(parts[i]));
    }
    return c;
}

QList<SchemaTable> parseTables()
{
    QList<SchemaTable> tables;
    const QStringList lines = QString::fromUtf8(TableText).split(u'\n');
    for (const QString &raw : lines) {
        const QString line = raw.trimmed();
        if (line.isEmpty())
            continue;
        if (line.startsWith(u"table ")) {
            tables.append(SchemaTable{line.mid(6).trimmed(), {}, {}, {}, ClientRows::Free, ClientWrite::Free});
            continue;
        }
        SchemaTable &t = tables.last();
        if (line.startsWith(u"pk:")) {
            t.primaryKey = splitColumns(line.mid(3));
        } else if (line.startsWith(u"write:")) {
            const QString rows = line.mid(6).trimmed();
            if (rows == u"update")
                t.clientRows = ClientRows::UpdateOnly;
            else if (rows == u"none")
                t.clientRows = ClientRows::None;
            else
                qFatal("archive schema: unknown write mark %s", qPrintable(rows));
        } else if (line.startsWith(u"right:")) {
            t.tableWrite = writeMark(line.mid(6).trimmed());
        } else if (line.startsWith(u"ix ") || line.startsWith(u"ux ") || line.startsWith(u"fx ")) {
            const qsizetype colon = line.indexOf(u':');
            SchemaIndex ix;
            ix.name = line.mid(3, colon - 3).trimmed();
            ix.columns = splitColumns(line.mid(colon + 1));
            ix.unique = line.startsWith(u"ux");
            ix.folded = line.startsWith(u"fx");
            t.indexes << ix;
        } else {
            t.columns << parseColumn(line);
        }
    }
    return tables;
}

QList<QVariantList> idNameRows(const QStringList &names, int firstId)
{
    QList<QVariantList> rows;
    for (int i = 0; i < names.size(); ++i)
        rows << QVariantList{firstId + i, names[i]};
    return rows;
}

QList<SeedRows> seedRows()
{
    QList<SeedRows> s;
    // Treatment lookups; the names are stored exactly as users know them.
    s << SeedRows{"Treat_type", {"Type_ID", "type_Name"},
                  idNameRows({"خطاب", "معاملة", "تعميم", "قرار", "استفسار", "ملف"}, 1)};
    s << SeedRows{"Treat_Entity", {"Entity_ID", "Entity_Name"},
                  idNameRows({"وزارة الداخلية ", "المرور", "الجوازات", "مكتب العمل"}, 1)};
    s << SeedRows{"Treat_priority_level", {"priority_level_ID", "priority_level_Name"},
                  idNameRows({"عادى", "هام", "عاجل"}, 0)};
    s << SeedRows{"Treat_File_OF_Saved", {"File_OF_Saved_ID", "File_OF_Saved_Name"},
                  idNameRows({"صادر", "وارد", "السرى"}, 0)};
    s << SeedRows{"Treat_Direction", {"Treat_Direction_ID", "Treat_Direction_Name"},
                  idNameRows({"صادر", "وارد", "السرى"}, 0)};
    s << SeedRows{"Treat_Source_type", {"Treat_Source_type_ID", "Treat_Source_type_Name"},
                  idNameRows({"داخلى", "خارجى"}, 0)};
    s << SeedRows{"RelationShips_Type", {"Rel_id", "Rel_Name", "Rel_Remark"},
                  {{1, "ربط", QVariant()}, {2, "رد على المعاملة", QVariant()}}};

    const QList<QPair<QString, QString>> fileTypes = {
        {"Unknown", ""}, {"Microsoft Access Database", "mdb"}, {"Microsoft Access MDE Database", "mde"},
        {"Microsoft Outlook Item", "msg"}, {"Microsoft PowerPoint Presentation", "ppt"},
        {"Microsoft Publisher Document", "pub"}, {"Microsoft Excel 97-2003 Worksheet", "xls"},
        {"Microsoft Word 97-2003 Document", "doc"}, {"Adobe Acrobat Document", "pdf"},
        {"Application Program", "exe"}, {"Application Program", "com"}, {"Text Document", "txt"},
        {"Windows Theme File", "Theme"}, {"Pascal Source File", "pas"}, {"Batch File", "bat"},
        {"Window Bitmap", "bmp"}, {"Compuservs Graphics Interchange", "gif"}, {"JPEG image", "jpeg"},
        {"JPG image", "jpg"}, {"Portable Network Graphics", "png"}, {"Encapsulated PostScript", "eps"}};
    SeedRows ft{"File_Type", {"Type_id", "Description", "File_ext"}, {}};
    for (int i = 0; i < fileTypes.size(); ++i)
        ft.rows << QVariantList{i, fileTypes[i].first, fileTypes[i].second};
    s << ft;
    s << SeedRows{"States", {"state_ID", "State_name"},
                  idNameRows({"Draft", "Awaiting approval", "Approved", "Rejected"}, 1)};

    SeedRows cf{"CustomFields", {"Field_id", "Field_name", "Data_type", "List_id", "Duplicate"}, {}};
    const QList<QVariantList> fields = {
        {26, "Accepted", 4, 0, 0}, {4, "Adress_1", 0, 0, 0}, {5, "Adress_2", 0, 0, 0}, {1, "Age", 1, 0, 0},
        {6, "City", 0, 0, 0}, {2, "Country", 5, 1, 0}, {19, "Date_", 2, 0, 0}, {20, "Date_of_birth", 2, 0, 0},
        {16, "Department", 0, 0, 0}, {18, "Email", 0, 0, 0}, {24, "End time", 3, 0, 0},
        {22, "End_Date", 2, 0, 0}, {27, "Fiished", 4, 0, 0}, {11, "First_Name", 0, 0, 0},
        {14, "Job_title", 0, 0, 0}, {13, "Last_Name", 0, 0, 0}, {12, "Middle_Name", 0, 0, 0},
        {3, "Name", 0, 0, 0}, {15, "Organization", 0, 0, 0}, {23, "Start time", 3, 0, 0},
        {21, "Start_Date", 2, 0, 0}, {17, "State", 0, 0, 0}, {8, "Telephone", 0, 0, 0}, {25, "Time", 3, 0, 0},
        {9, "Web_site", 0, 0, 0}, {7, "Zip_Code", 0, 0, 0}, {34, "الجهات الخارجية", 5, 9, 1},
        {37, "رقم الادارة", 1, 0, 1}, {36, "رقم الموظف", 1, 0, 0}, {31, "صفة المراسلة", 5, 5, 1},
        {30, "مستوى الأهمية", 5, 4, 1}, {35, "مصدر القيد", 5, 2, 1}, {29, "نوع المراسلة", 5, 3, 1},
        {33, "وضع التصوير", 5, 8, 1}};
    cf.rows = fields;
    s << cf;
    s << SeedRows{"Classes", {"Class_id", "Class_name"},
                  idNameRows({"Customers", "Employee", "الموضوعات", "الادارات", "الأقسام", "وثيقة"}, 1)};
    SeedRows cls{"ClassFields", {"Class_id", "Field_id", "Allow_Inhirit"}, {}};
    const QList<QPair<int, QList<int>>> classFields = {
        {1, {1, 2, 3, 4, 5, 6, 7}}, {2, {1, 2, 3, 4, 5, 6, 7, 11, 12, 13, 19, 36}}, {3, {3}},
        {4, {3, 37}}, {5, {3}}, {6, {29, 30, 31, 33, 34, 35}}};
    for (const auto &[cls_id, ids] : classFields)
        for (int f : ids)
            cls.rows << QVariantList{cls_id, f, 0};
    s << cls;
    SeedRows vl{"ValueLists", {"List_id", "List_name", "Vtype", "Table_id", "Table_Name", "Tb_Key", "Tb_FieldName"}, {}};
    const QList<QPair<int, QString>> lists = {{1, "Country"}, {2, "مصدر القيد"}, {3, "نوع المراسلة"},
                                              {4, "مستوى الأهمية"}, {5, "صفة المراسلة"}, {6, "نوع المراسلة"},
                                              {8, "وضع التصوير"}};
    for (const auto &[id, name] : lists)
        vl.rows << QVariantList{id, name, 0, 0, QVariant(), QVariant(), QVariant()};
    vl.rows << QVariantList{9, "الجهات الخارجية", 0, 3, "الادارات", "AutoNo", "Name"};
    s << vl;
    SeedRows vd{"ValueListsD", {"List_id", "Row_id", "Row_data"}, {}};
    const QList<QPair<int, QStringList>> listRows = {
        {1, {"Egypt", "KSA", "UAE", "US"}},
        {2, {"وارد عام", "صادر عام"}},
        {4, {"عادى"}},
        {5, {"عادى", "سرى", "سرى للغاية"}},
        {6, {"اشعار", "برقية", "بلاغ", "تعميم / قرار", "خطاب", "خطاب بالفاكس", "خطاب مفصول", "شكوى",
             "صورة برقية", "صورة تعميم", "صورة خطاب", "طرد", "طلب", "فكره", "قرار ادارى", "قرار شخصى",
             "قرار وزارى", "محضر", "معاملة", "معاملة مفصولة", "معروض", "مقترح", "نموذج"}},
        {7, {"رئاسة مجلس الوزراء", "مجلس الشورى", "وزارة الدفاع والطيران", "وزارة الخارجية", "وزارة التجارة",
             "وزارة المالبة", "وزارة الاشغال العامة والاسكان", "وزارة البلديات والشئون القروية"}},
        {8, {"تم التصوير", "لم يتم التصوير"}}};
    for (const auto &[id, rowsText] : listRows)
        for (int i = 0; i < rowsText.size(); ++i)
            vd.rows << QVariantList{id, i + 1, rowsText[i]};
    s << vd;
    return s;
}

} // namespace

const SchemaColumn *SchemaTable::column(const QString &n) const
{
    for (const SchemaColumn &c : columns)
        if (c.name.compare(n, Qt::CaseInsensitive) == 0)
            return &c;
    return nullptr;
}

int WriteRight::bitOf(ClientWrite mark)
{
    switch (mark) {
    case ClientWrite::EditPerm:
        return EditPerm;
    case ClientWrite::WorkflowEdit:
        return WorkflowEdit;
    case ClientWrite::DepTree:
        return DepTree;
    case ClientWrite::EmpList:
        return EmpList;
    case ClientWrite::Assign:
        return Assign;
    case ClientWrite::Free:
    case ClientWrite::Server:
        break;
    }
    return 0;
}

int SchemaTable::columnRights() const
{
    int rights = 0;
    for (const SchemaColumn &c : columns)
        rights |= WriteRight::bitOf(c.clientWrite);
    return rights;
}

bool SchemaTable::hasClientWriteLimits() const
{
    if (clientRows != ClientRows::Free || tableWrite != ClientWrite::Free)
        return true;
    for (const SchemaColumn &c : columns)
        if (c.clientWrite != ClientWrite::Free)
            return true;
    return false;
}

const SchemaTable *ArchiveSchema::table(const QString &n) const
{
    for (const SchemaTable &t : tables)
        if (t.name.compare(n, Qt::CaseInsensitive) == 0)
            return &t;
    return nullptr;
}

const ArchiveSchema &archiveSchema()
{
    static const ArchiveSchema schema{parseTables(), seedRows()};
    return schema;
}
