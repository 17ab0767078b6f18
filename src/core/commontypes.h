// The records that cross between client and server, the constants both sides use, and the
// program-wide options. The string forms of the user record are in core/userstring.h, the
// screen and procedure registries in core/registries.h.
#pragma once

#include "core/currency.h"

#include <QList>
#include <QString>
#include <QStringList>

// Administration rights: bits 0-5 of secUsers.Features.
struct TzSecUsersPreviliges
{
    bool CanAddGroup = false;
    bool CanDelGroup = false;
    bool CanAddUser = false;
    bool CanDelUser = false;
    bool CanEditPerm = false;
    bool CanViewUserLog = false;
    friend bool operator==(const TzSecUsersPreviliges &, const TzSecUsersPreviliges &) = default;
};

// Folder rights: bits 0-4 of a folder mask (Folder_perm).
struct TzSecFolderPreviliges
{
    bool CanAdd = false;
    bool CanDel = false;
    bool CanMove = false;
    bool CanLock = false;
    bool CanAssign = false;
    friend bool operator==(const TzSecFolderPreviliges &, const TzSecFolderPreviliges &) = default;
};

// Document rights (Doc_perm) and, with the same flags, treatment rights (Treat_Perm): bits 0-7.
struct TzSecDocPreviliges
{
    bool CanAdd = false;
    bool CanCopyOut = false;
    bool CanDel = false;
    bool CanCheck = false;
    bool CanUndo = false;
    bool CanMove = false;
    bool CanEdit = false;
    bool CanLock = false;
    friend bool operator==(const TzSecDocPreviliges &, const TzSecDocPreviliges &) = default;
};

// The default mask: every right.
inline constexpr int AllRightsMask = 4095;

// Masks to flags and back; bits above a record's flags are ignored.
TzSecUsersPreviliges usersPreviligesFromMask(int mask);
int maskOf(const TzSecUsersPreviliges &r);
TzSecFolderPreviliges folderPreviligesFromMask(int mask);
int maskOf(const TzSecFolderPreviliges &r);
TzSecDocPreviliges docPreviligesFromMask(int mask);
int maskOf(const TzSecDocPreviliges &r);

// A user and his rights.
struct TzSecUserInfo
{
    int User_id = 0;
    Currency Emp_Id;
    QString Emp_Name;
    int Parent_ID = 0;
    QString Group_Name;
    Currency Dept_ID;
    QString Dept_Name;
    QString User_name;
    TzSecUsersPreviliges secUser;
    TzSecFolderPreviliges secFolder;
    TzSecDocPreviliges secDoc;
    TzSecDocPreviliges secTreat;
    friend bool operator==(const TzSecUserInfo &, const TzSecUserInfo &) = default;
};

// One user's rights on one registered screen (bits 0-3 of secUsersList.Features).
struct TzSecUsersFormPreviliges
{
    QString ScreenKey;
    QString ScreenNameA;
    QString ScreenNameE;
    bool CanOperate = false;
    bool CanAdd = false;
    bool CanEdit = false;
    bool CanDel = false;
    friend bool operator==(const TzSecUsersFormPreviliges &, const TzSecUsersFormPreviliges &) = default;
};

// A registered screen.
struct TScreen_List
{
    QString Key;
    QString ScreenNameE;
    QString ScreenNameA;
};

// Bilingual titles of list columns: four parallel lists of equal length.
struct TTreatmentColums
{
    QStringList FieldListId;
    QStringList FieldName;
    QStringList Name_A;
    QStringList Name_E;
};

struct TSearchColumnsTitle
{
    QStringList Title_A;
    QStringList Title_E;
};

// A document as the client's add and check-in procedures hold it.
struct TzDocInfo
{
    int Doc_id = 0;
    int Doc_type = 0;
    QString Doc_Arch_name;
    QString Doc_Name;
    int Folder_id = 0;
    int Class_id = 0;
    QString Remarks;
    int Shortcut = 0;
    int Link_id = 0;
    int Status_id = 0;
    int Status_date = 0;  // yyyymmdd
    QString Doc_path;
    int Locked = 0;
    int User_id = 0;
};

// E-mail options (settings "Mail." + field name).
struct TMail
{
    QString SenderAdress;
    QString SenderPassword;
    QString Host;
    int Port = 0;
    QString BCC;
    int AbsenceDay = 0;
    QString CC;
    bool Automatic = false;
    QString sendTime;  // "hh:mm"
    bool SendAutoToManager = false;
    int DayNumber = 0;
    bool SendPrevMonthReport = false;
    bool IsSentEmail = false;
};

// The general options, one Settings row per field.
struct TSetupDataRec
{
    QString Version;
    QString Storage_path;
    int BackupLastDate = 0;
    bool DoBackup = false;
    QString BackupPath;
    int BackupCount = 0;
    bool Enable_File_Name_Format = false;
    QString NamePrefix;
    QString NamePostfix;
    QString NameSeparator;
    QString DateFormat;
    QString DateSeparator;
    QString TimeFormat;
    bool Orignal_File_Name = false;
    bool Add_Date = false;
    bool Add_Time = false;
    bool Numbering = false;
    bool User_id = false;
    QString Logopath;
    bool UseHijri = false;
    bool TimeAM_PM = false;
    bool AllowMailSender = false;
    double AutoMailSendLastDate = 0;
    TMail Mail;
    int Dept_Table_Id = 0;
    int Emp_Table_Id = 0;
    QString Dept_Table;
    QString Emp_Table;
    QString Dept_Field_Key;
    QString Emp_Field_Key;
    QString Dept_Field_Name;
    QString Emp_Field_Name;
    bool Each_treatment_type_has_a_separate_arrangement = false;
    bool Each_dept_has_separate_Order = false;
    bool Disallow_edit_treatment_ID = false;
    QString LastBarcodeDocSerial;
    QString LastBarcodeTreatmentSerial;
    int DepartmentClass_Id = 0;
    int EmployeeClass_Id = 0;
    QString DepartmentClass_Name;
    QString EmployeeClass_Name;
    QString TreatPart1;
    QString TreatPart2;
    QString TreatPart3;
    bool UseCustomSerial = false;
    int TreatPart1Digits = 0;
    int TreatPart2Digits = 0;
    int TreatPart3Digits = 0;
    QString TreatSerialSepartor;
};

// The current general options of this program. Readers get a consistent copy while another
// thread (another server session) stores a new record.
TSetupDataRec SetupData();
void setSetupData(const TSetupDataRec &data);

enum TConnectionTypes { coLocal = 0, coNetwork = 1, coWeb = 2 };

// Setting ids (Setting_id of the rows with a fixed id).
inline constexpr int setVersion = 1;
inline constexpr int setStorage = 2;
inline constexpr int setBackupDo = 3;
inline constexpr int setBackUpPathset = 4;
inline constexpr int setBackUpCount = 5;
inline constexpr int setBackupLastDateset = 6;
inline constexpr int setLastBarcodeDocSerial = 7;
inline constexpr int FirmSet = 7;
inline constexpr int FaxSet = 8;
inline constexpr int PhoneSet = 9;
inline constexpr int AdressSet = 10;
inline constexpr int crFooter1Set = 11;
inline constexpr int crFooter2Set = 12;
inline constexpr int crFooter3Set = 13;
inline constexpr int crFooter4Set = 14;
inline constexpr int crFooter5Set = 15;
inline constexpr int DebFooter1Set = 16;
inline constexpr int DebFooter2Set = 17;
inline constexpr int DebFooter3Set = 18;
inline constexpr int DebFooter4Set = 19;
inline constexpr int DebFooter5Set = 20;

// Audit operation codes of secLog, one per row, by column.
// Op_security
inline constexpr int Add_edit_group = 1;
inline constexpr int Delete_group = 2;
inline constexpr int Add_edit_user = 4;
inline constexpr int Delete_user = 8;
inline constexpr int Edit_permissions = 16;
inline constexpr int Add_edit_op = 32;
inline constexpr int Delete_op = 64;
inline constexpr int Log_in_user = 128;
// Op_folder
inline constexpr int Add_edit_Folder = 1;
inline constexpr int Delete_Folder = 2;
inline constexpr int Move_Folder = 4;
inline constexpr int Lock_unlock_Folder = 8;
inline constexpr int Assignment_Folder = 16;
// Op_doc
inline constexpr int Add_import_Doc = 1;
inline constexpr int Extract_copy_out_Doc = 2;
inline constexpr int Delete_Doc = 4;
inline constexpr int Check_out_check_in_Doc = 8;
inline constexpr int Undo_check_out_Doc = 16;
inline constexpr int Move_Doc = 32;
inline constexpr int Edit_properties_Doc = 64;
inline constexpr int Lock_unlock_Doc = 128;
// Op_Table
inline constexpr int Create_Edit_Table = 1;
inline constexpr int Delete_Table = 2;
inline constexpr int Create_Edit_Report = 4;
inline constexpr int Add_Data = 8;
inline constexpr int Delete_Data = 16;
inline constexpr int Edit_Data = 32;
inline constexpr int Print_Report = 64;
inline constexpr int Clear_User_Log = 128;

inline constexpr int TRUE_VALUE = 1;
inline constexpr int FALSE_VALUE = 0;
inline constexpr char TrueValue[] = "1";
inline constexpr char FalseValue[] = "0";
inline constexpr int BufSize = 2048;
inline constexpr int TxHandCursor = 1;
inline constexpr int MAX_OVERLAP = 1600;

// Client-side settings of the shared unit, used on the user-interface thread only.
inline int secUserID = 0;  // user id sent by the client's object-table calls
inline int Port_TCP = 0;
inline int Port_HTTP = 0;
inline int ImgH = 0;
inline int ImgW = 0;
inline bool ImgAllowResize = false;
inline QString ImageEXt;
