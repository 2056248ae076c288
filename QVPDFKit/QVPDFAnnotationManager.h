#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantList>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

class QPDF;
class QVPDFAnnotation;
class QVPDFAnnotationFinder;
class QVPDFRenderScrollView;

// The annotation map: which annotation and finder kind each action string (a link's address) gets. The map is the
// resource "AnnotationMap.plist", an array of dictionaries with "PDFAnnotationFindString", "PDFAnnotation" and
// "PDFAnnotationFinder". It is looked for next to the program first, so a deployment can replace it, then among
// the resources built into the program.
class QVPDFAnnotationURLMapper {
public:
    inline static constexpr char kFindStringKey[] = "PDFAnnotationFindString";
    inline static constexpr char kAnnotationKey[] = "PDFAnnotation";
    inline static constexpr char kFinderKey[] = "PDFAnnotationFinder";

    QVPDFAnnotationURLMapper() = delete;

    // The map read from its file, read again on every call; empty when the file is missing or unreadable.
    static QVariantList getArray();
    // A new, initialised annotation of the kind the map selects for `actionString`, or none.
    static std::unique_ptr<QVPDFAnnotation> getAnnotationInstanceForActionString(const QString& actionString);
    // The same against a map read once by the caller (a finder reads it once per page).
    static std::unique_ptr<QVPDFAnnotation> getAnnotationInstanceForActionString(const QString& actionString,
                                                                                 const QVariantList& map);
    // The class name the map selects, or an empty text; pure, so it may run on any thread.
    static QString annotationClassForActionString(const QString& actionString, const QVariantList& map);

    // One entry of the map taken apart once, so that matching a page's many links against it splits no find
    // strings and runs no pattern per link.
    struct Rule {
        // The non-empty pieces of the find string (its exclusion group split at ';' too, as always).
        QStringList components;
        // The non-empty pieces of the find string's exclusion groups.
        QStringList exclusions;
        QString className;
    };
    using Rules = std::vector<Rule>;
    // The entries with a find string, in the map's order.
    static Rules rulesOf(const QVariantList& map);
    static QString annotationClassForActionString(const QString& actionString, const Rules& rules);
    static std::unique_ptr<QVPDFAnnotation> getAnnotationInstanceForActionString(const QString& actionString,
                                                                                 const Rules& rules);
    // Whether the find string's exclusion group "!(...)" holds a piece that occurs in the action string.
    static bool _containsBlacklistString(const QString& actionString, const QString& findString);

    // Another map file in place of the usual places (tests, tools); an empty path returns to them.
    static void setMapPath(const QString& path);
    static QString mapPath();
};

// The annotations of the open document, per page. Owned by the document object and kept across documents; its
// contents go when the document closes. Everything runs on the main thread; only the reading of the file runs on
// a background queue, with a qpdf instance of its own so that it never waits for (or disturbs) the main thread's.
class QVPDFAnnotationManager {
public:
    QVPDFAnnotationManager();
    ~QVPDFAnnotationManager();
    QVPDFAnnotationManager(const QVPDFAnnotationManager&) = delete;
    QVPDFAnnotationManager& operator=(const QVPDFAnnotationManager&) = delete;

    // Finds the annotations of the render view's page once per open document, with the finder of the first map
    // entry whose finder kind exists. `done` runs on the main thread once the page's annotations are registered
    // (at once when they already are, or when no finder exists); it does not run when the document closes first.
    void parseRenderView(QVPDFRenderScrollView* renderView, std::function<void()> done = {});
    bool isPageParsed(int page) const { return m_parsedPages.count(page) > 0; }

    // Takes ownership; nothing for none. An annotation already registered for the page is not added twice.
    void addPDFAnnotation(std::unique_ptr<QVPDFAnnotation> annotation, int page);
    // The page's annotations in the order they were added; empty when it has none.
    QList<QVPDFAnnotation*> getPDFAnnotationForPage(int page) const;
    // Forgets the page's annotations; the page stays parsed.
    void removeAnnotationForPage(int page);
    // Back to the empty state: the next document's pages are parsed afresh; finding still under way is dropped.
    void removeAllAnnotations();

    void setAnnotationsEnabled(bool enabled);
    void annotationsWillAppearForPage(int page, bool animated);
    void annotationsDidAppearForPage(int page, bool animated);
    void annotationsDidDisappearForPage(int page, bool animated);
    void willAnimateRotationToInterfaceOrientation(qint64 orientation, double duration,
                                                   QVPDFRenderScrollView* renderView);
    void willRotateToInterfaceOrientation(qint64 orientation, double duration, QVPDFRenderScrollView* renderView);
    void didRotateFromInterfaceOrientation(qint64 fromOrientation, QVPDFRenderScrollView* renderView);

    void setHtaccessCredentials(const QString& user, const QString& password);
    const QString& htaccessUser() const { return m_htaccessUser; }
    const QString& htaccessPassword() const { return m_htaccessPassword; }
    void setHtaccessUser(const QString& user) { m_htaccessUser = user; }
    void setHtaccessPassword(const QString& password) { m_htaccessPassword = password; }
    // Which addresses may be sent the credentials (the content server's own, as the app decides). Without a
    // scope no address gets them: a slideshow on any other host must never learn the deployment's password.
    void setHtaccessScope(std::function<bool(const QUrl& address)> scope) { m_htaccessScope = std::move(scope); }
    bool htaccessCredentialsAllowedFor(const QUrl& address) const {
        return m_htaccessScope && !(m_htaccessUser.isEmpty() && m_htaccessPassword.isEmpty()) &&
               m_htaccessScope(address);
    }

    bool showMarkImage() const { return m_showMarkImage; }
    void setShowMarkImage(bool show) { m_showMarkImage = show; }

    // Runs `work` with this manager's own qpdf instance of the open document on a background queue, one at a
    // time, then `then` on the main queue, unless the document closed or changed meanwhile. `work` gets no
    // instance (nullptr) when the file cannot be read.
    void readDocumentInBackground(std::function<void(QPDF*)> work, std::function<void()> then);
    // The same for work that splits into parts: `parts` runs first, on the instance readDocumentInBackground uses,
    // and answers how many (clamped to 1 ... kReadLanes); then `work` runs for each part at once, part 0 on that
    // instance and every other part on an instance of its own (opened for the document when first needed, kept
    // until it closes), and `then` once every part is done. A large page's links are read this way: qpdf reads
    // one object after the other, so the parts share out the reading, not just the wait.
    static constexpr int kReadLanes = 4;
    void readDocumentInParts(std::function<int(QPDF*)> parts, std::function<void(QPDF*, int part, int parts)> work,
                             std::function<void()> then);

    // Makes the kit's kinds resolvable by name; logs an error when the base kind is still unknown.
    static void _loadClassForFramework();
    // Kinds whose code brings heavy libraries (the videos bring the media player) are not named here: their own
    // object file hands its loader in when the program starts, so a program that never uses them (the kit
    // inspector) neither links nor loads those libraries. _loadClassForFramework runs every loader handed in.
    // Returns true, for use in a static initialiser.
    static bool addKindsLoader(void (*loader)());
    // The built-in annotation map and the kit bundle's images; once per process.
    static void registerResources();

private:
    struct Reader;

    template <typename Fn>
    void forEachAnnotationOfPage(int page, Fn&& fn) const;

    std::map<int, std::vector<std::unique_ptr<QVPDFAnnotation>>> m_annotations;
    std::set<int> m_parsedPages;
    // Pages whose finding is under way, with whoever waits for it.
    std::map<int, std::vector<std::function<void()>>> m_pendingPages;
    // Counts the documents (and clean-ups): work that reports for an older one is dropped. Shared with that work,
    // so a manager replaced meanwhile is noticed too.
    std::shared_ptr<quint64> m_generation = std::make_shared<quint64>(0);
    std::shared_ptr<Reader> m_reader;
    bool m_showMarkImage = false;
    QString m_htaccessUser;
    QString m_htaccessPassword;
    std::function<bool(const QUrl&)> m_htaccessScope;
};
