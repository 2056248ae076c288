#pragma once

#include "platform/store/ObjectID.h"

#include <QString>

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

    // One node per root category of the current user and locale that the filter keeps, each with its subtree.
    static List wrappedRootCategoriesWithFilterType(int filterType, store::Context* context);
    static List wrappedRootCategoriesWithKeyword(const QString& keyword, store::Context* context);
    // Fills this node's subtree for the filter (or keyword); what was there before is dropped.
    void wrappedSubcategoriesWithFilterType(int filterType);
    void wrappedSubcategoriesWithKeyword(const QString& keyword);

    // The nodes of the whole tree below `roots`, each once, in display order (depth first). Iterative.
    static std::vector<const CategoryWrapper*> allNodes(const List& roots);

private:
    struct Selection {
        bool byKeyword = false;
        int filterType = 0;
        QString keyword;
    };
    static List wrapRoots(const std::vector<FileCategory*>& roots, const Selection& selection);
    void buildSubtree(const Selection& selection);

    store::ObjectID m_categoryID;
    std::optional<qint64> m_cmsID;
    QString m_name;
    Selection m_selection;
    List m_subcategories;
    mutable std::optional<std::vector<SyncDocumentItem>> m_documents;
};
