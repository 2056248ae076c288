#include "app/foundation/entities/EntityQueries.h"
#include "app/foundation/entities/File.h"
#include "app/foundation/entities/FileCategory.h"
#include "app/foundation/entities/Locale.h"
#include "app/foundation/entities/User.h"
#include "app/foundation/services/SyncControl.h"
#include "platform/store/ActiveRecord.h"
#include "platform/store/Predicate.h"

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

struct FileCategory::TreeBuildScope::Answers {
    // One set of answers per filter, per context holding the categories and per audience.
    using Key = std::tuple<bool, int, QString, const store::Context*, store::ObjectID, store::ObjectID>;
    std::map<Key, std::unordered_map<store::ObjectID, bool>> kept;
};

namespace {

// Scopes belong to the thread that opened them, like the contexts whose records they describe.
thread_local FileCategory::TreeBuildScope::Answers* t_openAnswers = nullptr;

using DocumentTest = std::function<bool(const File&)>;

// Download errors are known only to the sync manager of the backend layer, asked through the foundation's view of
// it; a document without server id was never downloaded.
bool hasDownloadError(const File& file) {
    const std::optional<qint64> cmsID = file.cmsID();
    return cmsID && SyncControl::shared()->errorForFile(*cmsID);
}

// A document test together with what names it, so that remembered answers are never shared between filters.
struct Filter {
    bool byKeyword = false;
    int type = 0;
    QString keyword;
    DocumentTest test;
};

Filter filterForType(int filterType) {
    Filter filter{false, filterType, QString(), {}};
    switch (filterType) {
        case FileCategory::kFilterAll:
            filter.test = [](const File&) { return true; };
            break;
        case FileCategory::kFilterDownloaded:
            filter.test = [](const File& file) { return file.downloaded(); };
            break;
        case FileCategory::kFilterNotDownloaded:
            filter.test = [](const File& file) { return !file.downloaded(); };
            break;
        case FileCategory::kFilterDownloadError:
            filter.test = hasDownloadError;
            break;
        case FileCategory::kFilterUpdateAvailable:
            filter.test = [](const File& file) { return file.downloaded() && file.updateAvailable(); };
            break;
        default:
            filter.test = [](const File&) { return false; };
            break;
    }
    return filter;
}

Filter filterForKeyword(const QString& keyword) {
    // The predicate's own in-memory test, so the folding of case and accents is the store's.
    const store::Predicate titleContains = store::Predicate::textContains("title", keyword);
    return Filter{true, 0, keyword, [titleContains](const File& file) { return titleContains.evaluate(file); }};
}

// The subcategories that `audience` may see, in relation order.
std::vector<FileCategory*> visibleSubcategories(const FileCategory& category, const queries::Audience& audience) {
    std::vector<FileCategory*> visible;
    for (FileCategory* subcategory : category.subcategories()) {
        const Locale* locale = subcategory->locale();
        if (locale && locale->objectID() == audience.locale && queries::holds(subcategory->users(), audience.user)) {
            visible.push_back(subcategory);
        }
    }
    return visible;
}

// Prunes a tree of the sync screen. Whether a category is kept depends only on its subtree, so the answer is
// remembered: for one query at least (a category under several parents is tested once), and for the whole tree
// build while a TreeBuildScope is open (each level's query would otherwise test every subtree below it again).
class TreeFilter {
public:
    TreeFilter(Filter filter, const store::Context& context, const queries::Audience& audience)
        : m_test(std::move(filter.test)), m_audience(audience), m_kept(&m_ownAnswers) {
        if (t_openAnswers) {
            m_kept =
                &t_openAnswers
                     ->kept[{filter.byKeyword, filter.type, filter.keyword, &context, audience.user, audience.locale}];
        }
    }

    std::vector<FileCategory*> keptSubcategories(const FileCategory& category) {
        std::vector<FileCategory*> kept = visibleSubcategories(category, m_audience);
        std::erase_if(kept, [this](const FileCategory* subcategory) { return !isKept(*subcategory); });
        queries::sortByKey(kept, "name");
        return kept;
    }

    // Walked with a stack of its own: the server may send a chain of categories far deeper than recursion on the
    // thread's stack could follow. The order is that of a depth-first search: a category's documents first, then
    // its visible subcategories in relation order, stopping at the first one kept.
    bool isKept(const FileCategory& category) {
        std::vector<OpenCategory> open;
        std::optional<bool> answer = enter(category, open);
        while (!open.empty()) {
            OpenCategory& innermost = open.back();
            // `answer` is that of the subcategory just left, or none when `innermost` was just entered.
            const bool done = answer.value_or(false) || innermost.next == innermost.subcategories.size();
            if (done) {
                const bool kept = answer.value_or(false);
                (*m_kept)[innermost.id] = kept;
                open.pop_back();
                answer = kept;
                continue;
            }
            const FileCategory& subcategory = *innermost.subcategories[innermost.next++];
            answer = enter(subcategory, open);
        }
        return *answer;
    }

private:
    // A category whose answer waits on its subcategories.
    struct OpenCategory {
        store::ObjectID id;
        std::vector<FileCategory*> subcategories;
        std::size_t next = 0;
    };

    // The answer for `category` when it is known without looking below it (remembered, or one of its own
    // documents passes); otherwise opens it and answers nothing yet.
    std::optional<bool> enter(const FileCategory& category, std::vector<OpenCategory>& open) {
        const auto [entry, first] = m_kept->try_emplace(category.objectID(), false);
        if (!first) {
            // Also ends a cycle in the category graph: a category met again below itself adds nothing there.
            return entry->second;
        }
        const std::vector<File*> files = category.files();
        if (std::any_of(files.begin(), files.end(), [this](const File* file) { return m_test(*file); })) {
            entry->second = true;
            return true;
        }
        open.push_back({category.objectID(), visibleSubcategories(category, m_audience)});
        return std::nullopt;
    }

    DocumentTest m_test;
    queries::Audience m_audience;
    std::unordered_map<store::ObjectID, bool> m_ownAnswers;
    std::unordered_map<store::ObjectID, bool>* m_kept;
};

// `fromMain`: the roots as the main context holds them whichever context asks; otherwise as the asking one holds them.
std::vector<FileCategory*> filteredRoots(Filter filter, store::Context* context, bool fromMain = true) {
    const std::optional<queries::Audience> audience = queries::currentAudience(store::records::orDefault(context));
    if (!audience) {
        return {};
    }
    store::Context& main = fromMain ? store::records::defaultContext() : store::records::orDefault(context);
    std::vector<FileCategory*> roots =
        main.fetch<FileCategory>(FileCategory::fetchRequest()
                                     .where(store::Predicate::count("supercategories", store::Comparison::Equal, 0) &&
                                            store::Predicate::contains("users", audience->user) &&
                                            store::Predicate::equal("locale", QVariant::fromValue(audience->locale)))
                                     .sortedBy(QStringLiteral("name")));
    TreeFilter tree(std::move(filter), main, *audience);
    std::erase_if(roots, [&tree](const FileCategory* root) { return !tree.isKept(*root); });
    return roots;
}

std::vector<FileCategory*> filteredSubcategories(const FileCategory& category, Filter filter) {
    store::Context* own = category.managedObjectContext();
    if (!own) {
        return {};
    }
    const std::optional<queries::Audience> audience = queries::currentAudience(*own);
    if (!audience) {
        return {};
    }
    return TreeFilter(std::move(filter), *own, *audience).keptSubcategories(category);
}

std::vector<File*> passingFiles(const FileCategory& category, const DocumentTest& test) {
    std::vector<File*> files = category.files();
    std::erase_if(files, [&test](const File* file) { return !test(*file); });
    return files;
}

}  // namespace

FileCategory::TreeBuildScope::TreeBuildScope() {
    if (!t_openAnswers) {
        m_answers = std::make_unique<Answers>();
        t_openAnswers = m_answers.get();
    }
}

FileCategory::TreeBuildScope::~TreeBuildScope() {
    if (m_answers) {
        t_openAnswers = nullptr;
    }
}

std::vector<FileCategory*> FileCategory::sortedSubcategoriesInContext(store::Context* context) const {
    const std::optional<queries::Audience> audience = queries::currentAudience(store::records::orDefault(context));
    if (!audience) {
        return {};
    }
    std::vector<FileCategory*> subcategories = visibleSubcategories(*this, *audience);
    queries::sortByKey(subcategories, "name");
    return subcategories;
}

std::vector<FileCategory*> FileCategory::filteredRootcategoriesWithFilterType(int filterType, store::Context* context) {
    return filteredRoots(filterForType(filterType), context);
}

std::vector<FileCategory*> FileCategory::filteredRootCategoriesWithKeyword(const QString& keyword,
                                                                           store::Context* context) {
    return filteredRoots(filterForKeyword(keyword), context);
}

std::vector<FileCategory*> FileCategory::ownFilteredRootcategoriesWithFilterType(int filterType,
                                                                                 store::Context& context) {
    return filteredRoots(filterForType(filterType), &context, false);
}

std::vector<FileCategory*> FileCategory::ownFilteredRootCategoriesWithKeyword(const QString& keyword,
                                                                              store::Context& context) {
    return filteredRoots(filterForKeyword(keyword), &context, false);
}

std::vector<FileCategory*> FileCategory::filteredSubcategoriesWithFilterType(int filterType) const {
    return filteredSubcategories(*this, filterForType(filterType));
}

std::vector<FileCategory*> FileCategory::filteredSubcategoriesWithKeyword(const QString& keyword) const {
    return filteredSubcategories(*this, filterForKeyword(keyword));
}

std::vector<File*> FileCategory::filteredFilesWithFilterType(int filterType) const {
    std::vector<File*> files = passingFiles(*this, filterForType(filterType).test);
    if (filterType != kFilterDownloadError) {
        queries::sortByKey(files, "title");
    }
    return files;
}

std::vector<File*> FileCategory::filteredFilesWithKeyword(const QString& keyword) const {
    std::vector<File*> files = passingFiles(*this, filterForKeyword(keyword).test);
    queries::sortByKey(files, "title");
    return files;
}

quint64 FileCategory::usedDiskSpace() const {
    quint64 total = 0;
    for (const File* file : files()) {
        total += file->usedDiskSpace();
    }
    return total;
}

std::vector<File*> FileCategory::sortedFilesInContext(store::Context* context) const {
    const std::optional<queries::Audience> audience = queries::currentAudience(store::records::orDefault(context));
    if (!audience) {
        return {};
    }
    std::vector<File*> visible = files();
    std::erase_if(visible, [&audience](const File* file) {
        return !queries::holds(file->users(), audience->user) || !queries::holds(file->locales(), audience->locale);
    });
    queries::sortByKey(visible, "title");
    return visible;
}
