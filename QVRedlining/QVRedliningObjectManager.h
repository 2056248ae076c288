#pragma once

#include "QVRedlining/QVRedliningObject.h"
#include "platform/core/KeyedArchiver.h"
#include "platform/core/UndoManager.h"

#include <QList>
#include <QRectF>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class QGraphicsItem;

// The one store of the drawings of the open document: per-page lists of drawing objects for the bound drawing id,
// the selection, the hidden flag, the has-changes flag, the undo registry of the whole drawing layer, and the
// drawing file of each id.
//
// Design note. The drawings belong to the bound id; binding another id drops them together with the undo history
// and the selection, so an undo can never change the drawings of a document that is no longer shown. Loading
// fills an unloaded store only. Removing the last drawing leaves an empty, loaded store (the file is not read
// again, so deleted drawings stay deleted). Every change registers its inverse with the undo registry through
// closures that hold the object (shared ownership) and its page number; the page view an undone removal goes
// back to is looked up by page number through the page-layer provider, never kept as a pointer.
//
// Drawing files. One keyed archive per id, "<id>.redlining.plist" in the folder "redlining" of the Documents
// folder; its root is a dictionary from page number (integer) to the array of that page's objects, or null when
// nothing was loaded. Files are written whole and atomically. A file that cannot be read (damaged, or naming a
// class that is not registered) is logged and left untouched; the first save over it keeps it beside the new
// file as "<name>.damaged" (once: an older kept copy is not replaced), so a damaged file is never silently
// overwritten by an empty save.
//
// Drawing ids carry the user name, which the app does not control, so the file name made from an id is
// sanitised: every character outside [A-Za-z0-9_.-], and a leading ".", is percent-encoded byte by byte (UTF-8),
// "%" included, so that two ids never share a file and no id reaches outside the folder.
//
// Main thread only: decoding makes drawing objects, which are scene items. The index behind the class form of
// pdfHasRedlining and the class registry are guarded all the same, as covers may ask while a file is saved.
class QVRedliningObjectManager {
public:
    using Object = std::shared_ptr<QVRedliningObject>;
    using ObjectList = QList<Object>;
    using PageMap = std::map<qint64, ObjectList>;
    // The page view's layer that shows `page` and its frame; a null layer while the page is not shown.
    struct PageLayer {
        QGraphicsItem* layer = nullptr;
        QRectF frame;
    };
    using PageLayerProvider = std::function<PageLayer(qint64 page)>;

    static constexpr int kLevelsOfUndo = 50;

    // The one store of the process, made on first use.
    static QVRedliningObjectManager& getInstance();

    QVRedliningObjectManager(const QVRedliningObjectManager&) = delete;
    QVRedliningObjectManager& operator=(const QVRedliningObjectManager&) = delete;

    // The classes that drawing files may hold, each with the factory that reads it; an archive naming any other
    // class is refused as damaged. The drawing objects of this library are registered from the start; others
    // (tests) register before any file is read.
    static bool registerObjectClass(const QString& className, archive::ClassRegistry::Factory factory);

    // --- Files -----------------------------------------------------------------------------------------------

    // "<Documents>/redlining", or the folder set with setRedliningSaveBasePath. Nothing is created. Follows the
    // container when it moves, like every stored path; empty while no container is set up.
    QString redliningSaveBasePath() const;
    // Replaces the folder for all later path operations; empty goes back to the Documents folder's.
    void setRedliningSaveBasePath(const QString& folder);

    // The drawing file of `pdfId` inside redliningSaveBasePath(), which is created (owner only, with missing
    // parents) when it is missing; a failure to create it is logged and the path returned all the same. The
    // file itself need not exist. Empty for an empty id or while no container is set up.
    QString redliningSavePathForPdfId(const QString& pdfId) const;
    QString redliningSavePath() const { return redliningSavePathForPdfId(m_pdfID); }
    // Where a damaged drawing file at `drawingFile` is kept aside; whoever removes a drawing file removes it too.
    static QString damagedCopyPath(const QString& drawingFile);

    // Binds the store to a drawing id. Another id than the bound one drops the loaded drawings, the undo history
    // and the selection, and ends the hidden flag; the same id keeps everything.
    void setPDFID(const QString& pdfId);
    QString pdfID() const { return m_pdfID; }

    // Loads `path` (empty: the bound id's file) into an unloaded store and clears the has-changes flag; false
    // when there is no file, drawings are loaded already, the file cannot be read or holds no drawings (null
    // root). The path is remembered for saveRedliningToFile in every case.
    bool loadRedliningFromFile(const QString& path = {});
    // Writes the drawings to `path` (empty: the remembered load path, else the bound id's file), deselected and
    // shown. Does not touch the has-changes flag.
    bool saveRedliningToFile(const QString& path = {});
    // Removes `path` (empty: the bound id's file); false when there is none or it cannot be removed.
    bool deleteRedliningFile(const QString& path = {});

    // A full copy of `object` made the way a drawing file stores and reads it back (decoding rescales it from its
    // page rectangle to the page view it was last placed on); null, with the reason logged, when it does not
    // survive the round trip. The copy is on no page and in no list; the original is not changed.
    static Object archivedCopyOfObject(const Object& object);

    // The drawings of `pdfId`'s file, read without touching the store; nullopt when there is no file or it
    // cannot be read or holds none.
    static std::optional<PageMap> loadRedliningForPDFID(const QString& pdfId);
    // The drawings that the bytes of a drawing file hold, read as loadRedliningForPDFID reads the file (the same
    // allow-list of classes and the same checks); nullopt when they cannot be read or hold none.
    static std::optional<PageMap> drawingsFromData(const QByteArray& data);

    // Whether `pdfId`'s file holds at least one page entry. Answers from a small index (file size and
    // modification time to answer), so a file is decoded only when it changed.
    static bool pdfHasRedlining(const QString& pdfId);
    // Whether the bound id has at least one page entry, loading its file first when nothing is loaded.
    bool pdfHasRedlining();
    // Whether `page` has at least one drawing, loading the bound id's file first when nothing is loaded.
    bool pageHasRedlining(qint64 page);

    // --- Drawings --------------------------------------------------------------------------------------------

    bool isLoaded() const { return m_objects.has_value(); }
    // Appends `object` to `page` (its page number set), registering its removal for undo.
    void addRedliningObject(const Object& object, qint64 page);
    // Takes `object` off its page view and out of `page`'s list, registering its return for undo. A page left
    // without drawings loses its entry. The selection is not touched.
    void removeRedliningObject(const Object& object, qint64 page);
    // Takes every object of `page` off the page and removes the entry, without undo.
    void removeRedliningObjectsForPage(qint64 page);
    // removeRedliningObject for every object; undoes as one step.
    void removeAllRedliningObjects();
    // The live list of `page`, or null when the page has no entry.
    ObjectList* getRedliningObjectsForPage(qint64 page);
    // The objects of all pages in page order; nullopt while nothing is loaded.
    std::optional<ObjectList> getRedliningObjects() const;
    const std::optional<PageMap>& redliningObjects() const { return m_objects; }

    // Selection in the order of selection; an object selected twice is held twice and deselected at once.
    void selectRedliningObject(const Object& object);
    void deselectRedliningObject(const Object& object);
    void deselectAllRedliningObjects();
    bool isObjectSelected() const { return !m_selectedObjects.isEmpty(); }
    const ObjectList& getSelectedObjects() const { return m_selectedObjects; }

    void hideRedliningObjects();
    void showRedliningObjects();
    bool areRedliningObjectsHidden() const { return m_redliningHidden; }

    bool redliningHasUnsavedChanges() const { return m_hasChanges; }
    void setRedliningHasChanges(bool hasChanges) { m_hasChanges = hasChanges; }

    // The undo registry of the drawing layer, with kLevelsOfUndo levels; the drawing objects register their
    // changes with it too.
    core::UndoManager& undoManager();

    // Finds the page view's layer of a page for an undone removal; the page views install it.
    void setPageLayerProvider(PageLayerProvider provider) { m_pageLayerProvider = std::move(provider); }

private:
    QVRedliningObjectManager() = default;

    void removeObjectHistory(const Object& object, qint64 page);
    void addObjectHistory(const Object& object, qint64 page);
    void keepDamagedFileAside(const QString& path);

    std::optional<PageMap> m_objects;
    ObjectList m_selectedObjects;
    bool m_redliningHidden = false;
    std::unique_ptr<core::UndoManager> m_undoManager;
    QString m_pdfID;
    QString m_loadedFilePath;
    QString m_redliningBasePath;
    bool m_hasChanges = false;
    QString m_damagedFilePath;  // the path whose file failed to load, until a save keeps it aside
    PageLayerProvider m_pageLayerProvider;
};
