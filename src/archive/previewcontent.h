// What the document preview makes of a downloaded file, without widgets: the kind chosen by the
// stored name's extension, text decoding, the RTF converter and the Office-to-PDF conversion
// through LibreOffice.
#pragma once

#include <QByteArray>
#include <QString>

enum class PreviewKind { Text, Rtf, Pdf, Picture, Word, Excel, NameOnly };

// The text after the last "." of FileName (the whole name when it has none).
QString GetFileExt(const QString &FileName);
// How a document of that stored name is shown (the extension compared in upper case).
PreviewKind previewKindFor(const QString &docName);

// UTF-8 when the bytes are valid UTF-8 (a BOM is dropped), else Windows-1256, which maps every
// byte, so any file gives a readable text. NUL bytes are shown as blanks.
QString decodePreviewText(const QByteArray &bytes);

// A small RTF reader: paragraphs, line breaks, tabs, bold, italic, underline, right-to-left
// paragraphs, \'hh characters in the document's code page (1256 or 1252) and \uN characters;
// font, colour and style tables, pictures and other destinations are skipped. Gives HTML for a
// rich-text box. Unbalanced or cut input ends the text where it ends.
QString rtfToHtml(const QByteArray &rtf);

struct OfficeConversion
{
    bool ok = false;
    bool missing = false; // no soffice on this machine
    QString pdfPath;
    QString error;
};

// The soffice program on the PATH; empty when LibreOffice is not installed.
QString officeProgram();
// Converts file to PDF in workDir with LibreOffice headless: an argument list (no shell), a
// private user profile in workDir with macros disabled, killed after timeoutMs.
OfficeConversion convertOfficeToPdf(const QString &file, const QString &workDir, int timeoutMs);
