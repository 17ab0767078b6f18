// Parses the table declaration and holds the seed rows of a new archive in either language.
#include "db/archiveschema.h"

#include <QRegularExpression>
#include <QSet>

namespace {

// Turns the text declaration of the archive's tables into SchemaTable objects, answers questions
// about them, and builds the seed rows of a new archive. The declaration is compiled in as one
// string, which parseTables reads line by line on the first call of archiveSchema; the result is
// then shared by later callers. A mistake the parser recognises ends the program through qFatal,
// so it shows at that first call. The lookups compare names without regard to case, and the seeds
// are built separately, on each call, in the language asked for.
const char *const TableText =
#include "db/schema_tables.inc"
#include "db/schema_rowcounts.inc"
#include "db/schema_fieldkeys.inc"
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
    // qFatal does not return, which is why no value follows it. A new right needs a branch here, a
    // ClientWrite mark and a bit in WriteRight::bitOf.
    qFatal("archive schema: unknown write right %s", qPrintable(name));
}

// Reads one column line: the name, the type, then marks in any order, separated by spaces. For
// example "Code vc(50) nn w=server" gives a VarChar of length 50 that is NOT NULL and that only
// the server writes. A line without a type fails like one with an unknown type, because value(1)
// is then empty and matches no branch.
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
        // The pattern is anchored at both ends, so only digits reach toInt: "vc(50)" gives 50,
        // while "vc()" falls through to the fatal error.
        c.type = ColumnType::VarChar;
        c.length = m.captured(1).toInt();
    } else
        qFatal("archive schema: unknown type %s", qPrintable(t));
    // The order of the tests matters: "w=server" must come before the general "w=" prefix, since
    // writeMark knows no right called server. As the line was split at spaces, a default written
    // with d= cannot contain one; the words after the space would be read as further marks.
    for (int i = 2; i < parts.size(); ++i) {
        if (parts[i] == u"nn")
            c.notNull = true;
        else if (parts[i].startsWith(u"d="))
            c.defaultValue = parts[i].mid(2);
        else if (parts[i] == u"w=server")
            c.clientWrite = ClientWrite::Server;
        else if (parts[i] == u"r=server")
            c.serverRead = true;
        else if (parts[i].startsWith(u"w="))
            c.clientWrite = writeMark(parts[i].mid(2));
        else
            qFatal("archive schema: unknown column mark %s", qPrintable(parts[i]));
    }
    return c;
}

// Works as a small state machine: a "table" line opens a table, and the lines after it add to that
// table until the next one opens. Indentation and blank lines carry no meaning. The tables keep
// the order of the declaration.
QList<SchemaTable> parseTables()
{
    QList<SchemaTable> tables;
    const QStringList lines = QString::fromUtf8(TableText).split(u'\n');
    for (const QString &raw : lines) {
        const QString line = raw.trimmed();
        if (line.isEmpty())
            continue;
        if (line.startsWith(u"table ")) {
            // The initialisers follow the order of SchemaTable's members: columns, primary key and
            // indexes start empty, and the row and table marks start as Free. deleteWrite is not
            // listed and takes its default, also Free.
            tables.append(SchemaTable{line.mid(6).trimmed(), {}, {}, {}, ClientRows::Free, ClientWrite::Free});
            continue;
        }
        // Fetched anew for each line, because appending a table may move the list's storage. The
        // declaration has to begin with a table line, as last() needs an element.
        SchemaTable &t = tables.last();
        if (line.startsWith(u"pk:")) {
            t.primaryKey = splitColumns(line.mid(3));
        } else if (line.startsWith(u"write:")) {
            // Without a write: line the table stays ClientRows::Free, so a table has to be
            // restricted explicitly.
            const QString rows = line.mid(6).trimmed();
            if (rows == u"update")
                t.clientRows = ClientRows::UpdateOnly;
            else if (rows == u"none")
                t.clientRows = ClientRows::None;
            else
                qFatal("archive schema: unknown write mark %s", qPrintable(rows));
        } else if (line.startsWith(u"right:")) {
            t.tableWrite = writeMark(line.mid(6).trimmed());
        } else if (line.startsWith(u"delete:")) {
            t.deleteWrite = writeMark(line.mid(7).trimmed());
        } else if (line.startsWith(u"ix ") || line.startsWith(u"ux ") || line.startsWith(u"fx ")
                   || line.startsWith(u"nx ")) {
            // The four prefixes are each three characters long, so the name runs from position 3
            // to the colon. In "ix a: b, c desc; include d" the colon is at 4 and the name is "a".
            const qsizetype colon = line.indexOf(u':');
            SchemaIndex ix;
            ix.name = line.mid(3, colon - 3).trimmed();
            // The search starts at the colon, so the index name cannot be mistaken for the include
            // part. The separator is 10 characters long, which is the offset added below: in the
            // example it is found at 15 and the included columns start at 25.
            const qsizetype include = line.indexOf(QLatin1String("; include "), colon);
            if (include >= 0)
                ix.included = splitColumns(line.mid(include + 10));
            // A length of -1 takes the rest of the line when there is no include part. In the
            // example the length is 15 - 4 - 1 = 10, which gives " b, c desc".
            for (const QString &c : splitColumns(line.mid(colon + 1, include < 0 ? -1 : include - colon - 1))) {
                const QStringList words = c.split(u' ', Qt::SkipEmptyParts);
                if (words.size() > 2 || (words.size() == 2 && words[1] != u"desc"))
                    qFatal("archive schema: bad index column %s", qPrintable(c));
                // Both lists grow together, so descending[i] belongs to columns[i]: the example
                // gives b, c and false, true.
                ix.columns << words.front();
                ix.descending << (words.size() == 2);
            }
            // An nx index sets both unique and nameKey, so code that handles name keys differently
            // has to look at nameKey before treating the index as an ordinary unique one.
            ix.unique = line.startsWith(u"ux") || line.startsWith(u"nx");
            ix.folded = line.startsWith(u"fx");
            ix.nameKey = line.startsWith(u"nx");
            t.indexes << ix;
        } else {
            // Whatever no earlier prefix claimed is taken for a column. A misspelt directive
            // therefore usually stops in parseColumn: "idx a: b" would be a column idx of the
            // unknown type "a:".
            t.columns << parseColumn(line);
        }
    }
    return tables;
}

// A seed text in both languages; a new archive takes the one of its language.
struct SeedText
{
    // Both texts are UTF-8 literals, read back with fromUtf8, so this source must stay saved as
    // UTF-8.
    const char *arabic;
    const char *english;
    QString in(TLanguage language) const
    {
        // Every language other than Arabic gets the English text.
        return QString::fromUtf8(language == Arabic ? arabic : english);
    }
};

// Numbers the names by their position from firstId: three names from 0 get the ids 0, 1 and 2.
// Inserting a name in the middle renumbers those behind it, so a new one belongs at the end.
QList<QVariantList> idNameRows(const QList<SeedText> &names, int firstId, TLanguage language)
{
    QList<QVariantList> rows;
    for (int i = 0; i < names.size(); ++i)
        rows << QVariantList{firstId + i, names[i].in(language)};
    return rows;
}

} // namespace

QList<SeedRows> archiveSeeds(TLanguage language)
{
    const TLanguage l = language;
    QList<SeedRows> s;
    // Treatment lookups.
    s << SeedRows{"Treat_type", {"Type_ID", "type_Name"},
                  idNameRows({{"خطاب", "Letter"}, {"معاملة", "Transaction"}, {"تعميم", "Circular"},
                              {"قرار", "Decision"}, {"استفسار", "Inquiry"}, {"ملف", "File"}},
                             1, l)};
    s << SeedRows{"Treat_Entity", {"Entity_ID", "Entity_Name"},
                  idNameRows({{"وزارة الداخلية ", "Ministry of Interior"}, {"المرور", "Traffic department"},
                              {"الجوازات", "Passports department"}, {"مكتب العمل", "Labour office"}},
                             1, l)};
    s << SeedRows{"Treat_priority_level", {"priority_level_ID", "priority_level_Name"},
                  idNameRows({{"عادى", "Normal"}, {"هام", "Important"}, {"عاجل", "Urgent"}}, 0, l)};
    // One list serves both tables below, so their ids and names stay the same: 0 Outgoing, 1
    // Incoming, 2 Confidential.
    const QList<SeedText> directions = {{"صادر", "Outgoing"}, {"وارد", "Incoming"}, {"السرى", "Confidential"}};
    s << SeedRows{"Treat_File_OF_Saved", {"File_OF_Saved_ID", "File_OF_Saved_Name"}, idNameRows(directions, 0, l)};
    s << SeedRows{"Treat_Direction", {"Treat_Direction_ID", "Treat_Direction_Name"}, idNameRows(directions, 0, l)};
    s << SeedRows{"Treat_Source_type", {"Treat_Source_type_ID", "Treat_Source_type_Name"},
                  idNameRows({{"داخلى", "Internal"}, {"خارجى", "External"}}, 0, l)};
    s << SeedRows{"RelationShips_Type", {"Rel_id", "Rel_Name", "Rel_Remark"},
                  {{1, SeedText{"ربط", "Link"}.in(l), QVariant()},
                   {2, SeedText{"رد على المعاملة", "Reply to the treatment"}.in(l), QVariant()}}};

    // Descriptions by language; the extension is the same in both.
    const QList<std::pair<SeedText, const char *>> fileTypes = {
        {{"غير معروف", "Unknown"}, ""},
        {{"قاعدة بيانات Microsoft Access", "Microsoft Access Database"}, "mdb"},
        {{"قاعدة بيانات Microsoft Access MDE", "Microsoft Access MDE Database"}, "mde"},
        {{"عنصر Microsoft Outlook", "Microsoft Outlook Item"}, "msg"},
        {{"عرض تقديمي Microsoft PowerPoint", "Microsoft PowerPoint Presentation"}, "ppt"},
        {{"مستند Microsoft Publisher", "Microsoft Publisher Document"}, "pub"},
        {{"ورقة عمل Microsoft Excel 97-2003", "Microsoft Excel 97-2003 Worksheet"}, "xls"},
        {{"مستند Microsoft Word 97-2003", "Microsoft Word 97-2003 Document"}, "doc"},
        {{"مستند Adobe Acrobat", "Adobe Acrobat Document"}, "pdf"},
        {{"برنامج تطبيقي", "Application Program"}, "exe"},
        {{"برنامج تطبيقي", "Application Program"}, "com"},
        {{"مستند نصي", "Text Document"}, "txt"},
        {{"ملف سمة Windows", "Windows Theme File"}, "Theme"},
        {{"ملف مصدر Pascal", "Pascal Source File"}, "pas"},
        {{"ملف دفعي", "Batch File"}, "bat"},
        {{"صورة نقطية Windows", "Window Bitmap"}, "bmp"},
        {{"صورة GIF", "Compuservs Graphics Interchange"}, "gif"},
        {{"صورة JPEG", "JPEG image"}, "jpeg"},
        {{"صورة JPG", "JPG image"}, "jpg"},
        {{"صورة PNG", "Portable Network Graphics"}, "png"},
        {{"ملف PostScript مغلف", "Encapsulated PostScript"}, "eps"}};
    SeedRows ft{"File_Type", {"Type_id", "Description", "File_ext"}, {}};
    // The position is the Type_id: Unknown gets 0 and pdf gets 8. Reordering the list would change
    // the ids. The extensions are plain ASCII, so Latin-1 reads them unchanged.
    for (int i = 0; i < fileTypes.size(); ++i)
        ft.rows << QVariantList{i, fileTypes[i].first.in(l), QString::fromLatin1(fileTypes[i].second)};
    s << ft;
    s << SeedRows{"States", {"state_ID", "State_name"},
                  idNameRows({{"مسودة", "Draft"}, {"بانتظار الموافقة", "Awaiting approval"}, {"معتمد", "Approved"},
                              {"مرفوض", "Rejected"}},
                             1, l)};

    struct SeedField
    {
        int id;
        SeedText name;
        int dataType;
        int listId;
        int duplicate;
    };
    // The ids are written out, not counted, so the order of the entries is free and the numbers
    // may have gaps (there is no 10, 28 or 32). ClassFields below refers to these ids. The fields
    // with data type 5 are the ones that carry a list id, which must exist in ValueLists: Country
    // names list 1, External entities list 9.
    const QList<SeedField> fields = {
        {26, {"مقبول", "Accepted"}, 4, 0, 0}, {4, {"العنوان 1", "Address_1"}, 0, 0, 0},
        {5, {"العنوان 2", "Address_2"}, 0, 0, 0}, {1, {"العمر", "Age"}, 1, 0, 0},
        {6, {"المدينة", "City"}, 0, 0, 0}, {2, {"الدولة", "Country"}, 5, 1, 0},
        {19, {"التاريخ", "Date_"}, 2, 0, 0}, {20, {"تاريخ الميلاد", "Date_of_birth"}, 2, 0, 0},
        {16, {"الإدارة", "Department"}, 0, 0, 0}, {18, {"البريد الإلكتروني", "Email"}, 0, 0, 0},
        {24, {"وقت الانتهاء", "End time"}, 3, 0, 0}, {22, {"تاريخ الانتهاء", "End_Date"}, 2, 0, 0},
        {27, {"منتهٍ", "Finished"}, 4, 0, 0}, {11, {"الاسم الأول", "First_Name"}, 0, 0, 0},
        {14, {"المسمى الوظيفي", "Job_title"}, 0, 0, 0}, {13, {"اسم العائلة", "Last_Name"}, 0, 0, 0},
        {12, {"الاسم الأوسط", "Middle_Name"}, 0, 0, 0}, {3, {"الاسم", "Name"}, 0, 0, 0},
        {15, {"الجهة", "Organization"}, 0, 0, 0}, {23, {"وقت البدء", "Start time"}, 3, 0, 0},
        {21, {"تاريخ البدء", "Start_Date"}, 2, 0, 0}, {17, {"المنطقة", "State"}, 0, 0, 0},
        {8, {"الهاتف", "Telephone"}, 0, 0, 0}, {25, {"الوقت", "Time"}, 3, 0, 0},
        {9, {"الموقع الإلكتروني", "Web_site"}, 0, 0, 0}, {7, {"الرمز البريدي", "Zip_Code"}, 0, 0, 0},
        {34, {"الجهات الخارجية", "External entities"}, 5, 9, 1}, {37, {"رقم الادارة", "Department number"}, 1, 0, 1},
        {36, {"رقم الموظف", "Employee number"}, 1, 0, 0}, {31, {"صفة المراسلة", "Confidentiality"}, 5, 5, 1},
        {30, {"مستوى الأهمية", "Importance"}, 5, 4, 1}, {35, {"مصدر القيد", "Entry source"}, 5, 2, 1},
        {29, {"نوع المراسلة", "Correspondence type"}, 5, 3, 1}, {33, {"وضع التصوير", "Scanning status"}, 5, 8, 1}};
    SeedRows cf{"CustomFields", {"Field_id", "Field_name", "Data_type", "List_id", "Duplicate"}, {}};
    for (const SeedField &f : fields)
        cf.rows << QVariantList{f.id, f.name.in(l), f.dataType, f.listId, f.duplicate};
    s << cf;
    s << SeedRows{"Classes", {"Class_id", "Class_name"},
                  idNameRows({{"العملاء", "Customers"}, {"الموظفون", "Employee"}, {"الموضوعات", "Subjects"},
                              {"الادارات", "Departments"}, {"الأقسام", "Sections"}, {"وثيقة", "Document"}},
                             1, l)};
    SeedRows cls{"ClassFields", {"Class_id", "Field_id", "Allow_Inhirit"}, {}};
    // Each pair is a class id, as numbered from 1 in Classes above, and the ids of its fields in
    // CustomFields. The loop below writes one row for each field, so class 4 gives (4, 3, 0) and
    // (4, 37, 0).
    const QList<QPair<int, QList<int>>> classFields = {
        {1, {1, 2, 3, 4, 5, 6, 7}}, {2, {1, 2, 3, 4, 5, 6, 7, 11, 12, 13, 19, 36}}, {3, {3}},
        {4, {3, 37}}, {5, {3}}, {6, {29, 30, 31, 33, 34, 35}}};
    for (const auto &[cls_id, ids] : classFields)
        for (int f : ids)
            cls.rows << QVariantList{cls_id, f, 0};
    s << cls;
    SeedRows vl{"ValueLists", {"List_id", "List_name", "Vtype", "Table_id", "Table_Name", "Tb_Key", "Tb_FieldName"}, {}};
    QList<std::pair<int, SeedText>> lists = {
        {1, {"الدول", "Country"}}, {2, {"مصدر القيد", "Entry source"}}, {3, {"نوع المراسلة", "Correspondence type"}},
        {4, {"مستوى الأهمية", "Importance"}}, {5, {"صفة المراسلة", "Confidentiality"}},
        {6, {"نوع المراسلة", "Correspondence type"}}, {8, {"وضع التصوير", "Scanning status"}}};
    // "External entities" (9) is a plain list of its own rows: an archive starts with no object
    // table to read it from.
    lists << std::pair<int, SeedText>{9, {"الجهات الخارجية", "External entities"}};
    // The last three columns stay NULL and Table_id is 0: none of the seeded lists points at a
    // table.
    for (const auto &[id, name] : lists)
        vl.rows << QVariantList{id, name.in(l), 0, 0, QVariant(), QVariant(), QVariant()};
    s << vl;
    SeedRows vd{"ValueListsD", {"List_id", "Row_id", "Row_data"}, {}};
    // The list ids must be among those of ValueLists above; the order of the pairs does not
    // matter, as each carries its id.
    const QList<std::pair<int, QList<SeedText>>> listRows = {
        {1, {{"مصر", "Egypt"}, {"السعودية", "KSA"}, {"الإمارات", "UAE"}, {"الولايات المتحدة", "US"}}},
        {2, {{"وارد عام", "General incoming"}, {"صادر عام", "General outgoing"}}},
        {4, {{"عادى", "Normal"}}},
        {5, {{"عادى", "Normal"}, {"سرى", "Confidential"}, {"سرى للغاية", "Top secret"}}},
        {6, {{"اشعار", "Notice"}, {"برقية", "Telegram"}, {"بلاغ", "Report"}, {"تعميم / قرار", "Circular / decision"},
             {"خطاب", "Letter"}, {"خطاب بالفاكس", "Fax letter"}, {"خطاب مفصول", "Detached letter"},
             {"شكوى", "Complaint"}, {"صورة برقية", "Copy of a telegram"}, {"صورة تعميم", "Copy of a circular"},
             {"صورة خطاب", "Copy of a letter"}, {"طرد", "Parcel"}, {"طلب", "Request"}, {"فكره", "Idea"},
             {"قرار ادارى", "Administrative decision"}, {"قرار شخصى", "Personal decision"},
             {"قرار وزارى", "Ministerial decision"}, {"محضر", "Minutes"}, {"معاملة", "Transaction"},
             {"معاملة مفصولة", "Detached transaction"}, {"معروض", "Petition"}, {"مقترح", "Proposal"},
             {"نموذج", "Form"}}},
        {9, {{"رئاسة مجلس الوزراء", "Presidency of the Council of Ministers"}, {"مجلس الشورى", "Shura Council"},
             {"وزارة الدفاع والطيران", "Ministry of Defence and Aviation"},
             {"وزارة الخارجية", "Ministry of Foreign Affairs"}, {"وزارة التجارة", "Ministry of Commerce"},
             {"وزارة المالبة", "Ministry of Finance"},
             {"وزارة الاشغال العامة والاسكان", "Ministry of Public Works and Housing"},
             {"وزارة البلديات والشئون القروية", "Ministry of Municipal and Rural Affairs"}}},
        {8, {{"تم التصوير", "Scanned"}, {"لم يتم التصوير", "Not scanned"}}}};
    // Row ids start at 1 within each list, so KSA is row 2 of list 1. They follow the order of the
    // texts, which must therefore be the same in both languages; pairing the two texts in one
    // SeedText ensures that.
    for (const auto &[id, rowsText] : listRows)
        for (int i = 0; i < rowsText.size(); ++i)
            vd.rows << QVariantList{id, i + 1, rowsText[i].in(l)};
    s << vd;
    return s;
}

// The pointer leads into this table's own list: it is valid only while the table lives and its
// columns are unchanged. An unknown name gives nullptr, which the caller has to test.
const SchemaColumn *SchemaTable::column(const QString &n) const
{
    for (const SchemaColumn &c : columns)
        if (c.name.compare(n, Qt::CaseInsensitive) == 0)
            return &c;
    return nullptr;
}

// The plain names returned here are the int constants of namespace WriteRight, in which this body
// is looked up; the marks of the scoped enum need their ClientWrite prefix.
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
        // Free and Server both end as 0, so a 0 alone does not tell whether everybody may write or
        // only the server does. Callers have to look at the mark itself for that.
        break;
    }
    return 0;
}

// Joins the bits with OR, so a right named by several columns counts once: a delete right of
// DepTree (4) and columns marked Assign (16) give 20. tableWrite is not included, and columns
// marked Server add nothing.
int SchemaTable::columnRights() const
{
    int rights = WriteRight::bitOf(deleteWrite);
    for (const SchemaColumn &c : columns)
        rights |= WriteRight::bitOf(c.clientWrite);
    return rights;
}

bool SchemaTable::isKeyColumn(const QString &column) const
{
    for (const QString &k : primaryKey)
        if (k.compare(column, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Compares the marks themselves, not their bits, so a column marked Server counts as a limit
// although its bit is 0. A column that is only marked r=server does not count, since that
// restricts reading.
bool SchemaTable::hasClientWriteLimits() const
{
    if (clientRows != ClientRows::Free || tableWrite != ClientWrite::Free || deleteWrite != ClientWrite::Free)
        return true;
    for (const SchemaColumn &c : columns)
        if (c.clientWrite != ClientWrite::Free)
            return true;
    return false;
}

// As the shared schema is const and static, pointers found through archiveSchema() stay valid
// while the program runs.
const SchemaTable *ArchiveSchema::table(const QString &n) const
{
    for (const SchemaTable &t : tables)
        if (t.name.compare(n, Qt::CaseInsensitive) == 0)
            return &t;
    return nullptr;
}

const ArchiveSchema &archiveSchema()
{
    // A function-local static is initialised once, even when several threads make the first call
    // together.
    static const ArchiveSchema schema{parseTables()};
    return schema;
}

bool isArchiveName(const QString &name)
{
    // Table and column names go into one set, so the answer does not say which of the two a name
    // is. Both sides are lowered, which makes the lookup independent of letter case without
    // walking the whole schema each time.
    static const QSet<QString> names = [] {
        QSet<QString> out;
        for (const SchemaTable &t : archiveSchema().tables) {
            out.insert(t.name.toLower());
            for (const SchemaColumn &c : t.columns)
                out.insert(c.name.toLower());
        }
        return out;
    }();
    return names.contains(name.toLower());
}
