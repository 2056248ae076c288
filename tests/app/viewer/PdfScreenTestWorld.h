#pragma once

#include "app/foundation/entities/File.h"
#include "platform/store/Context.h"
#include "platform/store/Store.h"
#include "platform/ui/Device.h"

#include <QSize>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace pdfscreentest {

inline constexpr char kUserName[] = "alice";
inline constexpr char kServer[] = "https://cms.example.test:8443";
inline constexpr char kToken[] = "token-7Qm";
inline constexpr char kHtaccessUser[] = "gallery";
inline constexpr char kHtaccessPassword[] = "s3cret pass";

// The two window sizes the screens are checked at.
struct Idiom {
    const char* name;
    ui::Idiom idiom;
    QSize size;
};
inline const Idiom kTablet{"tablet", ui::Idiom::Tablet, QSize(1024, 768)};
inline const Idiom kPhone{"phone", ui::Idiom::Phone, QSize(390, 844)};

// One app world per test on real parts: a container shared by the binary, a SQLite store file of the test's
// own that can be closed and opened again (a restart), a logged-in user, a deployment naming a server and
// basic-auth credentials, and an in-memory keychain with the server token.
class PdfScreenTestWorld : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Closes the store and opens the same file again, as a restart of the app does. Records held before are gone.
    void reopenStore();
    store::Context& context();

    // A document with `cmsID` whose stored copy is the fixture `fixture` (written under Documents/<cmsID>/);
    // saved. An empty fixture leaves the document without a stored copy.
    File* makeDocument(qint64 cmsID, const QString& title, const QString& fixture, qint64 orientation = 0);
    File* document(qint64 cmsID);
    // Writes the fixture `fixture` as `folder`/`fixture` (the folder made when missing) and answers its path, or an
    // empty string after a test failure. Written beside and renamed into place, as downloads replace a document: a
    // file opened earlier may still be mapped by work that outlives it (the picture queue, the tiles), and
    // rewriting it in place would pull its pages from under that work.
    QString placeFixture(const QString& folder, const QString& fixture);

    QTemporaryDir m_dir;
    QString m_storePath;
};

}  // namespace pdfscreentest
