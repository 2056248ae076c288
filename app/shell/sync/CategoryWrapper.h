#pragma once

#include "platform/store/ObjectID.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class File;
class FileCategory;

namespace store {
class Context;
}

// An item of the sync screen's tree: a category node or one of its documents. The outline view shows items by
// their address, so every item lives, unmoved, in the tree that made it until the next rebuild.
struct SyncTreeItem {
    enum class Kind { Category, Document };
    explicit SyncTreeItem(Kind itemKind) : kind(itemKind) {}
    Kind kind;
};

struct SyncDocumentItem final : SyncTreeItem {
    explicit SyncDocumentItem(const store::ObjectID& id) : SyncTreeItem(Kind::Document), fileID(id) {}
    store::ObjectID fileID;
    // The document as the main context holds it now; nullptr when it is gone.
    File* file() const;
};

// One category node of the sync screen's tree, with the nodes of its visible subcategories. A category is visible
// when it, or a category at any depth below it, holds a document that passes the tree's filter or keyword (the
// category queries decide that). The subcategory nodes are built with the node, the document list on first use;
// both stay as they are until the screen builds a new tree, so expanding and redrawing ask the store nothing.
//
// The server's category lists may nest deeply and may even loop, so the tree is built with a stack of its own and
// each category enters it once: a category listed under two parents shows under the first, as the sync manager's
// download walks go.
class CategoryWrapper final : public SyncTreeItem {
public:
    using List = std::vector<std::unique_ptr<CategoryWrapper>>;

    explicit CategoryWrapper(FileCategory* category);
    // Takes the subtree apart level by level: a deep chain must not unwind through one destructor per level.
    ~CategoryWrapper();
    CategoryWrapper(const CategoryWrapper&) = delete;
    CategoryWrapper& operator=(const CategoryWrapper&) = delete;
    static std::unique_ptr<CategoryWrapper> initWithCategory(FileCategory* category);

    // The wrapped category as the main context holds it now; nullptr when it is gone.
    FileCategory* fileCategory() const;
    store::ObjectID categoryID() const { return m_categoryID; }
    std::optional<qint64> cmsID() const { return m_cmsID; }
    QString name() const { return m_name; }

    const List& wrappedSubcategories() const { return m_subcategories; }
    // The category's documents that pass the tree's filter or keyword, by title; asked of the store once.
    const std::vector<SyncDocumentItem>& documents() const;
    // Documents first, then subcategories.
    int childCount() const;
    const SyncTreeItem* childAt(int index) const;

    // What a tree is built for: a filter type, or a keyword.
    struct Selection {
        bool byKeyword = false;
        int filterType = 0;
        QString keyword;
        bool operator==(const Selection&) const = default;
    };

    // A whole tree as plain values, its document lists included, so that it can be read from the store on a worker
    // (in a private context of its own) and handed to the GUI thread, which makes the nodes without asking the store.
    // Flat: the nodes refer to their subcategories by index.
    struct Snapshot {
        struct Node {
            store::ObjectID categoryID;
            std::optional<qint64> cmsID;
            QString name;
            std::vector<store::ObjectID> documents;
            std::vector<std::size_t> subcategories;
        };
        Selection selection;
        std::vector<Node> nodes;
        std::vector<std::size_t> roots;
    };
    // The tree of `selection` as `context` holds it (any context, on the thread it belongs to). `cancelled`, when
    // given, is asked between categories: a build nobody waits for any more ends early with what it has.
    static Snapshot snapshotRootCategories(const Selection& selection, store::Context& context,
                                           const std::function<bool()>& cancelled = {});
    static List fromSnapshot(const Snapshot& snapshot);

    // One node per root category of the current user and locale that the filter keeps, each with its subtree.
    static List wrappedRootCategoriesWithFilterType(int filterType, store::Context* context);
    static List wrappedRootCategoriesWithKeyword(const QString& keyword, store::Context* context);
    // Fills this node's subtree for the filter (or keyword); what was there before is dropped.
    void wrappedSubcategoriesWithFilterType(int filterType);
    void wrappedSubcategoriesWithKeyword(const QString& keyword);

    // The nodes of the whole tree below `roots`, each once, in display order (depth first). Iterative.
    static std::vector<const CategoryWrapper*> allNodes(const List& roots);

private:
    static Snapshot snapshotOf(const std::vector<FileCategory*>& roots, const Selection& selection,
                               const std::function<bool()>& cancelled);
    static List wrapRoots(const std::vector<FileCategory*>& roots, const Selection& selection);
    void buildSubtree(const Selection& selection);

    store::ObjectID m_categoryID;
    std::optional<qint64> m_cmsID;
    QString m_name;
    Selection m_selection;
    List m_subcategories;
    mutable std::optional<std::vector<SyncDocumentItem>> m_documents;
};
