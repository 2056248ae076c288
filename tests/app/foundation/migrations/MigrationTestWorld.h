#pragma once

#include "QVRedlining/QVRedliningObjectManager.h"
#include "app/foundation/entities/File.h"
#include "app/foundation/entities/FileCategory.h"
#include "app/foundation/entities/FileState.h"
#include "app/foundation/entities/Locale.h"
#include "app/foundation/entities/User.h"
#include "app/foundation/files/Path.h"
#include "app/foundation/locale/LocaleManager.h"
#include "app/foundation/settings/TimestampManager.h"
#include "platform/core/Container.h"
#include "tests/app/foundation/FoundationTestWorld.h"
#include "tests/support/TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QString>

#include <memory>
#include <string>

// A logged-in user alice (current locale 7, "de") and a second user bob on one device, a container for the stored
// copies and drawing files, and the REST client's timestamp manager wired for category deletions.
class MigrationTestWorld : public FoundationTestWorld {
protected:
    static constexpr qint64 kGerman = 7;

    void SetUp() override {
        FoundationTestWorld::SetUp();
        ASSERT_FALSE(core::Container::setUp(m_folder.filePath(QStringLiteral("container"))).has_value());
        m_timestamps = std::make_unique<TimestampManager>();
        FileCategory::setTimestampManager(m_timestamps.get());
        m_bob = User::userWithID(2, QStringLiteral("bob"));
        m_alice = logIn(QStringLiteral("alice"), 1);
        m_german = addLocale(m_alice, kGerman, QStringLiteral("de"));
        m_german->addUsersObject(m_bob);
        LocaleManager::setCurrentLocale(m_german);
        ASSERT_FALSE(mainContext().save());
    }

    void TearDown() override {
        FileCategory::setTimestampManager(nullptr);
        m_timestamps.reset();
        FoundationTestWorld::TearDown();
    }

    // A file under Documents with `bytes`; answers its stored (container-relative) path.
    static QString storedFile(const QString& relative, const std::string& bytes = "bytes") {
        const QString absolute = QDir(core::Container::documentsPath()).filePath(relative);
        EXPECT_TRUE(testsupport::writeFile(absolute, bytes));
        return Path::getRelativePath(absolute);
    }

    static bool exists(const QString& storedPath) {
        return !storedPath.isEmpty() && QFileInfo::exists(Path::getAbsolutePath(storedPath));
    }

    static QString drawingPath(const QString& id) {
        return QVRedliningObjectManager::getInstance().redliningSavePathForPdfId(id);
    }

    // Writes the drawing file of `id` with `content`; answers its path.
    static QString drawing(const QString& id, const std::string& content = "strokes") {
        const QString path = drawingPath(id);
        EXPECT_TRUE(testsupport::writeFile(path, content));
        return path;
    }

    static QDateTime at(int day) { return QDateTime(QDate(2024, 3, day), QTime(12, 0), Qt::UTC); }

    // A record of document `id` in the current locale, made directly so that a second record of one id can be
    // made the way older versions left them. Not saved.
    File* documentRecord(qint64 id, const QDateTime& modified) {
        File* file = mainContext().insert<File>();
        file->setCmsID(id);
        file->setModified(modified);
        file->setFileURL(QStringLiteral("https://cms.example/files/%1.pdf").arg(id));
        file->addLocalesObject(m_german);
        return file;
    }

    FileCategory* categoryRecord(qint64 id, const QString& name, const QDateTime& modified = {}) {
        FileCategory* category = mainContext().insert<FileCategory>();
        category->setCmsID(id);
        category->setName(name);
        category->setModified(modified);
        category->setLocaleID(kGerman);
        category->setLocale(m_german);
        return category;
    }

    std::unique_ptr<TimestampManager> m_timestamps;
    User* m_alice = nullptr;
    User* m_bob = nullptr;
    Locale* m_german = nullptr;
};
