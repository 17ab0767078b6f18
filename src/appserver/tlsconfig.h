// TLS settings of both sides: the server's certificate and key, the client's trust (a CA file or
// a pinned SHA-256 fingerprint of the server certificate).
#pragma once

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QString>

struct ServerTls
{
    QString certificateFile; // PEM
    QString keyFile;         // PEM, RSA or EC, unencrypted
    bool enabled() const { return !certificateFile.isEmpty() || !keyFile.isEmpty(); }
    // Loads both files into a server configuration; false with a reason when they are unusable.
    bool load(QSslConfiguration *config, QString *error) const;
};

struct ClientTls
{
    bool enabled = false;     // once chosen, a plain connection is never used
    QString caFile;           // PEM file of trusted CA (or the self-signed server certificate)
    QString pinnedSha256;     // hex digest of the server certificate (colons allowed)
    QString peerName;         // name to check the certificate against; default: the host
};

// Normalises "AA:bb:..." to lower-case hex without separators.
QString normaliseFingerprint(const QString &text);
QString certificateFingerprint(const QSslCertificate &certificate);
