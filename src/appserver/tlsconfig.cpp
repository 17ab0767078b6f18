// Loading of the server's certificate and key, fingerprints for pinning.
#include "appserver/tlsconfig.h"

#include <QCryptographicHash>
#include <QFile>

// Turns two PEM files into a server TLS configuration, and gives certificate fingerprints one
// comparable form. Loading reads the certificate chain, then the key, and stops at the first
// failure with a reason in *error; *config is assigned only after both have parsed, so a failed
// load leaves it untouched.
bool ServerTls::load(QSslConfiguration *config, QString *error) const
{
    QFile certFile(certificateFile);
    if (!certFile.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read the certificate %1").arg(certificateFile);
        return false;
    }
    const QList<QSslCertificate> chain = QSslCertificate::fromData(certFile.readAll(), QSsl::Pem);
    if (chain.isEmpty() || chain.first().isNull()) {
        *error = QStringLiteral("%1 holds no PEM certificate").arg(certificateFile);
        return false;
    }
    QFile kf(keyFile);
    if (!kf.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read the key %1").arg(keyFile);
        return false;
    }
    const QByteArray keyPem = kf.readAll();
    QSslKey key(keyPem, QSsl::Rsa, QSsl::Pem);
    // The PEM is parsed for one algorithm at a time: an EC key gives a null RSA key, and the same
    // bytes are then tried as EC.
    if (key.isNull())
        key = QSslKey(keyPem, QSsl::Ec, QSsl::Pem);
    if (key.isNull()) {
        *error = QStringLiteral("%1 holds no usable PEM key").arg(keyFile);
        return false;
    }
    QSslConfiguration c = QSslConfiguration::defaultConfiguration();
    c.setLocalCertificateChain(chain);
    c.setPrivateKey(key);
    c.setPeerVerifyMode(QSslSocket::VerifyNone); // clients authenticate by login, not certificate
    c.setProtocol(QSsl::TlsV1_2OrLater);
    *config = c;
    return true;
}

QString normaliseFingerprint(const QString &text)
{
    QString s;
    // "AA:bb:0F" becomes "aabb0f", the same form as the lower-case, unseparated digest from
    // certificateFingerprint().
    for (QChar c : text)
        if (c.isLetterOrNumber())
            s += c.toLower();
    return s;
}

QString certificateFingerprint(const QSslCertificate &certificate)
{
    return QString::fromLatin1(certificate.digest(QCryptographicHash::Sha256).toHex());
}
