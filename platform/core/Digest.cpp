/*
 * Thin wrappers over Qt's hashes and HMAC that return raw digests or their lowercase hex text. The
 * hex forms give two characters per byte: 32 for MD5, 128 for SHA-512.
 */
#include "platform/core/Digest.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>

namespace core {
namespace {

QString toHex(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toHex());
}

}  // namespace

QByteArray Digest::md5(QByteArrayView data) {
    return QCryptographicHash::hash(data, QCryptographicHash::Md5);
}

QByteArray Digest::sha1(QByteArrayView data) {
    return QCryptographicHash::hash(data, QCryptographicHash::Sha1);
}

QByteArray Digest::sha512(QByteArrayView data) {
    return QCryptographicHash::hash(data, QCryptographicHash::Sha512);
}

QString Digest::md5Hex(QByteArrayView data) {
    return toHex(md5(data));
}

QString Digest::md5Hex(const QString& text) {
    // Hashes the UTF-8 bytes of the text.
    return md5Hex(QByteArrayView(text.toUtf8()));
}

QString Digest::md5Hex(const char* utf8Text) {
    // The view stops at the terminating NUL.
    return md5Hex(QByteArrayView(utf8Text));
}

QString Digest::sha1Hex(QByteArrayView data) {
    return toHex(sha1(data));
}

QString Digest::sha512Hex(QByteArrayView data) {
    return toHex(sha512(data));
}

QByteArray Digest::hmacSha512(QByteArrayView key, QByteArrayView message) {
    // Qt takes the message first and the key second.
    return QMessageAuthenticationCode::hash(message.toByteArray(), key.toByteArray(), QCryptographicHash::Sha512);
}

QString Digest::hmacSha512Hex(QByteArrayView key, QByteArrayView message) {
    return toHex(hmacSha512(key, message));
}

}  // namespace core
