#pragma once

#include <QByteArray>
#include <QString>

// The offline login's proof that a password was right at the last online login, without keeping the password:
// a salted PBKDF2-HMAC-SHA256 verifier over all of the password's UTF-8 bytes, stored as self-describing text
// "pbkdf2-sha256$<iterations>$<salt, base64>$<key, base64>" so that the iteration count can grow later without
// invalidating stored verifiers.
class PasswordVerifier {
public:
    PasswordVerifier() = delete;

    static constexpr int kIterations = 100000;

    // A new verifier with a fresh random salt.
    static QString create(const QString& password);
    // Whether `password` matches `verifier`; false for a verifier in any other form. The comparison takes the
    // same time wherever the keys differ.
    static bool matches(const QString& verifier, const QString& password);

    static bool constantTimeEquals(const QByteArray& a, const QByteArray& b);
};
