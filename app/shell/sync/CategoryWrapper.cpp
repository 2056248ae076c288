/*
 * Builds the sync screen's category tree in two steps. snapshotOf walks the store from the given
 * root categories into a flat Snapshot of IDs, names and document lists; fromSnapshot then turns
 * that into owned CategoryWrapper nodes without asking the store again. snapshotRootCategories
 * runs the walk in any context and preloads a private one first, while the wrapped… functions and
 * buildSubtree run both steps in one call. The walks and the destructor use explicit stacks, and
 * nodes keep only object IDs, which they look up in the default context when asked.
 */
#include "app/shell/sync/CategoryWrapper.h"

#include "app/foundation/entities/File.h"
#include "app/foundation/entities/FileCategory.h"
#include "platform/store/ActiveRecord.h"
#include "platform/store/Context.h"

#include <unordered_set>
#include <utility>

File* SyncDocumentItem::file() const {
    // Looked up by ID on each call, so a document deleted since the tree was built gives nullptr.
    File* file = store::records::defaultContext().existing<File>(fileID);
    return file && !file->isDeleted() ? file : nullptr;
}

CategoryWrapper::CategoryWrapper(FileCategory* category) : SyncTreeItem(Kind::Category) {
    // A null category leaves the ID null and the name empty; fromSnapshot relies on this and fills
    // the fields itself.
    if (category) {
        m_categoryID = category->objectID();
        m_cmsID = category->cmsID();
        m_name = category->name();
    }
}

CategoryWrapper::~CategoryWrapper() {
    // For a chain A→B→C, A's list is moved out. Then B is popped, its child C goes onto the stack
    // and B's list is cleared, so B is destroyed childless; C follows the same way. Every
    // destructor therefore sees an empty m_subcategories, and recursion stays one level deep.
    List pending = std::move(m_subcategories);
    while (!pending.empty()) {
        std::unique_ptr<CategoryWrapper> node = std::move(pending.back());
        pending.pop_back();
        for (std::unique_ptr<CategoryWrapper>& child : node->m_subcategories) {
            pending.push_back(std::move(child));
        }
        node->m_subcategories.clear();
    }
}

std::unique_ptr<CategoryWrapper> CategoryWrapper::initWithCategory(FileCategory* category) {
    return std::make_unique<CategoryWrapper>(category);
}

FileCategory* CategoryWrapper::fileCategory() const {
    if (m_categoryID.isNull()) {
        return nullptr;
    }
    FileCategory* category = store::records::defaultContext().existing<FileCategory>(m_categoryID);
    return category && !category->isDeleted() ? category : nullptr;
}

const std::vector<SyncDocumentItem>& CategoryWrapper::documents() const {
    if (!m_documents) {
        // The cache is set before the lookup, so a category that is gone leaves an empty list,
        // which is kept and not asked for again.
        m_documents.emplace();
        if (const FileCategory* category = fileCategory()) {
            const std::vector<File*> files = m_selection.byKeyword
                                                 ? category->filteredFilesWithKeyword(m_selection.keyword)
                                                 : category->filteredFilesWithFilterType(m_selection.filterType);
            m_documents->reserve(files.size());
            for (const File* file : files) {
                m_documents->emplace_back(file->objectID());
            }
        }
    }
    return *m_documents;
}

int CategoryWrapper::childCount() const {
    // Counts only this node's direct documents and subcategories, not deeper levels.
    return int(documents().size() + m_subcategories.size());
}

const SyncTreeItem* CategoryWrapper::childAt(int index) const {
    // documents() is called first so the list is loaded before the index is checked against its
    // size.
    const auto& files = documents();
    if (index < 0) {
        return nullptr;
    }
    if (index < int(files.size())) {
        return &files[std::size_t(index)];
    }
    // With 3 documents and 2 subcategories, index 2 is the last document, index 3 maps to
    // subcategory 0, index 4 to subcategory 1, and index 5 gives nullptr.
    const std::size_t sub = std::size_t(index) - files.size();
    return sub < m_subcategories.size() ? m_subcategories[sub].get() : nullptr;
}

CategoryWrapper::Snapshot CategoryWrapper::snapshotOf(const std::vector<FileCategory*>& roots,
                                                      const Selection& selection,
                                                      const std::function<bool()>& cancelled) {
    Snapshot snapshot;
    snapshot.selection = selection;
    // An ID that has already been entered is refused, so a category under two parents, or a loop
    // such as A under B under A, yields one node and the walk ends.
    std::unordered_set<store::ObjectID> entered;
    std::vector<std::pair<std::size_t, FileCategory*>> pending;
    // enter returns an index rather than a reference because later push_backs may move the nodes
    // vector; the pair on pending carries the same index for that reason.
    const auto enter = [&snapshot, &pending, &entered](FileCategory* category) -> std::optional<std::size_t> {
        if (!category || !entered.insert(category->objectID()).second) {
            return std::nullopt;
        }
        Snapshot::Node node;
        node.categoryID = category->objectID();
        node.cmsID = category->cmsID();
        node.name = category->name();
        snapshot.nodes.push_back(std::move(node));
        pending.emplace_back(snapshot.nodes.size() - 1, category);
        return snapshot.nodes.size() - 1;
    };
    for (FileCategory* root : roots) {
        if (const std::optional<std::size_t> index = enter(root)) {
            snapshot.roots.push_back(*index);
        }
    }
    // Breadth does not matter for the result: each node keeps its children in the order the query gave them.
    while (!pending.empty()) {
        // A cancelled walk keeps the nodes already entered; those still on the stack keep empty
        // document and subcategory lists.
        if (cancelled && cancelled()) {
            break;
        }
        // Copied out, since pop_back destroys the element.
        const auto [index, category] = pending.back();
        pending.pop_back();
        const std::vector<File*> files = selection.byKeyword
                                             ? category->filteredFilesWithKeyword(selection.keyword)
                                             : category->filteredFilesWithFilterType(selection.filterType);
        std::vector<store::ObjectID> documents;
        documents.reserve(files.size());
        for (const File* file : files) {
            documents.push_back(file->objectID());
        }
        snapshot.nodes[index].documents = std::move(documents);
        const std::vector<FileCategory*> subcategories =
            selection.byKeyword ? category->filteredSubcategoriesWithKeyword(selection.keyword)
                                : category->filteredSubcategoriesWithFilterType(selection.filterType);
        for (FileCategory* sub : subcategories) {
            if (const std::optional<std::size_t> child = enter(sub)) {
                // Only newly entered children are linked, in the order the query returned them.
                snapshot.nodes[index].subcategories.push_back(*child);
            }
        }
    }
    return snapshot;
}

namespace {

// A private context starts empty and would read each record of the walk, and each relation of it, with a query of
// its own: some ten thousand small queries for a usual library. The walk reads every document row and the documents,
// subcategories and users of every category, so they are read up front, a few queries in all.
void preloadTree(store::Context& context) {
    // The returned list is dropped; only the loading into the context matters here.
    context.fetch<File>(File::fetchRequest());
    const std::vector<FileCategory*> categories = context.fetch<FileCategory>(FileCategory::fetchRequest());
    for (const char* relation : {"files", "subcategories", "users"}) {
        context.prefetchToMany(categories, QString::fromLatin1(relation));
    }
}

}  // namespace

CategoryWrapper::Snapshot CategoryWrapper::snapshotRootCategories(const Selection& selection, store::Context& context,
                                                                  const std::function<bool()>& cancelled) {
    // The main context is used as it is, without this preload.
    if (!context.isMainContext()) {
        preloadTree(context);
    }
    // One scope for the whole build: each subtree is tested against the filter once, not once per level.
    const FileCategory::TreeBuildScope scope;
    return snapshotOf(selection.byKeyword
                          ? FileCategory::ownFilteredRootCategoriesWithKeyword(selection.keyword, context)
                          : FileCategory::ownFilteredRootcategoriesWithFilterType(selection.filterType, context),
                      selection, cancelled);
}

CategoryWrapper::List CategoryWrapper::fromSnapshot(const Snapshot& snapshot) {
    const auto make = [&snapshot](std::size_t index) {
        const Snapshot::Node& node = snapshot.nodes[index];
        // Made from nullptr and filled from the node, so nothing here asks the store; m_documents
        // is filled too, so documents() never queries for these nodes.
        auto wrapper = initWithCategory(nullptr);
        wrapper->m_categoryID = node.categoryID;
        wrapper->m_cmsID = node.cmsID;
        wrapper->m_name = node.name;
        wrapper->m_selection = snapshot.selection;
        wrapper->m_documents.emplace();
        wrapper->m_documents->reserve(node.documents.size());
        for (const store::ObjectID& id : node.documents) {
            wrapper->m_documents->emplace_back(id);
        }
        return wrapper;
    };
    List result;
    std::vector<std::pair<CategoryWrapper*, std::size_t>> pending;
    for (const std::size_t root : snapshot.roots) {
        result.push_back(make(root));
        // Pointers to the heap nodes stay valid while the owning vectors grow, because a vector of
        // unique_ptr moves only the pointers.
        pending.emplace_back(result.back().get(), root);
    }
    while (!pending.empty()) {
        const auto [wrapper, index] = pending.back();
        pending.pop_back();
        // Children are appended in the snapshot's order, so siblings keep the query's order even
        // though the stack pops the last pair first.
        for (const std::size_t child : snapshot.nodes[index].subcategories) {
            wrapper->m_subcategories.push_back(make(child));
            pending.emplace_back(wrapper->m_subcategories.back().get(), child);
        }
    }
    return result;
}

CategoryWrapper::List CategoryWrapper::wrapRoots(const std::vector<FileCategory*>& roots, const Selection& selection) {
    // An empty cancel function, so the walk always runs to its end.
    return fromSnapshot(snapshotOf(roots, selection, {}));
}

CategoryWrapper::List CategoryWrapper::wrappedRootCategoriesWithFilterType(int filterType, store::Context* context) {
    // The scope spans both the root query and the wrap, as in snapshotRootCategories.
    const FileCategory::TreeBuildScope scope;
    Selection selection;
    selection.filterType = filterType;
    return wrapRoots(FileCategory::filteredRootcategoriesWithFilterType(filterType, context), selection);
}

CategoryWrapper::List CategoryWrapper::wrappedRootCategoriesWithKeyword(const QString& keyword,
                                                                        store::Context* context) {
    const FileCategory::TreeBuildScope scope;
    Selection selection;
    selection.byKeyword = true;
    selection.keyword = keyword;
    return wrapRoots(FileCategory::filteredRootCategoriesWithKeyword(keyword, context), selection);
}

void CategoryWrapper::buildSubtree(const Selection& selection) {
    // Cleared first, so a node whose category is gone ends with no subtree; resetting m_documents
    // makes the next documents() call query again with the new selection.
    m_subcategories.clear();
    m_documents.reset();
    m_selection = selection;
    FileCategory* category = fileCategory();
    if (!category) {
        return;
    }
    const FileCategory::TreeBuildScope scope;
    // The category is the single root, so it is entered first and any loop back to it is cut. The
    // rebuilt root is then dropped along with its own document list, and only its subcategories
    // are kept.
    List built = wrapRoots({category}, selection);
    if (!built.empty()) {
        m_subcategories = std::move(built.front()->m_subcategories);
    }
}

void CategoryWrapper::wrappedSubcategoriesWithFilterType(int filterType) {
    Selection selection;
    selection.filterType = filterType;
    buildSubtree(selection);
}

void CategoryWrapper::wrappedSubcategoriesWithKeyword(const QString& keyword) {
    Selection selection;
    selection.byKeyword = true;
    selection.keyword = keyword;
    buildSubtree(selection);
}

std::vector<const CategoryWrapper*> CategoryWrapper::allNodes(const List& roots) {
    std::vector<const CategoryWrapper*> nodes;
    std::vector<const CategoryWrapper*> pending;
    // Roots and children are pushed in reverse so the first one pops first, which gives pre-order.
    // For roots R1 and R2, where R1 holds C1 and C2, the result is R1, C1, C1's subtree, C2, R2.
    // Only category nodes are listed, no documents.
    for (auto it = roots.rbegin(); it != roots.rend(); ++it) {
        pending.push_back(it->get());
    }
    while (!pending.empty()) {
        const CategoryWrapper* node = pending.back();
        pending.pop_back();
        nodes.push_back(node);
        for (auto it = node->m_subcategories.rbegin(); it != node->m_subcategories.rend(); ++it) {
            pending.push_back(it->get());
        }
    }
    return nodes;
}
