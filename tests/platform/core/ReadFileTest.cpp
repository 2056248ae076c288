/*
 * Tests core::readWholeFile, which returns a status, the bytes read and the size the file
 * reported, all checked against a byte limit. The table test covers sizes around the limit, an
 * empty file, a missing path and a folder. The other two tests check that the result buffer's
 * capacity follows the file's real size. One file reports its size up front; the other reports
 * zero and must be read in pieces.
 */
#include "platform/core/ReadFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace {

using core::ReadFileStatus;

// The limit used wherever a test means no practical limit: 536,870,912 bytes, far above anything
// written here.
constexpr qint64 kHalfGigabyte = 512LL * 1024 * 1024;

TEST(ReadFileTest, WholeFilesUpToTheLimitAndNothingElse) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray kilobyte(1024, 'k');
    const QString small = dir.filePath(QStringLiteral("small"));
    {
        QFile file(small);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(kilobyte), kilobyte.size());
    }
    const QString empty = dir.filePath(QStringLiteral("empty"));
    {
        QFile file(empty);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // Each case gives the limit and the expected status. data is set only when the read should
    // succeed, and then fileSize must equal its length too.
    const struct {
        const char* name;
        QString path;
        qint64 limit;
        ReadFileStatus status;
        std::optional<QByteArray> data;
    } cases[] = {
        {"far below the limit", small, kHalfGigabyte, ReadFileStatus::Ok, kilobyte},
        {"exactly at the limit", small, 1024, ReadFileStatus::Ok, kilobyte},
        {"a byte above the limit", small, 1023, ReadFileStatus::TooLarge, std::nullopt},
        {"empty", empty, 0, ReadFileStatus::Ok, QByteArray()},
        {"missing", dir.filePath(QStringLiteral("absent")), kHalfGigabyte, ReadFileStatus::NotFound, std::nullopt},
        {"a folder", dir.path(), kHalfGigabyte, ReadFileStatus::Unreadable, std::nullopt},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // The limit is inclusive: the 1024-byte file passes at a limit of 1024 and is refused at
        // 1023.
        const core::ReadFileResult read = core::readWholeFile(testCase.path, testCase.limit);
        EXPECT_EQ(read.status, testCase.status);
        if (testCase.data) {
            EXPECT_EQ(read.data, *testCase.data);
            EXPECT_EQ(read.fileSize, testCase.data->size());
        } else {
            // On failure only the emptiness of data is checked; fileSize is not compared.
            EXPECT_TRUE(read.data.isEmpty());
        }
    }
}

// The buffer follows the file, not the limit: a small file read under a limit of half a gigabyte takes a buffer of
// about its own size (reading `limit + 1` bytes at once would reserve the whole limit first).
TEST(ReadFileTest, TheBufferIsSizedByTheFileNotByTheLimit) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("drawing"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(QByteArray(1000, 'd')), 1000);
    file.close();

    const core::ReadFileResult read = core::readWholeFile(path, kHalfGigabyte);
    ASSERT_EQ(read.status, ReadFileStatus::Ok);
    EXPECT_EQ(read.fileSize, 1000);
    EXPECT_EQ(read.data.size(), 1000);
    // 4096 leaves room for allocator rounding, but it would still fail if the buffer had been
    // reserved from the half-gigabyte limit.
    EXPECT_LT(read.data.capacity(), 4096);
}

// Files that report no size (this process's status under /proc) are read in pieces, and refused once they pass the
// limit.
TEST(ReadFileTest, FilesWithoutASizeAreReadInPieces) {
    const QString path = QStringLiteral("/proc/self/status");
    if (!QFile::exists(path)) {
        GTEST_SKIP() << "no /proc";
    }
    const core::ReadFileResult whole = core::readWholeFile(path, kHalfGigabyte);
    ASSERT_EQ(whole.status, ReadFileStatus::Ok);
    // fileSize stays at the reported 0 even though bytes were read, so it reflects the file's
    // report, not the data.
    EXPECT_EQ(whole.fileSize, 0);
    EXPECT_TRUE(whole.data.startsWith("Name:")) << whole.data.left(40).toStdString();
    // The 1 MiB bound shows the piecewise read did not reserve the limit up front.
    EXPECT_LT(whole.data.capacity(), 1024 * 1024);

    // The status is TooLarge rather than Ok with the first 10 bytes: a piecewise read that crosses
    // the limit is refused, not truncated.
    EXPECT_EQ(core::readWholeFile(path, 10).status, ReadFileStatus::TooLarge);
}

}  // namespace
