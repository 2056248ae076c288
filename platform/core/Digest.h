#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace core {

// Message digests and HMAC. The raw forms return the digest bytes; the Hex forms return them as lower-case
// hexadecimal text.
class Digest {
public:
    static QByteArray md5(QByteArrayView data);
    static QByteArray sha1(QByteArrayView data);
    static QByteArray sha512(QByteArrayView data);

    static QString md5Hex(QByteArrayView data);
    // Hashes the UTF-8 form of `text`: 32 lower-case hex digits.
    static QString md5Hex(const QString& text);
    // A literal would convert to both of the above; its bytes are its UTF-8 form, so either gives this result.
    static QString md5Hex(const char* utf8Text);
    static QString sha1Hex(QByteArrayView data);
    static QString sha512Hex(QByteArrayView data);

    static QByteArray hmacSha512(QByteArrayView key, QByteArrayView message);
    static QString hmacSha512Hex(QByteArrayView key, QByteArrayView message);
};

}  // namespace core
