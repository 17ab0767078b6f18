// The document preview window: the current version of a stored document downloaded into the
// client's Temp folder and shown by its extension (text, RTF, PDF, pictures, Word and Excel
// files through a PDF made by LibreOffice, anything else by name only). Opened by PreviewDoc.
#pragma once

#include "archive/previewcontent.h"

#include <QDialog>
#include <QImage>
#include <QList>

class PdfPagesView;
class QLabel;
class QScrollArea;
class QTextEdit;
class QVBoxLayout;
class Tx11BitBtn;
class Tx11Form;

class TDocPreview : public QDialog
{
    Q_OBJECT
public:
    TDocPreview(int folderId, int docId, const QString &docName, QWidget *parent = nullptr);
    ~TDocPreview() override;

    int iFolder_Id = 0, iDoc_ID = 0;
    QString iDoc_Name;
    QString iFileoutName; // the downloaded file in Temp, without folder

    Tx11Form *Fx;
    QLabel *lblFileName;
    QLabel *lblMessage;   // why a file is shown by name only (hidden otherwise)
    QTextEdit *TxtPreview;
    QScrollArea *ImgPreview;
    PdfPagesView *PdfView = nullptr; // made when a PDF is shown
    Tx11BitBtn *btnOk;

    PreviewKind kind() const { return m_kind; }
    // What is shown: the pictures' pages (empty unless pictures).
    const QList<QImage> &pictures() const { return m_pictures; }

    // Downloads the document and shows it (steps 3 to 5 of the preview).
    void downloadAndShow();
    // Shows the local file path as a file of the stored name docName.
    void showFile(const QString &path);
    // "Ok": closes the documents, removes the downloaded files, closes.
    void okClick();

    // Time limit of an Office conversion (ms).
    static int officeTimeoutMs;
    // The memory the pictures of one preview take at most, shared among a file's pages.
    static qint64 pictureMemory;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showMessage(const QString &text);
    void showText(const QString &path, bool rtf);
    void showPdf(const QString &path);
    void showPictures(const QString &path);
    void showOffice(const QString &path);
    void layoutPictures();

    PreviewKind m_kind = PreviewKind::NameOnly;
    QVBoxLayout *m_body;
    QList<QImage> m_pictures;
    int m_pictureRoom = 0; // the width the shown pictures were fitted to
    QStringList m_madeFiles; // removed by "Ok"
};

// Screen "Doc_Preview": previews the document modally.
void PreviewDoc(int pFolder_Id, int pDoc_ID, const QString &PDocName);
