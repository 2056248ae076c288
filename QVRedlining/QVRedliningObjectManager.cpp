#include "QVRedlining/QVRedliningObjectManager.h"

#include "QVRedlining/QVRedliningArchiveClasses.h"
#include "platform/core/Container.h"
#include "platform/core/Error.h"
#include "platform/log/Log.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include <sys/stat.h>

namespace {

const QString kFolderName = QStringLiteral("redlining");
const QString kFileSuffix = QStringLiteral(".redlining.plist");
const QString kDamagedSuffix = QStringLiteral(".damaged");

// Many more entries than covers on any shelf; beyond them the index starts afresh rather than grow.
constexpr qsizetype kMaxIndexEntries = 20000;

bool keptAsIs(char c, bool first) {
    if (c == '.') {
        return !first;
    }
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

QString fileNameForPdfId(const QString& pdfId) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    const QByteArray bytes = pdfId.toUtf8();
    QByteArray name;
    name.reserve(bytes.size() + kFileSuffix.size());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (keptAsIs(c, i == 0)) {
            name.append(c);
        } else {
            const auto byte = static_cast<unsigned char>(c);
            name.append('%');
            name.append(kHex[byte >> 4]);
            name.append(kHex[byte & 0x0F]);
        }
    }
    return QString::fromLatin1(name) + kFileSuffix;
}

QString drawingFileIn(const QString& folder, const QString& pdfId) {
    return QDir(folder).filePath(fileNameForPdfId(pdfId));
}

// The drawing classes, registered at start-up and read by loads on any thread.
struct Classes {
    Classes() { addRedliningArchiveClasses(registry); }

    QMutex mutex;
    archive::ClassRegistry registry;
};

Classes& classes() {
    static Classes instance;
    return instance;
}

archive::ClassRegistry registryCopy() {
    QMutexLocker lock(&classes().mutex);
    return classes().registry;
}

// What tells one version of a drawing file from another: its size and modification time (ms).
struct FileStamp {
    qint64 size = -1;
    qint64 modified = 0;
    // Spelled out: the kit is also built as C++17.
    bool operator==(const FileStamp& other) const { return size == other.size && modified == other.modified; }
    bool operator!=(const FileStamp& other) const { return !(*this == other); }
};

// The stamp of the file at `path`, nullopt when there is none. One stat call: the index asks for every cover on a
// shelf, and QFileInfo would test the file's existence with a call of its own and turn the time into local time
// (which looks at the time-zone file twice) only to turn it back.
std::optional<FileStamp> stampOf(const QString& path) {
    struct stat info {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &info) != 0) {
        return std::nullopt;
    }
    return FileStamp{qint64(info.st_size), qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1'000'000};
}

// File stamp → whether the file has drawings.
struct IndexEntry {
    FileStamp stamp;
    bool answer = false;
};

struct Index {
    QMutex mutex;
    QHash<QString, IndexEntry> entries;
};

Index& index() {
    static Index instance;
    return instance;
}

void remember(const QString& path, const FileStamp& stamp, bool answer) {
    QMutexLocker lock(&index().mutex);
    if (index().entries.size() >= kMaxIndexEntries) {
        index().entries.clear();
    }
    index().entries.insert(path, {stamp, answer});
}

std::optional<bool> rememberedAnswer(const QString& path, const FileStamp& stamp) {
    QMutexLocker lock(&index().mutex);
    const auto known = index().entries.constFind(path);
    if (known == index().entries.cend() || known->stamp != stamp) {
        return std::nullopt;
    }
    return known->answer;
}

enum class ReadResult { Missing, Failed, NullRoot, Read };

// Reads the root of a drawing file (`source` names it in the log) into page lists. Anything but a dictionary from
// integer page numbers to arrays of drawing objects (or null) is a damaged file.
ReadResult readDrawings(const std::optional<archive::Value>& root, const Error& error, const QString& source,
                        QVRedliningObjectManager::PageMap* pages) {
    auto damaged = [&source](const Error& failure) {
        LOG_ERROR(QStringLiteral("Exception[%1]: %2 (%3)").arg(failure.domain, failure.description, source));
        return ReadResult::Failed;
    };
    if (!root) {
        return damaged(error);
    }
    if (root->isNull()) {
        return ReadResult::NullRoot;
    }
    const Error malformed(QString::fromLatin1(archive::kErrorDomain), archive::kErrorWrongKind,
                          QStringLiteral("the root is no dictionary of page lists of drawing objects"));
    if (root->kind() != archive::Value::Kind::Dictionary) {
        return damaged(malformed);
    }
    QVRedliningObjectManager::PageMap read;
    for (const auto& [key, value] : root->toDictionary()) {
        if (key.kind() != archive::Value::Kind::Integer || value.kind() != archive::Value::Kind::Array) {
            return damaged(malformed);
        }
        QVRedliningObjectManager::ObjectList& list = read[key.toInteger()];
        for (const archive::Value& item : value.toArray()) {
            QVRedliningObjectManager::Object object = item.objectAs<QVRedliningObject>();
            if (!object) {
                return damaged(malformed);
            }
            // The list decides the page, so an object's page always equals the key of its list.
            object->setPage(key.toInteger());
            list.append(std::move(object));
        }
    }
    // Photos are not decoded here but when their page shows them or they are used: waiting for them made opening a
    // document with photos take as long as decoding every one of them. A photo whose header is no PNG has made the
    // file damaged already; one whose data breaks off later shows no picture.
    *pages = std::move(read);
    return ReadResult::Read;
}

ReadResult readDrawingFile(const QString& path, QVRedliningObjectManager::PageMap* pages) {
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        return ReadResult::Missing;
    }
    Error error;
    const std::optional<archive::Value> root = archive::readArchiveFile(path, registryCopy(), {}, &error);
    return readDrawings(root, error, path, pages);
}

}  // namespace

QVRedliningObjectManager::Object QVRedliningObjectManager::archivedCopyOfObject(const Object& object) {
    if (!object) {
        return nullptr;
    }
    Error error;
    const QByteArray data = archive::archivedData(archive::Value::object(object), &error);
    std::optional<archive::Value> root;
    if (!data.isEmpty()) {
        root = archive::unarchive(data, registryCopy(), {}, &error);
    }
    Object copy = root ? root->objectAs<QVRedliningObject>() : nullptr;
    if (!copy) {
        LOG_ERROR(QStringLiteral("A drawing could not be copied: %1").arg(error.logText()));
        return nullptr;
    }
    copy->setPage(object->page());
    if (!copy->finishLoading()) {
        LOG_ERROR(QStringLiteral("A drawing could not be copied: its image is unusable"));
        return nullptr;
    }
    return copy;
}

QVRedliningObjectManager& QVRedliningObjectManager::getInstance() {
    static QVRedliningObjectManager instance;
    return instance;
}

bool QVRedliningObjectManager::registerObjectClass(const QString& className, archive::ClassRegistry::Factory factory) {
    QMutexLocker lock(&classes().mutex);
    return classes().registry.add(className, std::move(factory));
}

// --- Files ---------------------------------------------------------------------------------------------------

QString QVRedliningObjectManager::redliningSaveBasePath() const {
    if (!m_redliningBasePath.isEmpty()) {
        return m_redliningBasePath;
    }
    const QString documents = core::Container::documentsPath();
    if (documents.isEmpty()) {
        return {};
    }
    return QDir(documents).filePath(kFolderName);
}

void QVRedliningObjectManager::setRedliningSaveBasePath(const QString& folder) {
    m_redliningBasePath = folder;
}

QString QVRedliningObjectManager::redliningSavePathForPdfId(const QString& pdfId) const {
    const QString base = redliningSaveBasePath();
    if (base.isEmpty()) {
        LOG_ERROR(QStringLiteral("No drawing folder: the app's container is not set up"));
        return {};
    }
    if (pdfId.isEmpty()) {
        LOG_WARN(QStringLiteral("No drawing file for an empty drawing id"));
        return {};
    }
    if (!QFileInfo(base).isDir()) {
        if (const std::optional<Error> error = core::Container::makePrivateDirectory(base)) {
            LOG_ERROR(error->logText());
        }
    }
    const QString path = drawingFileIn(base, pdfId);
    // The name cannot hold "/" or start with ".", so this only guards against a change of the encoding above.
    if (QFileInfo(path).absolutePath() != QFileInfo(base).absoluteFilePath()) {
        LOG_ERROR(QStringLiteral("Drawing file outside its folder refused: %1").arg(path));
        return {};
    }
    return path;
}

void QVRedliningObjectManager::setPDFID(const QString& pdfId) {
    if (pdfId == m_pdfID) {
        return;
    }
    const bool hadId = !m_pdfID.isEmpty();
    m_pdfID = pdfId;
    // Hiding is a look of the document shown, not a setting: drawings hidden there (by the user, or by a turn of the
    // window that the document's closing cut short) must not come up hidden in the next document.
    m_redliningHidden = false;
    if (hadId) {
        // The remembered path is the old id's file: a later save must not write these drawings there.
        m_loadedFilePath.clear();
        m_objects.reset();
        deselectAllRedliningObjects();
        if (m_undoManager) {
            m_undoManager->removeAllActions();
        }
    }
}

bool QVRedliningObjectManager::loadRedliningFromFile(const QString& path) {
    const QString file = path.isEmpty() ? redliningSavePath() : path;
    m_loadedFilePath = file;
    if (m_objects || file.isEmpty() || !QFileInfo::exists(file)) {
        return false;
    }
    PageMap pages;
    switch (readDrawingFile(file, &pages)) {
        case ReadResult::Failed:
            m_damagedFilePath = file;
            return false;
        case ReadResult::Missing:
        case ReadResult::NullRoot:
            return false;
        case ReadResult::Read:
            break;
    }
    m_objects = std::move(pages);
    if (m_redliningHidden) {
        for (const auto& [page, list] : *m_objects) {
            for (const Object& object : list) {
                object->setHidden(true);
            }
        }
    }
    m_hasChanges = false;
    return true;
}

bool QVRedliningObjectManager::saveRedliningToFile(const QString& path) {
    const QString file = !path.isEmpty() ? path : !m_loadedFilePath.isEmpty() ? m_loadedFilePath : redliningSavePath();
    if (file.isEmpty()) {
        return false;
    }
    // The file never holds the selected look or hidden objects.
    deselectAllRedliningObjects();
    showRedliningObjects();

    archive::Value root;
    bool hasPages = false;
    if (m_objects) {
        archive::Value::Dictionary pages;
        for (const auto& [page, list] : *m_objects) {
            archive::Value::Array items;
            items.reserve(list.size());
            for (const Object& object : list) {
                items.append(archive::Value::object(object));
            }
            pages.append({archive::Value::integer(page), archive::Value::array(std::move(items))});
        }
        hasPages = !pages.isEmpty();
        root = archive::Value::dictionary(std::move(pages));
    }
    keepDamagedFileAside(file);
    Error error;
    if (!archive::writeArchiveFile(file, root, &error)) {
        LOG_ERROR(error.logText());
        return false;
    }
    if (const std::optional<FileStamp> stamp = stampOf(file)) {
        remember(file, *stamp, hasPages);
    }
    return true;
}

QString QVRedliningObjectManager::damagedCopyPath(const QString& drawingFile) {
    return drawingFile.isEmpty() ? QString() : drawingFile + kDamagedSuffix;
}

void QVRedliningObjectManager::keepDamagedFileAside(const QString& path) {
    if (m_damagedFilePath.isEmpty() || QFileInfo(m_damagedFilePath) != QFileInfo(path)) {
        return;
    }
    m_damagedFilePath.clear();
    const QString kept = damagedCopyPath(path);
    if (QFileInfo::exists(kept) || !QFileInfo::exists(path)) {
        return;
    }
    if (!QFile::rename(path, kept)) {
        LOG_ERROR(QStringLiteral("The damaged drawing file %1 could not be kept aside").arg(path));
    } else {
        LOG_WARN(QStringLiteral("Damaged drawing file kept as %1").arg(kept));
    }
}

bool QVRedliningObjectManager::deleteRedliningFile(const QString& path) {
    const QString file = path.isEmpty() ? redliningSavePath() : path;
    if (file.isEmpty() || !QFileInfo::exists(file)) {
        return false;
    }
    QFile target(file);
    if (!target.remove()) {
        LOG_ERROR(QStringLiteral("Error[%1]: %2").arg(int(target.error())).arg(target.errorString()));
        return false;
    }
    return true;
}

std::optional<QVRedliningObjectManager::PageMap> QVRedliningObjectManager::loadRedliningForPDFID(const QString& pdfId) {
    PageMap pages;
    if (readDrawingFile(getInstance().redliningSavePathForPdfId(pdfId), &pages) != ReadResult::Read) {
        return std::nullopt;
    }
    return pages;
}

std::optional<QVRedliningObjectManager::PageMap> QVRedliningObjectManager::drawingsFromData(const QByteArray& data) {
    Error error;
    const std::optional<archive::Value> root = archive::unarchive(data, registryCopy(), {}, &error);
    PageMap pages;
    if (readDrawings(root, error, QStringLiteral("drawing data"), &pages) != ReadResult::Read) {
        return std::nullopt;
    }
    return pages;
}

bool QVRedliningObjectManager::pdfHasRedlining(const QString& pdfId) {
    QVRedliningObjectManager& store = getInstance();
    const QString base = store.redliningSaveBasePath();
    const QString path = base.isEmpty() || pdfId.isEmpty() ? QString() : drawingFileIn(base, pdfId);
    // A file that is there lies in its folder already; only without one is the folder looked at (and made when
    // missing, as every path asked for makes it), and an empty id or a missing container logged.
    const std::optional<FileStamp> stamp = stampOf(path);
    if (!stamp) {
        store.redliningSavePathForPdfId(pdfId);
        return false;
    }
    if (const std::optional<bool> known = rememberedAnswer(path, *stamp)) {
        return *known;
    }
    PageMap pages;
    const bool answer = readDrawingFile(path, &pages) == ReadResult::Read && !pages.empty();
    // The stamp from before the read: a file changed meanwhile is read again at the next question.
    remember(path, *stamp, answer);
    return answer;
}

bool QVRedliningObjectManager::pdfHasRedlining() {
    if (!m_objects) {
        loadRedliningFromFile();
    }
    return m_objects && !m_objects->empty();
}

bool QVRedliningObjectManager::pageHasRedlining(qint64 page) {
    if (!m_objects) {
        loadRedliningFromFile();
    }
    const ObjectList* list = getRedliningObjectsForPage(page);
    return list != nullptr && !list->isEmpty();
}

// --- Drawings ------------------------------------------------------------------------------------------------

void QVRedliningObjectManager::addRedliningObject(const Object& object, qint64 page) {
    if (!object) {
        return;
    }
    object->setPage(page);
    if (!m_objects) {
        m_objects.emplace();
    }
    (*m_objects)[page].append(object);
    undoManager().registerUndo(this, [this, object, page] { removeObjectHistory(object, page); });
}

void QVRedliningObjectManager::removeRedliningObject(const Object& object, qint64 page) {
    ObjectList* list = getRedliningObjectsForPage(page);
    // An object that is not in the page's list has nothing to take back, so nothing is registered for it.
    if (list == nullptr || !object || !list->contains(object)) {
        return;
    }
    undoManager().registerUndo(this, [this, object, page] { addObjectHistory(object, page); });
    object->removeRedliningObject();
    list->removeAll(object);
    if (list->isEmpty()) {
        // The dictionary itself stays, empty but loaded: the file is not read again behind the user's back.
        m_objects->erase(page);
    }
}

void QVRedliningObjectManager::removeRedliningObjectsForPage(qint64 page) {
    ObjectList* list = getRedliningObjectsForPage(page);
    if (list == nullptr) {
        return;
    }
    for (const Object& object : *list) {
        object->removeRedliningObject();
    }
    m_objects->erase(page);
}

void QVRedliningObjectManager::removeAllRedliningObjects() {
    const std::optional<ObjectList> all = getRedliningObjects();
    if (!all) {
        return;
    }
    undoManager().beginUndoGrouping();
    for (const Object& object : *all) {
        removeRedliningObject(object, object->page());
    }
    undoManager().endUndoGrouping();
}

QVRedliningObjectManager::ObjectList* QVRedliningObjectManager::getRedliningObjectsForPage(qint64 page) {
    if (!m_objects) {
        return nullptr;
    }
    const auto found = m_objects->find(page);
    return found == m_objects->end() ? nullptr : &found->second;
}

std::optional<QVRedliningObjectManager::ObjectList> QVRedliningObjectManager::getRedliningObjects() const {
    if (!m_objects) {
        return std::nullopt;
    }
    ObjectList all;
    for (const auto& [page, list] : *m_objects) {
        all.append(list);
    }
    return all;
}

void QVRedliningObjectManager::selectRedliningObject(const Object& object) {
    if (!object) {
        return;
    }
    object->setSelected(true);
    object->setupSelectedState();
    m_selectedObjects.append(object);
}

void QVRedliningObjectManager::deselectRedliningObject(const Object& object) {
    if (!object) {
        return;
    }
    object->setSelected(false);
    object->setupDrawingState();
    m_selectedObjects.removeAll(object);
}

void QVRedliningObjectManager::deselectAllRedliningObjects() {
    const ObjectList selected = std::exchange(m_selectedObjects, {});
    for (const Object& object : selected) {
        object->removeAllAnimations();
        object->setSelected(false);
        object->setupDrawingState();
    }
}

void QVRedliningObjectManager::hideRedliningObjects() {
    if (m_objects) {
        for (const auto& [page, list] : *m_objects) {
            for (const Object& object : list) {
                object->setHidden(true);
            }
        }
    }
    m_redliningHidden = true;
}

void QVRedliningObjectManager::showRedliningObjects() {
    if (m_objects) {
        for (const auto& [page, list] : *m_objects) {
            for (const Object& object : list) {
                object->setHidden(false);
            }
        }
    }
    m_redliningHidden = false;
}

core::UndoManager& QVRedliningObjectManager::undoManager() {
    if (!m_undoManager) {
        m_undoManager = std::make_unique<core::UndoManager>();
        m_undoManager->setLevelsOfUndo(kLevelsOfUndo);
        QVRedliningObject::setUndoManager(m_undoManager.get());
    }
    return *m_undoManager;
}

void QVRedliningObjectManager::removeObjectHistory(const Object& object, qint64 page) {
    core::UndoManager& undo = undoManager();
    if (undo.isUndoing() || undo.isRedoing()) {
        undo.registerUndo(this, [this, object, page] { addObjectHistory(object, page); });
    }
    // The emptied list stays under its key: the page had a drawing, which the redo brings back.
    if (ObjectList* list = getRedliningObjectsForPage(page)) {
        list->removeAll(object);
    }
    object->removeRedliningObject();
}

void QVRedliningObjectManager::addObjectHistory(const Object& object, qint64 page) {
    addRedliningObject(object, page);
    if (m_pageLayerProvider) {
        const PageLayer pageLayer = m_pageLayerProvider(page);
        if (pageLayer.layer != nullptr) {
            object->setParentLayer(pageLayer.layer);
            object->setSuperLayerFrame(pageLayer.frame);
        }
    }
}
