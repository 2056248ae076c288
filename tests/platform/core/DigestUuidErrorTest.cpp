/*
 * Checks the hashing helpers against fixed expected digests, the format and uniqueness of
 * generated UUIDs, and Error's log line. The digest cases are table-driven through function
 * pointers, so one loop asserts the hex form against the expected text and the raw form against
 * that same text decoded with fromHex, tying the two outputs together. HMAC cases follow the same
 * pattern with a key and message per row.
 */
#include "platform/core/Digest.h"
#include "platform/core/Error.h"
#include "platform/core/Uuid.h"

#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

namespace {

using core::Digest;

// Published known answers: RFC 1321 (MD5), FIPS 180 examples (SHA-1, SHA-512).
TEST(DigestTest, KnownAnswers) {
    // Pointers to the raw and hex functions let one table cover md5, sha1 and sha512; the pointer
    // type selects the QByteArrayView overload of each hex function.
    const struct {
        const char* name;
        QByteArray (*raw)(QByteArrayView);
        QString (*hex)(QByteArrayView);
        QByteArray input;
        const char* expected;
    } cases[] = {
        {"md5 empty", &Digest::md5, &Digest::md5Hex, "", "d41d8cd98f00b204e9800998ecf8427e"},
        {"md5 a", &Digest::md5, &Digest::md5Hex, "a", "0cc175b9c0f1b6a831c399e269772661"},
        {"md5 abc", &Digest::md5, &Digest::md5Hex, "abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"md5 message digest", &Digest::md5, &Digest::md5Hex, "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"md5 alphabet", &Digest::md5, &Digest::md5Hex, "abcdefghijklmnopqrstuvwxyz",
         "c3fcd3d76192e4007dfb496cca67e13b"},
        {"md5 80 digits", &Digest::md5, &Digest::md5Hex, QByteArray("1234567890").repeated(8),
         "57edf4a22be3c955ac49da2e2107b67a"},
        {"sha1 empty", &Digest::sha1, &Digest::sha1Hex, "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"sha1 abc", &Digest::sha1, &Digest::sha1Hex, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"sha1 two blocks", &Digest::sha1, &Digest::sha1Hex, "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {"sha512 empty", &Digest::sha512, &Digest::sha512Hex, "",
         "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce"
         "47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e"},
        {"sha512 abc", &Digest::sha512, &Digest::sha512Hex, "abc",
         "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
         "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
        {"sha512 two blocks", &Digest::sha512, &Digest::sha512Hex,
         "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmn"
         "hijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
         "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018"
         "501d289e4900f7e4331b99dec4b5433ac7d329eeb6dd26545e96e55b874be909"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // The expected strings are lower-case, so the hex output must be lower-case to compare
        // equal.
        EXPECT_EQ(testCase.hex(testCase.input), QString::fromLatin1(testCase.expected));
        // fromHex turns the same expected text into bytes, so the raw and hex results must agree
        // for every case.
        EXPECT_EQ(testCase.raw(testCase.input), QByteArray::fromHex(testCase.expected));
    }
}

// RFC 4231 test cases 1, 2, 3 and 6 (a key longer than the block).
TEST(DigestTest, HmacSha512KnownAnswers) {
    // QByteArray(n, byte) builds keys and messages of repeated bytes, such as 20 bytes of 0x0b for
    // case 1 and 131 bytes for case 6.
    const struct {
        const char* name;
        QByteArray key;
        QByteArray message;
        const char* expected;
    } cases[] = {
        {"case 1", QByteArray(20, '\x0b'), "Hi There",
         "87aa7cdea5ef619d4ff0b4241a1d6cb02379f4e2ce4ec2787ad0b30545e17cde"
         "daa833b7d6b8a702038b274eaea3f4e4be9d914eeb61f1702e696c203a126854"},
        {"case 2", "Jefe", "what do ya want for nothing?",
         "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea250554"
         "9758bf75c05a994a6d034f65f8f0e6fdcaeab1a34d4a6b4b636e070a38bce737"},
        {"case 3", QByteArray(20, '\xaa'), QByteArray(50, '\xdd'),
         "fa73b0089d56a284efb0f0756c890be9b1b5dbdd8ee81a3655f83e33b2279d39"
         "bf3e848279a722c806b485a47e67c807b946a337bee8942674278859e13292fb"},
        {"case 6", QByteArray(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "80b24263c7c1a3ebb71493c1dd7be8b49b46d1f41b4aeec1121b013783f8f352"
         "6b56d037e05f2598bd0fd2215d6a1e5295e64f73f63f0aec8b915a985d786598"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(Digest::hmacSha512Hex(testCase.key, testCase.message), QString::fromLatin1(testCase.expected));
        EXPECT_EQ(Digest::hmacSha512(testCase.key, testCase.message), QByteArray::fromHex(testCase.expected));
    }
}

// md5Hex has QString, const char* and QByteArrayView overloads; all three must give the same
// digest, so a QString is hashed as its UTF-8 bytes, not as UTF-16.
TEST(DigestTest, Md5HexOfTextHashesItsUtf8Bytes) {
    const QString text = QStringLiteral("Größe");
    // md5 of the UTF-8 bytes 47 72 c3 b6 c3 9f 65.
    const QString expected = QStringLiteral("d248453369cf82a6a64617f1357089c5");
    EXPECT_EQ(Digest::md5Hex(text), expected);
    EXPECT_EQ(Digest::md5Hex("Größe"), expected);
    EXPECT_EQ(Digest::md5Hex(QByteArrayView(text.toUtf8())), expected);
}

TEST(UuidTest, CreatesUniqueUpperCaseRandomUuids) {
    // Version 4, RFC 4122 variant, upper-case, no braces.
    const QRegularExpression format(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$"));
    // 1000 values go into a QSet, so any duplicate leaves the set smaller than kCount.
    constexpr int kCount = 1000;
    QSet<QString> seen;
    for (int i = 0; i < kCount; ++i) {
        const QString uuid = core::Uuid::create();
        // ASSERT stops at the first malformed value and prints it.
        ASSERT_TRUE(format.match(uuid).hasMatch()) << uuid.toStdString();
        seen.insert(uuid);
    }
    EXPECT_EQ(seen.size(), kCount);
}

TEST(ErrorTest, LogTextShowsCodeAndDescription) {
    // logText is "Error[code]: description"; the domain does not appear in it.
    EXPECT_EQ(Error(QStringLiteral("Test"), 42, QStringLiteral("Boom")).logText(), QStringLiteral("Error[42]: Boom"));
    // A negative code keeps its sign, and an empty description leaves nothing after the colon and
    // space.
    EXPECT_EQ(Error(QStringLiteral("Sync"), -1009, QString()).logText(), QStringLiteral("Error[-1009]: "));
}

}  // namespace
