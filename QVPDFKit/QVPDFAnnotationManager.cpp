/*
 * Resolves which annotation kind serves a link address, and drives the reading of a page's
 * annotations. The URL mapper loads the annotation map, a property-list array of entries with a
 * find string, an annotation class and a finder class, and matches addresses against its rules in
 * order. The manager owns annotations per page, starts one finder per page while queuing later
 * callers, and forwards appear and rotation events to each annotation of a page. Background reads
 * share a reader of per-lane qpdf instances. A generation counter, bumped by removeAllAnnotations,
 * makes callbacks from earlier documents drop their results.
 */
#include "QVPDFKit/QVPDFAnnotationManager.h"

#include "QVPDFKit/QVPDFAnnotation.h"
#include "QVPDFKit/QVPDFDocument.h"
#include "QVPDFKit/QVPDFFileMapping.h"
#include "QVPDFKit/QVPDFLinkAnnotation.h"
#include "QVPDFKit/QVPDFRenderScrollView.h"
#include "QVPDFKit/QVPDFSlideAnnotation.h"
#include "platform/core/Dispatch.h"
#include "platform/core/PropertyList.h"
#include "platform/log/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QRegularExpression>

#include <qpdf/QPDF.hh>

#include <algorithm>
#include <array>
#include <atomic>
#include <exception>
#include <mutex>

// Outside any namespace, where the resources' registration functions are declared; the resources of a static
// library are registered by hand.
static void registerAnnotationResources() {
    Q_INIT_RESOURCE(QVPDFAnnotationMap);
    Q_INIT_RESOURCE(QVPDFKitBundle);
}

void QVPDFAnnotationManager::registerResources() {
    static std::once_flag once;
    // call_once makes registration happen exactly once, even when the map and the mark image are
    // first needed on different threads at the same time.
    std::call_once(once, registerAnnotationResources);
}

// --- QVPDFAnnotationURLMapper

namespace {

constexpr char kMapFileName[] = "AnnotationMap.plist";
constexpr char kBuiltInMap[] = ":/QVPDFKit/AnnotationMap.plist";

QMutex& mapPathMutex() {
    static QMutex mutex;
    return mutex;
}

QString& explicitMapPath() {
    static QString path;
    return path;
}

}  // namespace

void QVPDFAnnotationURLMapper::setMapPath(const QString& path) {
    QMutexLocker locker(&mapPathMutex());
    // An empty path clears the override, so mapPath falls back to the file beside the executable
    // and then the built-in map.
    explicitMapPath() = path;
}

QString QVPDFAnnotationURLMapper::mapPath() {
    {
        QMutexLocker locker(&mapPathMutex());
        // The lock covers only the explicit path; the file lookup below needs no shared state.
        if (!explicitMapPath().isEmpty()) {
            return explicitMapPath();
        }
    }
    // applicationDirPath needs a running application object, so without one only the built-in map
    // can be used.
    if (QCoreApplication::instance()) {
        const QString shipped =
            QDir(QCoreApplication::applicationDirPath()).filePath(QString::fromLatin1(kMapFileName));
        if (QFileInfo::exists(shipped)) {
            return shipped;
        }
    }
    return QString::fromLatin1(kBuiltInMap);
}

QVariantList QVPDFAnnotationURLMapper::getArray() {
    // The built-in map is a Qt resource, so resources must be registered before mapPath may point
    // at it.
    QVPDFAnnotationManager::registerResources();
    const QString path = mapPath();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        LOG_ERROR(QStringLiteral("The annotation map %1 cannot be read: %2").arg(path, file.errorString()));
        // An unreadable map yields an empty list, and with no entries no annotation kind or finder
        // is found.
        return {};
    }
    Error error;
    const std::optional<QVariant> map = propertylist::fromData(file.readAll(), &error);
    // Any other top-level type, such as a dictionary, is refused the same way as unparsable data.
    if (!map || map->typeId() != QMetaType::QVariantList) {
        LOG_ERROR(QStringLiteral("The annotation map %1 is not a list of entries").arg(path));
        return {};
    }
    return map->toList();
}

namespace {

const QRegularExpression& exclusionPattern() {
    static const QRegularExpression exclusion(QStringLiteral("\\!\\((.*)\\)"));
    return exclusion;
}

// The pieces of the find string's exclusion groups "!(...)", empty ones left out.
QStringList exclusionPieces(const QString& findString) {
    QStringList pieces;
    QRegularExpressionMatchIterator matches = exclusionPattern().globalMatch(findString);
    while (matches.hasNext()) {
        // Example: "!(ad;;track)" yields the pieces "ad" and "track"; the empty piece between the
        // two semicolons is dropped.
        for (const QString& piece : matches.next().captured(1).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            pieces.append(piece);
        }
    }
    return pieces;
}

bool containsAny(const QString& actionString, const QStringList& pieces) {
    return std::any_of(pieces.begin(), pieces.end(),
                       [&actionString](const QString& piece) { return actionString.contains(piece); });
}

}  // namespace

bool QVPDFAnnotationURLMapper::_containsBlacklistString(const QString& actionString, const QString& findString) {
    return containsAny(actionString, exclusionPieces(findString));
}

QVPDFAnnotationURLMapper::Rules QVPDFAnnotationURLMapper::rulesOf(const QVariantList& map) {
    const QString findKey = QString::fromLatin1(kFindStringKey);
    const QString annotationKey = QString::fromLatin1(kAnnotationKey);
    Rules rules;
    rules.reserve(static_cast<std::size_t>(map.size()));
    for (const QVariant& entryValue : map) {
        const QVariantMap entry = entryValue.toMap();
        const QString findString = entry.value(findKey).toString();
        // An entry without a find string could never match, so it gets no rule at all.
        if (findString.isEmpty()) {
            continue;
        }
        // Components split the whole find string, exclusion groups included: "video;!(ad)" gives
        // components "video" and "!(ad)" and exclusion "ad", so ".../video/1" maps to the class
        // while ".../video/ad" does not.
        rules.push_back(Rule{.components = findString.split(QLatin1Char(';'), Qt::SkipEmptyParts),
                             .exclusions = exclusionPieces(findString),
                             .className = entry.value(annotationKey).toString()});
    }
    return rules;
}

QString QVPDFAnnotationURLMapper::annotationClassForActionString(const QString& actionString, const Rules& rules) {
    // An entry applies when one of its pieces occurs in the address and none of its exclusions does.
    for (const Rule& rule : rules) {
        // Rules are tried in map order, and the first one that matches decides, even if a later
        // entry would also match.
        if (containsAny(actionString, rule.components) && !containsAny(actionString, rule.exclusions)) {
            return rule.className;
        }
    }
    return {};
}

QString QVPDFAnnotationURLMapper::annotationClassForActionString(const QString& actionString, const QVariantList& map) {
    return annotationClassForActionString(actionString, rulesOf(map));
}

std::unique_ptr<QVPDFAnnotation> QVPDFAnnotationURLMapper::getAnnotationInstanceForActionString(
    const QString& actionString, const Rules& rules) {
    const QString className = annotationClassForActionString(actionString, rules);
    // No matching rule is not an error: the address is simply not an annotation.
    if (className.isEmpty()) {
        return nullptr;
    }
    std::unique_ptr<QVPDFAnnotation> annotation = QVPDFAnnotationKinds::createAnnotation(className);
    if (!annotation) {
        // A class named in the map but never registered is logged, and the empty pointer is
        // returned to the caller.
        LOG_WARN(QStringLiteral("The annotation kind %1 of the annotation map is unknown").arg(className));
    }
    return annotation;
}

std::unique_ptr<QVPDFAnnotation> QVPDFAnnotationURLMapper::getAnnotationInstanceForActionString(
    const QString& actionString, const QVariantList& map) {
    return getAnnotationInstanceForActionString(actionString, rulesOf(map));
}

std::unique_ptr<QVPDFAnnotation> QVPDFAnnotationURLMapper::getAnnotationInstanceForActionString(
    const QString& actionString) {
    // Reads and parses the map on every call; callers resolving many addresses should build the
    // rules once with rulesOf.
    return getAnnotationInstanceForActionString(actionString, getArray());
}

// --- QVPDFAnnotationManager

// The background reader: qpdf instances of the open file, each used by one task at a time. They read the file through
// the document's own read-only mapping: qpdf then finds each object in memory instead of seeking and reading the file
// for it, which halves the cost of a page's first reading, and the pages it touches are those the document's engines
// touched already. The first lane serves every reading; the others only the further parts of a large one.
struct QVPDFAnnotationManager::Reader {
    struct Lane {
        std::mutex mutex;
        std::weak_ptr<const QVPDFEngines> engines;
        // Declared before the instance, so that the instance goes first.
        std::shared_ptr<const QVPDFFileMapping> file;
        std::unique_ptr<QPDF> qpdf;

        // This lane's instance of `opened`, opened when it has none yet; none when the file cannot be read. Only
        // with `mutex` held.
        QPDF* instanceOf(const std::shared_ptr<const QVPDFEngines>& opened) {
            // The same document keeps its instance; the weak pointer lets a closed document's
            // engines go without this lane keeping them alive.
            if (engines.lock() == opened) {
                return qpdf.get();
            }
            // The instance is reset before the mapping it reads from.
            qpdf.reset();
            file.reset();
            // engines is recorded before opening, so after a failed open later calls for the same
            // document return none without trying again.
            engines = opened;
            QString failure;
            qpdf = QVPDFEngines::openMappedQpdf(opened->filePath(), file, &failure);
            if (!qpdf) {
                LOG_WARN(QStringLiteral("The annotations' reader cannot read %1: %2").arg(opened->filePath(), failure));
            }
            return qpdf.get();
        }
    };
    // Lane i serves only part i of a reading, so each lane's mutex is held by one task at a time.
    std::array<Lane, kReadLanes> lanes;
};

namespace {

// Runs one piece of reading work, which must not take the reader down with it.
template <typename Fn>
void guarded(Fn&& fn) {
    try {
        // Only std::exception is caught; the failure is logged and the work simply produces
        // nothing.
        fn();
    } catch (const std::exception& exception) {
        LOG_WARN(QStringLiteral("Reading annotations failed: %1").arg(QString::fromLocal8Bit(exception.what())));
    }
}

}  // namespace

QVPDFAnnotationManager::QVPDFAnnotationManager() : m_reader(std::make_shared<Reader>()) {
    // Kinds are registered when the manager is created, before any map lookup can ask for one by
    // name.
    _loadClassForFramework();
}

QVPDFAnnotationManager::~QVPDFAnnotationManager() = default;

namespace {
// Filled by static initialisers before main; read on the main thread afterwards.
std::vector<void (*)()>& kindsLoaders() {
    static std::vector<void (*)()> loaders;
    return loaders;
}
}  // namespace

bool QVPDFAnnotationManager::addKindsLoader(void (*loader)()) {
    // Null and duplicate loaders are ignored, so a loader registered from several places runs once
    // per load.
    if (loader && std::find(kindsLoaders().begin(), kindsLoaders().end(), loader) == kindsLoaders().end()) {
        kindsLoaders().push_back(loader);
    }
    // Always true, so the call can initialise a static bool and run before main.
    return true;
}

void QVPDFAnnotationManager::_loadClassForFramework() {
    QVPDFAnnotation::loadClass();
    QVPDFLinkAnnotation::loadClass();
    QVPDFExtLinkAnnotation::loadClass();
    // App loaders run after the kit's link kinds and before the slide kind and the finders; a kind
    // registered again under the same name replaces the earlier factory.
    for (void (*loader)() : kindsLoaders()) {
        loader();
    }
    QVPDFSlideAnnotation::loadClass();
    QVPDFAnnotationFinder::loadClass();
    QVPDFLinkAnnotationFinder::loadClass();
    // Registration of the base kind is the check: if it is absent, the registry stayed empty.
    if (!QVPDFAnnotationKinds::hasAnnotation(QStringLiteral("QVPDFAnnotation"))) {
        LOG_ERROR(
            QStringLiteral("The annotation kinds are not linked into the app: annotations will not be available"));
    }
}

void QVPDFAnnotationManager::parseRenderView(QVPDFRenderScrollView* renderView, std::function<void()> done) {
    // Captures done by reference; every path that calls it leaves done unmoved.
    const auto finish = [&done] {
        if (done) {
            done();
        }
    };
    if (!renderView) {
        return;
    }
    const int page = renderView->pageNumber();
    // A view not yet on a page, or no document: there is nothing to find and nothing to remember.
    if (page < 1 || !QVPDFDocument::getInstance().isOpen()) {
        finish();
        return;
    }
    // Each page is read once per document; later callers are answered at once.
    if (m_parsedPages.count(page) > 0) {
        finish();
        return;
    }
    if (const auto pending = m_pendingPages.find(page); pending != m_pendingPages.end()) {
        if (done) {
            // A reading under way collects further callers; they all run when it finishes.
            pending->second.push_back(std::move(done));
        }
        return;
    }
    const QVariantList map = QVPDFAnnotationURLMapper::getArray();
    for (const QVariant& entry : map) {
        const QString finderName =
            entry.toMap().value(QString::fromLatin1(QVPDFAnnotationURLMapper::kFinderKey)).toString();
        // Entries whose finder name is empty or unregistered are skipped; only the first entry
        // with a known finder reads the page.
        std::shared_ptr<QVPDFAnnotationFinder> finder = QVPDFAnnotationKinds::createFinder(finderName);
        if (!finder) {
            continue;
        }
        // The pending entry is created even when done is empty, which marks the page as under way
        // for later callers.
        std::vector<std::function<void()>>& waiters = m_pendingPages[page];
        if (done) {
            waiters.push_back(std::move(done));
        }
        // The generation at the start is compared when the finder reports; removeAllAnnotations
        // bumps it so that a report from an earlier document drops.
        const quint64 generation = *m_generation;
        const std::weak_ptr<quint64> current = m_generation;
        // The finder stays alive until it reports.
        finder->parseInBackground(renderView, [this, finder, page, generation, current] {
            const std::shared_ptr<quint64> now = current.lock();
            // A gone or advanced counter means the page belongs to an earlier document, so neither
            // m_parsedPages nor the waiters are touched.
            if (!now || *now != generation) {
                return;
            }
            m_parsedPages.insert(page);
            // The waiters are moved out and the entry erased before any of them runs, so a waiter
            // that calls parseRenderView again finds the page parsed.
            std::vector<std::function<void()>> waiting;
            if (const auto found = m_pendingPages.find(page); found != m_pendingPages.end()) {
                waiting = std::move(found->second);
                m_pendingPages.erase(found);
            }
            for (const std::function<void()>& waiter : waiting) {
                waiter();
            }
        });
        return;
    }
    // No entry has a known finder: the caller is answered at once, and the page stays unmarked.
    finish();
}

void QVPDFAnnotationManager::addPDFAnnotation(std::unique_ptr<QVPDFAnnotation> annotation, int page) {
    if (!annotation) {
        return;
    }
    std::vector<std::unique_ptr<QVPDFAnnotation>>& set = m_annotations[page];
    // The set owns its annotations; the check runs before the move so an annotation already held
    // is not added twice.
    if (std::any_of(set.begin(), set.end(), [&](const auto& known) { return known == annotation; })) {
        return;
    }
    set.push_back(std::move(annotation));
}

QList<QVPDFAnnotation*> QVPDFAnnotationManager::getPDFAnnotationForPage(int page) const {
    // Nothing runs while the list is made, so nothing can register or remove an annotation meanwhile.
    QList<QVPDFAnnotation*> annotations;
    const auto found = m_annotations.find(page);
    if (found == m_annotations.end()) {
        return annotations;
    }
    annotations.reserve(static_cast<qsizetype>(found->second.size()));
    for (const std::unique_ptr<QVPDFAnnotation>& annotation : found->second) {
        annotations.append(annotation.get());
    }
    return annotations;
}

void QVPDFAnnotationManager::removeAnnotationForPage(int page) {
    // Destroying the annotations deletes their views as well, through each annotation's
    // destructor.
    m_annotations.erase(page);
}

void QVPDFAnnotationManager::removeAllAnnotations() {
    // Bumped first, so finder reports and read callbacks still in flight see a new generation and
    // drop their results.
    ++*m_generation;
    // The reader's qpdf instance goes with the document (once a read under way ends), never as late as the
    // process's exit, when qpdf's own state may already be gone.
    m_reader = std::make_shared<Reader>();
    m_pendingPages.clear();
    m_parsedPages.clear();
    m_annotations.clear();
}

template <typename Fn>
void QVPDFAnnotationManager::forEachAnnotationOfPage(int page, Fn&& fn) const {
    const auto found = m_annotations.find(page);
    if (found == m_annotations.end()) {
        return;
    }
    // A callback may register or remove annotations; walk what was there when it started.
    QList<QPointer<QVPDFAnnotation>> annotations;
    for (const std::unique_ptr<QVPDFAnnotation>& annotation : found->second) {
        annotations.append(annotation.get());
    }
    for (const QPointer<QVPDFAnnotation>& annotation : annotations) {
        // The guarded pointer skips annotations destroyed by an earlier callback of the same walk.
        if (annotation) {
            fn(*annotation);
        }
    }
}

void QVPDFAnnotationManager::setAnnotationsEnabled(bool enabled) {
    // Covers every page held, not only the visible one, so pages shown later follow the setting
    // too.
    for (const auto& [page, annotations] : m_annotations) {
        for (const std::unique_ptr<QVPDFAnnotation>& annotation : annotations) {
            if (QVPDFAnnotationView* view = annotation->viewForAnnotation()) {
                view->setUserInteractionEnabled(enabled);
            }
        }
    }
}

void QVPDFAnnotationManager::annotationsWillAppearForPage(int page, bool animated) {
    forEachAnnotationOfPage(page,
                            [animated](QVPDFAnnotation& annotation) { annotation.annotationWillAppear(animated); });
}

void QVPDFAnnotationManager::annotationsDidAppearForPage(int page, bool animated) {
    forEachAnnotationOfPage(page,
                            [animated](QVPDFAnnotation& annotation) { annotation.annotationDidAppear(animated); });
}

void QVPDFAnnotationManager::annotationsDidDisappearForPage(int page, bool animated) {
    forEachAnnotationOfPage(page,
                            [animated](QVPDFAnnotation& annotation) { annotation.annotationDidDisappear(animated); });
}

void QVPDFAnnotationManager::willAnimateRotationToInterfaceOrientation(qint64 orientation, double duration,
                                                                       QVPDFRenderScrollView* renderView) {
    if (!renderView) {
        return;
    }
    forEachAnnotationOfPage(renderView->pageNumber(), [&](QVPDFAnnotation& annotation) {
        annotation.willAnimateRotationToInterfaceOrientation(orientation, duration, renderView);
    });
}

void QVPDFAnnotationManager::willRotateToInterfaceOrientation(qint64 orientation, double duration,
                                                              QVPDFRenderScrollView* renderView) {
    if (!renderView) {
        return;
    }
    forEachAnnotationOfPage(renderView->pageNumber(), [&](QVPDFAnnotation& annotation) {
        annotation.willRotateToInterfaceOrientation(orientation, duration, renderView);
    });
}

void QVPDFAnnotationManager::didRotateFromInterfaceOrientation(qint64 fromOrientation,
                                                               QVPDFRenderScrollView* renderView) {
    if (!renderView) {
        return;
    }
    forEachAnnotationOfPage(renderView->pageNumber(), [&](QVPDFAnnotation& annotation) {
        annotation.didRotateFromInterfaceOrientation(fromOrientation, renderView);
    });
}

void QVPDFAnnotationManager::setHtaccessCredentials(const QString& user, const QString& password) {
    m_htaccessUser = user;
    m_htaccessPassword = password;
}

void QVPDFAnnotationManager::readDocumentInBackground(std::function<void(QPDF*)> work, std::function<void()> then) {
    // A single part: the work runs on lane 0 with the first instance, and its part index and count
    // are ignored.
    readDocumentInParts([](QPDF*) { return 1; },
                        [work = std::move(work)](QPDF* qpdf, int, int) {
                            if (work) {
                                work(qpdf);
                            }
                        },
                        std::move(then));
}

void QVPDFAnnotationManager::readDocumentInParts(std::function<int(QPDF*)> parts,
                                                 std::function<void(QPDF*, int part, int parts)> work,
                                                 std::function<void()> then) {
    std::shared_ptr<const QVPDFEngines> engines = QVPDFDocument::getInstance().getDocument();
    if (!engines) {
        // Without an open document there is nothing to read, and then is not called.
        return;
    }
    const quint64 generation = *m_generation;
    const std::weak_ptr<quint64> current = m_generation;
    std::shared_ptr<Reader> reader = m_reader;
    // Once per part; the last part done hands over to the main queue.
    auto finished = [generation, current, then = std::move(then),
                     left = std::make_shared<std::atomic<int>>(0)](int count) {
        // left starts at 0 and takes -count once, then +1 per part: with 3 parts it goes 0, -3,
        // -2, -1, 0, and only the call that reaches 0 hands over.
        if (left->fetch_add(count) + count != 0) {
            return;
        }
        // Runs on the main thread and is dropped if the document changed or the manager's counter
        // is gone meanwhile.
        dispatch::mainQueue().async([generation, current, then] {
            const std::shared_ptr<quint64> now = current.lock();
            if (now && *now == generation && then) {
                then();
            }
        });
    };
    dispatch::globalQueue(dispatch::Priority::High)
        .async([reader, engines, parts = std::move(parts), work = std::move(work), finished]() mutable {
            Reader::Lane& first = reader->lanes[0];
            // Lane 0's lock is held while the part count is decided and part 0 runs, so no other
            // reading uses lane 0's instance at the same time.
            std::unique_lock lock(first.mutex);
            QPDF* qpdf = first.instanceOf(engines);
            int count = 1;
            // Clamped to 1..kReadLanes, so every part has a lane of its own; a parts callback that
            // throws leaves a single part.
            guarded([&] { count = std::clamp(parts ? parts(qpdf) : 1, 1, kReadLanes); });
            // Counted down from the number of parts: the first part done cannot hand over before all are started.
            finished(-count);
            for (int part = 1; part < count; ++part) {
                // Parts 1 and up go to their own tasks and their own lanes, each with its own qpdf
                // instance of the same document.
                dispatch::globalQueue(dispatch::Priority::High).async([reader, engines, work, finished, part, count] {
                    {
                        Reader::Lane& lane = reader->lanes[static_cast<std::size_t>(part)];
                        std::lock_guard laneLock(lane.mutex);
                        QPDF* instance = lane.instanceOf(engines);
                        guarded([&] { work(instance, part, count); });
                    }
                    // Counted after the lane is released, so the main queue's then never runs
                    // while a lane is still busy.
                    finished(1);
                });
            }
            guarded([&] { work(qpdf, 0, count); });
            // Lane 0 is released before the count, as for the other parts.
            lock.unlock();
            finished(1);
        });
}
