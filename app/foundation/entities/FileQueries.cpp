/*
 * Answers read-only questions about a File: the state a user keeps for it, the highlighted
 * documents of the current audience, how much disk space its download takes, whether a local copy
 * exists, and what kind of file its URL names. The size estimate adds the document, a scaled share
 * of the cover and each resource, with negative sizes counted as 0. The kind comes from the
 * extension of the URL's last path component, matched against kFileKinds. resetReadConfirmation is
 * the one method that writes.
 */
#include "app/foundation/account/AccountManager.h"
#include "app/foundation/entities/EntityQueries.h"
#include "app/foundation/entities/File.h"
#include "app/foundation/entities/FileState.h"
#include "app/foundation/entities/Locale.h"
#include "app/foundation/entities/RecordLookup.h"
#include "app/foundation/entities/Resource.h"
#include "app/foundation/entities/Thumbnail.h"
#include "app/foundation/entities/User.h"
#include "app/foundation/files/Path.h"
#include "app/foundation/locale/LanguageSwitcher.h"
#include "app/foundation/locale/LocaleManager.h"
#include "platform/store/ActiveRecord.h"
#include "platform/store/Predicate.h"

#include <QFileInfo>

#include <QLatin1StringView>

#include <array>

namespace {

// Sizes come from the server; a negative one is a fault of the answer and must not wrap to a huge estimate.
quint64 storedSize(qint64 size) {
    // Zero and below give 0, so -5 adds nothing to a total.
    return size > 0 ? static_cast<quint64>(size) : 0;
}

// The device keeps a scaled cover, estimated at 2500/65536 of the original. Split so that the product is exact
// (what multiplying by the fraction and truncating gives) without overflowing for any stored size.
quint64 coverShare(quint64 coverSize) {
    constexpr quint64 kNumerator = 2500;
    constexpr quint64 kDenominator = 65536;
    // For 100000 bytes: 100000 / 65536 = 1 gives 2500, and the remainder 34464 gives 34464 * 2500
    // / 65536 = 1314, so 3814, the same as 100000 * 2500 / 65536 truncated.
    return coverSize / kDenominator * kNumerator + coverSize % kDenominator * kNumerator / kDenominator;
}

struct FileKind {
    QLatin1StringView extension;
    // Only audio, video and image names follow the UI language; the others are product names.
    QLatin1StringView textKey;
    QLatin1StringView name;
};

// Searched in order against the lower-cased extension; an extension missing here is shown in its
// own capitalised form.
constexpr std::array kFileKinds{
    FileKind{QLatin1StringView("aac"), QLatin1StringView("FILE_TYPE_AUDIO"), QLatin1StringView("Audio")},
    FileKind{QLatin1StringView("mp3"), QLatin1StringView("FILE_TYPE_AUDIO"), QLatin1StringView("Audio")},
    FileKind{QLatin1StringView("aax"), QLatin1StringView("FILE_TYPE_AUDIO"), QLatin1StringView("Audio")},
    FileKind{QLatin1StringView("aiff"), QLatin1StringView("FILE_TYPE_AUDIO"), QLatin1StringView("Audio")},
    FileKind{QLatin1StringView("wav"), QLatin1StringView("FILE_TYPE_AUDIO"), QLatin1StringView("Audio")},
    FileKind{QLatin1StringView("m4v"), QLatin1StringView("FILE_TYPE_VIDEO"), QLatin1StringView("Video")},
    FileKind{QLatin1StringView("mp4"), QLatin1StringView("FILE_TYPE_VIDEO"), QLatin1StringView("Video")},
    FileKind{QLatin1StringView("mov"), QLatin1StringView("FILE_TYPE_VIDEO"), QLatin1StringView("Video")},
    FileKind{QLatin1StringView("avi"), QLatin1StringView("FILE_TYPE_VIDEO"), QLatin1StringView("Video")},
    FileKind{QLatin1StringView("jpg"), QLatin1StringView("FILE_TYPE_IMAGE"), QLatin1StringView("Image")},
    FileKind{QLatin1StringView("jpeg"), QLatin1StringView("FILE_TYPE_IMAGE"), QLatin1StringView("Image")},
    FileKind{QLatin1StringView("tiff"), QLatin1StringView("FILE_TYPE_IMAGE"), QLatin1StringView("Image")},
    FileKind{QLatin1StringView("gif"), QLatin1StringView("FILE_TYPE_IMAGE"), QLatin1StringView("Image")},
    FileKind{QLatin1StringView("png"), QLatin1StringView("FILE_TYPE_IMAGE"), QLatin1StringView("Image")},
    FileKind{QLatin1StringView("bmp"), QLatin1StringView("FILE_TYPE_IMAGE"), QLatin1StringView("Image")},
    FileKind{QLatin1StringView("doc"), QLatin1StringView(), QLatin1StringView("Word")},
    FileKind{QLatin1StringView("docx"), QLatin1StringView(), QLatin1StringView("Word")},
    FileKind{QLatin1StringView("htm"), QLatin1StringView(), QLatin1StringView("Homepage")},
    FileKind{QLatin1StringView("html"), QLatin1StringView(), QLatin1StringView("Homepage")},
    FileKind{QLatin1StringView("key"), QLatin1StringView(), QLatin1StringView("Keynote")},
    FileKind{QLatin1StringView("numbers"), QLatin1StringView(), QLatin1StringView("Numbers")},
    FileKind{QLatin1StringView("pages"), QLatin1StringView(), QLatin1StringView("Pages")},
    FileKind{QLatin1StringView("pdf"), QLatin1StringView(), QLatin1StringView("PDF")},
    FileKind{QLatin1StringView("ppt"), QLatin1StringView(), QLatin1StringView("PowerPoint")},
    FileKind{QLatin1StringView("pptx"), QLatin1StringView(), QLatin1StringView("PowerPoint")},
    FileKind{QLatin1StringView("txt"), QLatin1StringView(), QLatin1StringView("Text")},
    FileKind{QLatin1StringView("rtf"), QLatin1StringView(), QLatin1StringView("Text")},
    FileKind{QLatin1StringView("xls"), QLatin1StringView(), QLatin1StringView("Excel")},
    FileKind{QLatin1StringView("xlsx"), QLatin1StringView(), QLatin1StringView("Excel")},
};

// The extension of the last path component, as written; a name that only starts with "." has none.
QString pathExtension(const QString& location) {
    QString name = location;
    while (name.endsWith(QLatin1Char('/'))) {
        name.chop(1);
    }
    // With no slash lastIndexOf gives -1, so the whole text is the name.
    name = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A dot at 0 (".profile") or none gives no extension; "a/report.tar.gz" gives "gz".
    return dot > 0 ? name.mid(dot + 1) : QString();
}

}  // namespace

FileState* File::fileStateForUser(User* user, store::Context* context) const {
    store::Context& target = store::records::orDefault(context);
    const File* file = lookup::inContext(this, target);
    if (!file) {
        return nullptr;
    }
    // A given user is compared as it is, not looked up in `target`; only the fallback comes from
    // that context.
    const User* owner = user ? user : AccountManager::currentUserInContext(&target);
    if (!owner) {
        return nullptr;
    }
    // By object id, so that a user record of another context finds the same state.
    for (FileState* state : file->fileStates()) {
        if (state->user() && state->user()->objectID() == owner->objectID()) {
            return state;
        }
    }
    // Only finds; unlike addFileStateForUser it never creates a state.
    return nullptr;
}

FileState* File::fileStateForCurrentUser() const {
    return fileStateForUser(nullptr, &store::records::defaultContext());
}

FileState* File::fileStateForCurrentUserInContext(store::Context* context) const {
    return fileStateForUser(nullptr, context);
}

std::vector<File*> File::getHighlightFiles() {
    return getHighlightFilesInContext(&store::records::defaultContext());
}

std::vector<File*> File::getHighlightFilesInContext(store::Context* context) {
    store::Context& target = store::records::orDefault(context);
    const std::optional<queries::Audience> audience = queries::currentAudience(target);
    // Without a current audience no documents are returned.
    if (!audience) {
        return {};
    }
    // A document must be marked highlight and be linked to both the audience's locale and its
    // user.
    return target.fetch<File>(fetchRequest().where(store::Predicate::equal("highlight", true) &&
                                                   store::Predicate::contains("locales", audience->locale) &&
                                                   store::Predicate::contains("users", audience->user)));
}

quint64 File::completeFileSize() const {
    // Negative or zero sizes count as 0, both for the document and for the cover before it is
    // scaled.
    quint64 total = storedSize(size());
    if (const Thumbnail* cover = thumbnail()) {
        total += coverShare(storedSize(cover->size()));
    }
    for (const Resource* resource : resources()) {
        total += storedSize(resource->size());
    }
    return total;
}

quint64 File::usedDiskSpace() const {
    // 0 once downloaded, the full estimate otherwise.
    return downloaded() ? 0 : completeFileSize();
}

bool File::hasStoredCopy() const {
    const QString stored = filePath();
    // An empty stored path is not resolved; QFileInfo of an empty path is no file, so the answer
    // is false.
    const QString path = stored.isEmpty() ? QString() : Path::getContainedPath(stored);
    const QFileInfo info(path);
    // Only a regular file with content counts.
    return !path.isEmpty() && info.isFile() && info.size() > 0;
}

bool File::isHighlight() const {
    return highlight();
}

bool File::isPDFFile() const {
    // The URL extension decides first, in any letter case; the MIME type is compared exactly, so
    // "Application/PDF" does not match.
    if (pathExtension(fileURL()).toLower() == QLatin1StringView("pdf")) {
        return true;
    }
    return mimeType() == QLatin1StringView("application/pdf");
}

QString File::getFileTypeString() const {
    const QString extension = pathExtension(fileURL()).toLower();
    if (extension.isEmpty()) {
        return {};
    }
    for (const FileKind& kind : kFileKinds) {
        if (extension == kind.extension) {
            // Product kinds return their name as is; audio, video and image kinds go through
            // LanguageSwitcher with the text key and the English name.
            return kind.textKey.isEmpty() ? QString(kind.name) : LanguageSwitcher::get(kind.textKey, kind.name);
        }
    }
    // An unknown extension is shown capitalised, so "csv" gives "Csv".
    return extension.left(1).toUpper() + extension.mid(1);
}

void File::resetReadConfirmation() {
    // Clears both the sent flag and the date of the confirmation.
    setDidSendReadConfirmation(false);
    setConfirmationDate(QDateTime());
}
