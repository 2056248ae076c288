// Design note. The generator writes a content folder in the shape the emulator serves (see CONTENT.md):
// content.json holds every record exactly as the server answers it, plus "_" keys for the emulator's own
// bookkeeping, and the files those records name. Thousands of documents must take seconds, so everything
// expensive is made once and copied: the PDFs come from the media pool's few variants, covers are one per
// variant (the server scales them per request), and pictures come from a small set. Everything is drawn
// from seeded streams so the same options always give the same folder.
#include "emulator/generate/ContentGenerator.h"

#include "emulator/generate/ContentTables.h"
#include "emulator/generate/GeneratedSettings.h"
#include "emulator/generate/PrivateFile.h"
#include "emulator/generate/SeededRandom.h"
#include "emulator/generator/MediaFactory.h"
#include "emulator/generator/OfficeFactory.h"
#include "emulator/generator/PdfPool.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <map>
#include <utility>
#include <vector>

namespace emulator {

namespace {

// Ordered, so content.json lists the keys in the order of the server's answers and reads like them.
using json = settings::json;
using tables::Language;

// Folders of a content folder that the generator owns and replaces.
const QStringList kGeneratedFolders{QStringLiteral("files"), QStringLiteral("covers"), QStringLiteral("media"),
                                    QStringLiteral("theme")};

// Category ids are handed out one after another across all locales, starting here, in the order
// makeCategories visits the trees. With two grandchildren per child, the first locale's first top
// category is 101, its first child 102 with leaves 103 and 104, and the next child 105.
constexpr int kFirstCategoryId = 101;
// Document i gets id 1001 + i and thumbnail id 70001 + i, so document 1001 pairs with thumbnail
// 70001.
constexpr int kFirstDocumentId = 1001;
constexpr int kFirstThumbnailId = 70001;
// Annotation ids are 901 plus the PDF variant index, not a running count. A variant without media
// leaves a gap: if variant 1 has none, the ids are 901 and 903.
constexpr int kFirstAnnotationId = 901;
// Every cover is this wide, and its height comes from proportions. A portrait office cover is
// 360*297/210 = 509 with integer division, and the presentation cover is 360*9/16 = 202.
constexpr int kCoverWidth = 360;

// The order matters: makeDocuments tests kind >= Spreadsheet to pick out the four office kinds.
// Moving Audio or a picture kind after Spreadsheet would route it as an office document.
enum class DocumentKind { Pdf, Jpeg, Png, Audio, Spreadsheet, Presentation, Letter, Note };

// Which documents are not PDFs: a few pictures of both kinds, one sound file and one office document of each
// kind the generator writes, spread so that a folder of two dozen documents already holds each kind.
DocumentKind kindOf(int index) {
    // The fixed indexes are checked before the modulo rules, so each office kind and the sound
    // file appear only once, at its one index. A folder of fewer than 19 documents lacks the
    // presentation, and one of fewer than 4 has no audio.
    switch (index) {
        case 3:
            return DocumentKind::Audio;
        // Indexes that every locale lists (see localesFor) and that are no highlights.
        case 9:
            return DocumentKind::Letter;
        case 12:
            return DocumentKind::Spreadsheet;
        case 15:
            return DocumentKind::Note;
        case 18:
            return DocumentKind::Presentation;
        default:
            break;
    }
    // Pictures repeat every twenty documents: JPEGs at 8, 28, 48 and PNGs at 10, 30, 50.
    // Everything else, such as 0, 1, 2 and 4, is a PDF.
    if (index % 20 == 8) {
        return DocumentKind::Jpeg;
    }
    if (index % 20 == 10) {
        return DocumentKind::Png;
    }
    return DocumentKind::Pdf;
}

// The JSON library stores std::string, so every QString passes through here as UTF-8.
std::string text(const QString& value) {
    return value.toStdString();
}

// The date texts of the server; the base time is in UTC only so that no daylight-saving gap can shift it.
std::string dateText(const QDateTime& time) {
    // Gives the form "yyyy-MM-dd HH:mm:ss" with no zone suffix, the same form the fixed period
    // texts in makeDocuments use.
    return text(time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
}

// Every generated time is an offset in seconds from this fixed point, so a given seed always gives
// the same date texts.
QDateTime baseTime() {
    return QDateTime(QDate(2024, 1, 8), QTime(9, 0), Qt::UTC);
}

// A file name for a title: ASCII letters and digits joined by "-", accents dropped.
QString slugOf(const QString& title) {
    // NFKD splits an accented letter into its base letter and a non-spacing mark, and the loop
    // drops the mark. "Écoute Plan 3" becomes "ecoute-plan-3". "ß" does not decompose, so it is
    // spelled out as "ss".
    const QString decomposed = title.normalized(QString::NormalizationForm_KD);
    QString slug;
    for (const QChar c : decomposed) {
        if (c.category() == QChar::Mark_NonSpacing) {
            continue;
        }
        if (c == QChar(0x00DF)) {
            slug += QLatin1String("ss");
        } else if (c.isLetterOrNumber() && c.unicode() < 0x80) {
            slug += c.toLower();
        } else if (!slug.isEmpty() && !slug.endsWith(u'-')) {
            slug += u'-';
        }
    }
    // Removes the separator that trailing punctuation left behind. A title of only accents-free
    // symbols ends up empty and falls back to "document".
    while (slug.endsWith(u'-')) {
        slug.chop(1);
    }
    return slug.isEmpty() ? QStringLiteral("document") : slug;
}

// One locale's category ids, grouped by level and filled by makeCategories. makeDocuments draws
// document categories from children and grandchildren, and makeSettings passes firstTopTree of the
// first locale to the users.
struct LocaleTree {
    const tables::LocaleRow* row = nullptr;
    std::vector<std::string> children;       // second level
    std::vector<std::string> grandchildren;  // third level
    std::vector<std::string> firstTopTree;   // the first top-level category and everything below it
};

// The annotation of one PDF variant: id holds its id as text, and assets holds the asset records
// that makeAnnotations builds and later flattens into the "assets" list.
struct Annotation {
    std::string id;
    json assets = json::array();
};

// Builds the whole content folder in one run. Every write records the file's size in m_sizes, and
// the later JSON steps read those sizes back, so the order in run is required.
class Generator {
public:
    // The pool receives the unchecked base address; run validates it separately before anything is
    // built.
    Generator(const QString& directory, const GenerateOptions& options)
        : m_root(directory), m_options(options), m_pool(options.baseUrl) {}

    // Order of steps: the media files are written before makeAnnotations reads their sizes, and
    // the covers before makeDocuments does. Locales come before categories, categories and
    // annotations before documents, and the settings before writeWalk and writeContent, which read
    // m_content.
    bool run(QString* error) {
        m_mediaBase = mediaBase(m_options.baseUrl);
        if (m_mediaBase.isEmpty()) {
            *error = QStringLiteral("the base address must be an http or https address with a host: %1")
                         .arg(m_options.baseUrl);
            return false;
        }
        // m_pool.build reports through error directly and leaves m_error empty. The check keeps
        // that message rather than overwriting it with an empty m_error.
        if (!m_pool.build(error) || !writeMedia() || !writeCovers() || !writePictures()) {
            if (!m_error.isEmpty()) {
                *error = m_error;
            }
            return false;
        }
        makeLocales();
        makeCategories();
        makeAnnotations();
        makeVideos();
        if (!makeDocuments()) {
            *error = m_error;
            return false;
        }
        makeSettings();
        if (!writeWalk() || !writeContent()) {
            *error = m_error;
            return false;
        }
        return true;
    }

private:
    // Accepts only absolute http or https addresses with a host and no query or fragment, and
    // answers an empty string otherwise. The result always ends in "/", so a relative path such as
    // "media/a.jpg" appends directly; an address ending in "/content" becomes ".../content/".
    static QString mediaBase(const QString& baseUrl) {
        const QUrl url(baseUrl, QUrl::StrictMode);
        if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")) ||
            url.host().isEmpty() || url.hasQuery() || url.hasFragment()) {
            return {};
        }
        QString base = url.toString(QUrl::FullyEncoded);
        return base.endsWith(u'/') ? base : base + u'/';
    }

    // Writes bytes under the content folder at a relative path, creating its parent folders. It
    // treats empty bytes as a generation failure, so no zero-length file is ever written. The
    // relative path is also the key under which later steps look up the size.
    bool writeFile(const QString& relative, const QByteArray& bytes) {
        if (bytes.isEmpty()) {
            m_error = QStringLiteral("no content was made for %1").arg(relative);
            return false;
        }
        const QString path = m_root.filePath(relative);
        if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
            m_error = QStringLiteral("cannot create the folder of %1").arg(path);
            return false;
        }
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
            m_error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
            return false;
        }
        // makeAnnotations ("biggest_file_size") and makeDocuments (thumbnail "file_size") read
        // these sizes. A path never written here would read as 0 through map::operator[].
        m_sizes[relative] = bytes.size();
        return true;
    }

    // The slideshow pictures, films and sounds the PDFs point at, under the paths the links name, and the streams
    // that the video-service links resolve to.
    bool writeMedia() {
        // The pool's asset files and the video-service stream files are written alike, each with
        // the content PdfPool::assetContent gives for its path.
        QStringList paths = m_pool.assetPaths();
        for (const PdfPool::ServiceStream& stream : PdfPool::serviceStreams()) {
            paths.append(stream.path);
        }
        for (const QString& path : paths) {
            if (!writeFile(path, PdfPool::assetContent(path))) {
                return false;
            }
        }
        return true;
    }

    // The videos of the video service that the PDFs link to by id, with the streams the resolver answers.
    void makeVideos() {
        // Each video lists the same full set of service streams. Only the titles differ, numbered
        // from 1 in the order of the pool's ids, and "_file" tells the emulator which local file
        // serves each stream url.
        json videos = json::array();
        int number = 1;
        for (const QString& id : m_pool.serviceVideoIds()) {
            json streams = json::array();
            for (const PdfPool::ServiceStream& stream : PdfPool::serviceStreams()) {
                streams.push_back({{"quality", text(stream.quality)},
                                   {"url", text(m_mediaBase + stream.path)},
                                   {"_file", text(stream.path)}});
            }
            videos.push_back({{"id", text(id)},
                              {"title", "Demo film " + std::to_string(number++)},
                              {"streams", std::move(streams)}});
        }
        m_content["videos"] = std::move(videos);
    }

    // One cover per PDF variant, in the variant's page proportions, and one for the sound document.
    bool writeCovers() {
        // The height follows the variant's page shape: a 595 by 842 page gives 360*842/595 = 509
        // pixels. The seed seed*97 + variant differs per variant and stays clear of the audio
        // (500) and office (600 onward) seeds while there are fewer than 500 variants.
        for (int variant = 0; variant < m_pool.variantCount(); ++variant) {
            const PdfSpec& spec = m_pool.variantFor(variant);
            const int height = qRound(kCoverWidth * spec.pageSize.height() / spec.pageSize.width());
            if (!writeFile(coverFile(variant),
                           coverPng(spec.title, kCoverWidth, height, m_options.seed * 97 + variant))) {
                return false;
            }
        }
        const std::pair<const char*, const char*> office[] = {{"covers/spreadsheet.png", "Price list"},
                                                              {"covers/presentation.png", "Presentation"},
                                                              {"covers/letter.png", "Letter"},
                                                              {"covers/note.png", "Note"}};
        // Office covers take seeds seed*97 + 600 to 603 in the order of the list, so reordering
        // the list changes which picture each cover gets.
        int officeSeed = 600;
        for (const auto& [path, title] : office) {
            // Presentations are landscape, the others A4 portrait.
            const bool wide = QLatin1String(path) == QLatin1String("covers/presentation.png");
            if (!writeFile(QLatin1String(path), coverPng(QLatin1String(title), kCoverWidth,
                                                         wide ? kCoverWidth * 9 / 16 : kCoverWidth * 297 / 210,
                                                         m_options.seed * 97 + officeSeed++))) {
                return false;
            }
        }
        return writeFile(QStringLiteral("covers/audio.png"),
                         coverPng(QStringLiteral("Audio"), kCoverWidth, kCoverWidth, m_options.seed * 97 + 500));
    }

    // The office documents: written once per folder, in code (no converter is needed to generate content).
    void writeOfficeDocuments() {
        // Each office document is made once; every document of that kind in makeDocuments reuses
        // these bytes. The counts 1000 and 20 are passed to the factory as the number of rows and
        // slides.
        m_priceList = officefactory::priceListXlsx(QStringLiteral("Price list"), officefactory::priceRows(1000));
        m_presentation = officefactory::presentationPptx(officefactory::presentationSlides(20));
        m_letter = officefactory::letterDocx({
            QStringLiteral("Dear customer,"),
            QStringLiteral("thank you for your visit to our showroom last week."),
            QStringLiteral("As promised, our sales team will send you the samples of the new fittings and the "
                           "current price list. Our offer stays valid until the end of the quarter."),
            QStringLiteral("Kind regards,"),
            QStringLiteral("Your sales team"),
        });
        m_note = officefactory::noteRtf({
            QStringLiteral("Visit note"),
            QStringLiteral("Customer asked for samples of the glass shelves and the drawer rails."),
            QStringLiteral("Follow up by phone next week; send the price list beforehand."),
        });
    }

    // The variant number is padded to at least two digits: variant 3 gives
    // "covers/variant-03.png", and variant 100 gives "covers/variant-100.png".
    static QString coverFile(int variant) {
        return QStringLiteral("covers/variant-%1.png").arg(variant, 2, 10, QChar(u'0'));
    }

    // Pictures and sound for the documents that are not PDFs, made once and copied per document.
    bool writePictures() {
        // Only keeps bytes in memory: makeDocuments writes a copy per document under files/. There
        // are four photos and three drawings, each with its own seed, picked per document by index
        // / 20.
        for (quint32 i = 0; i < 4; ++i) {
            m_photos.push_back(photoJpeg(1600, 1067, m_options.seed * 13 + i));
        }
        for (quint32 i = 0; i < 3; ++i) {
            m_drawings.push_back(
                coverPng(QStringLiteral("Detail %1").arg(i + 1), 1200, 900, m_options.seed * 17 + 300 + i));
        }
        // The office documents are built here as well, so all reusable bytes exist before
        // makeDocuments runs. This step has no failing path and always answers true.
        m_sound = waveAudio(4000, 523);
        writeOfficeDocuments();
        return true;
    }

    // Takes the first m_options.locales table rows in table order; generateContent has already
    // bounded that count, so the index stays in range. The first tree becomes the default locale
    // for localesFor and the users.
    void makeLocales() {
        const auto rows = tables::locales();
        json locales = json::array();
        for (int i = 0; i < m_options.locales; ++i) {
            const tables::LocaleRow& row = rows[static_cast<std::size_t>(i)];
            m_trees.push_back({&row, {}, {}, {}});
            locales.push_back({{"id", row.id},
                               {"title", row.title},
                               {"iso_full", row.isoFull},
                               {"iso5", row.iso5},
                               {"iso2", row.iso2}});
        }
        m_content["locales"] = std::move(locales);
    }

    // Per locale: four top-level categories, three children each, two grandchildren per child.
    void makeCategories() {
        // Both lists are built in one pass. A category's time_modified is drawn from the date
        // stream, so adding categories shifts every later category date but not the documents,
        // which use their own stream.
        json categories = json::array();
        json sortings = json::array();
        int nextId = kFirstCategoryId;
        int nextSorting = 1;
        SeededRandom random(m_options.seed, kDateStream);
        // Adds one category with its sorting and answers its id. A parent is always added before
        // its children, so the scan over the categories built so far always finds the parent and
        // links the new id into its child_ids.
        auto add = [&](LocaleTree& tree, const std::string& title, const std::string& parent, int position) {
            const std::string id = std::to_string(nextId++);
            categories.push_back({{"_locale", tree.row->id},
                                  {"id", id},
                                  {"title", title},
                                  {"time_modified", dateText(baseTime().addSecs(random.below(90 * 24 * 3600)))},
                                  {"child_ids", json::array()},
                                  {"parent_ids", parent.empty() ? json::array() : json::array({parent})}});
            if (!parent.empty()) {
                for (json& category : categories) {
                    if (category["id"] == parent) {
                        category["child_ids"].push_back(id);
                    }
                }
            }
            // Sortings carry numbers where the categories carry text: the app accepts both.
            sortings.push_back({{"id", nextSorting++},
                                {"category_id", std::stoi(id)},
                                {"parent_category_id", parent.empty() ? 0 : std::stoi(parent)},
                                {"locale_id", std::stoi(tree.row->id)},
                                {"position", position}});
            return id;
        };
        // Depth-first per locale: a top category, then each of its children followed by that
        // child's grandchildren. Positions restart at 1 under each parent, so sortings order
        // siblings only.
        for (LocaleTree& tree : m_trees) {
            const Language language = tree.row->language;
            for (int top = 0; top < tables::kTopCategories; ++top) {
                // An empty parent marks a top-level category: its parent_ids is empty and its
                // sorting's parent_category_id is 0.
                const std::string topId = add(tree, tables::topCategoryTitle(language, top), {}, top + 1);
                if (top == 0) {
                    tree.firstTopTree.push_back(topId);
                }
                for (int child = 0; child < tables::kChildCategories; ++child) {
                    const std::string childId =
                        add(tree, tables::childCategoryTitle(language, top, child), topId, child + 1);
                    tree.children.push_back(childId);
                    if (top == 0) {
                        tree.firstTopTree.push_back(childId);
                    }
                    for (int grandchild = 0; grandchild < tables::kGrandchildCategories; ++grandchild) {
                        const std::string leafId =
                            add(tree, tables::grandchildCategoryTitle(language, grandchild), childId, grandchild + 1);
                        tree.grandchildren.push_back(leafId);
                        if (top == 0) {
                            tree.firstTopTree.push_back(leafId);
                        }
                    }
                }
            }
        }
        m_content["categories"] = std::move(categories);
        m_content["categorySortings"] = std::move(sortings);
    }

    // One annotation per PDF variant with slideshows or videos: its assets are the media files its links
    // name, and "annotations" says on which page each asset appears.
    void makeAnnotations() {
        // For each variant, an asset belongs to it when the file name of the asset's path occurs
        // as a substring in one of its media link targets. used keeps first-seen order, following
        // assetPaths, and pagesOfAssets maps each page to the assets linked on it without repeats.
        const QStringList paths = m_pool.assetPaths();
        int nextAsset = 1;
        for (int variant = 0; variant < m_pool.variantCount(); ++variant) {
            const PdfSpec& spec = m_pool.variantFor(variant);
            std::map<int, std::vector<QString>> pagesOfAssets;  // page -> asset paths, in path order
            std::vector<QString> used;
            for (const QString& path : paths) {
                // Slideshow links name later pictures of a folder by file name alone.
                const QString name = path.section(u'/', -1);
                for (const PdfLink& link : spec.mediaLinks) {
                    if (link.target.contains(name)) {
                        if (std::find(used.begin(), used.end(), path) == used.end()) {
                            used.push_back(path);
                        }
                        // A link on page 2 and another on page 5 that both name "p1.jpg" give
                        // pages {2: [p1], 5: [p1]}, and p1 is listed in used once.
                        auto& onPage = pagesOfAssets[link.page];
                        if (std::find(onPage.begin(), onPage.end(), path) == onPage.end()) {
                            onPage.push_back(path);
                        }
                    }
                }
            }
            if (used.empty()) {
                continue;
            }
            // The id comes from the variant, while the asset ids count up across all variants.
            // With two annotated variants of three and two assets, the ids are 1 to 3 and then 4
            // and 5.
            Annotation annotation{std::to_string(kFirstAnnotationId + variant), json::array()};
            std::map<QString, int> assetIds;
            for (const QString& path : used) {
                assetIds[path] = nextAsset++;
            }
            // The page list is built once per annotation, and the same copy goes into every one of
            // its assets, so each asset record describes all pages of its annotation.
            json pages = json::array();
            for (const auto& [page, onPage] : pagesOfAssets) {
                json ids = json::array();
                for (const QString& path : onPage) {
                    ids.push_back(assetIds[path]);
                }
                pages.push_back({{"page", page}, {"asset_ids", std::move(ids)}});
            }
            int position = 1;
            for (const QString& path : used) {
                // WAV and AVI files are type 2; everything else, the slideshow pictures, is type
                // 1.
                const bool playable = path.endsWith(QLatin1String(".wav")) || path.endsWith(QLatin1String(".avi"));
                annotation.assets.push_back({{"annotation_id", annotation.id},
                                             {"id", assetIds[path]},
                                             {"biggest_file_size", m_sizes[path]},
                                             {"annotation_position", position++},
                                             {"type", playable ? 2 : 1},
                                             {"url", text(m_mediaBase + path)},
                                             {"annotations", pages},
                                             {"_file", text(path)}});
            }
            m_annotations[variant] = std::move(annotation);
        }
        json assets = json::array();
        // The std::map yields the annotations in ascending variant order, so the asset list is
        // sorted by variant and then by position.
        for (const auto& [variant, annotation] : m_annotations) {
            for (const json& asset : annotation.assets) {
                assets.push_back(asset);
            }
        }
        m_content["assets"] = std::move(assets);
    }

    // For every index but 0, the two draws happen before the switch, whatever the kind. This keeps
    // the random stream at the same place for the documents that follow, even for office kinds,
    // which ignore the draws.
    std::string titleFor(int index, DocumentKind kind, Language language, SeededRandom& random) {
        // The first document always has accents in its title, for search tests on the smallest folder.
        const int kindWord = index == 0 ? 0 : random.below(tables::kTitleWords);
        const int subject = index == 0 ? 0 : random.below(tables::kTitleWords);
        std::string prefix;
        switch (kind) {
            case DocumentKind::Pdf:
                prefix = tables::documentKind(language, kindWord);
                break;
            case DocumentKind::Jpeg:
            case DocumentKind::Png:
                prefix = language == Language::German ? "Foto" : "Photo";
                break;
            case DocumentKind::Audio:
                prefix = language == Language::German ? "Hörprobe" : language == Language::French ? "Écoute" : "Audio";
                break;
            // The office documents carry fixed titles: the demo and the walks through it find them by title.
            case DocumentKind::Spreadsheet:
                return language == Language::German ? "Preisliste" : "Price list";
            case DocumentKind::Presentation:
                return language == Language::German ? "Produktpräsentation" : "Product presentation";
            case DocumentKind::Letter:
                return language == Language::German ? "Kundenbrief" : "Customer letter";
            case DocumentKind::Note:
                return language == Language::German ? "Besuchsnotiz" : "Visit note";
        }
        // For example, "Photo", a subject word, and the one-based index: document index 27 ends in
        // " 28".
        return prefix + " " + tables::documentSubject(language, subject) + " " + std::to_string(index + 1);
    }

    // Documents are spread over locales by index % 3. Remainder 0, or a single locale, gives all
    // locales; remainder 1 gives the first. Otherwise one of the remaining locales is chosen in
    // rotation: with three locales, index 2 picks the second, 5 the third and 8 the second again.
    std::vector<std::string> localesFor(int index) const {
        const int count = static_cast<int>(m_trees.size());
        if (count == 1 || index % 3 == 0) {
            std::vector<std::string> all;
            for (const LocaleTree& tree : m_trees) {
                all.emplace_back(tree.row->id);
            }
            return all;
        }
        if (index % 3 == 1) {
            return {m_trees.front().row->id};
        }
        // count - 1 is at least 1 here, because the single-locale case has already returned.
        return {m_trees[static_cast<std::size_t>(1 + (index / 3) % (count - 1))].row->id};
    }

    // Answers the first tree when no id matches. The ids passed in all come from localesFor, which
    // takes them from m_trees, so the fallback is not reached from makeDocuments.
    const LocaleTree& treeOf(const std::string& locale) const {
        for (const LocaleTree& tree : m_trees) {
            if (tree.row->id == locale) {
                return tree;
            }
        }
        return m_trees.front();
    }

    // A null start gives two JSON nulls, and end is then ignored; both texts are copied as they
    // are.
    static json period(const char* start, const char* end) {
        return start ? json::array({start, end}) : json::array({nullptr, nullptr});
    }

    // A single random stream serves titles, categories, dates and tags, in a fixed order per
    // document. Adding or reordering a draw changes every later document of the same seed.
    bool makeDocuments() {
        SeededRandom random(m_options.seed, kDocumentStream);
        json documents = json::array();
        json thumbnails = json::array();
        int pdfIndex = 0;
        const auto tags = tables::metatags();
        for (int index = 0; index < m_options.documents; ++index) {
            const std::string id = std::to_string(kFirstDocumentId + index);
            const DocumentKind kind = kindOf(index);
            const std::vector<std::string> locales = localesFor(index);
            const Language language = treeOf(locales.front()).row->language;
            const std::string title = titleFor(index, kind, language, random);

            json categories = json::array();
            for (const std::string& locale : locales) {
                const LocaleTree& tree = treeOf(locale);
                // Office documents lie in leaf categories, where a phone's category browser closes on the choice.
                const bool leaf = random.below(3) != 0 || kind >= DocumentKind::Spreadsheet;
                const auto& pool = leaf ? tree.grandchildren : tree.children;
                const std::string first = pool[static_cast<std::size_t>(random.below(static_cast<int>(pool.size())))];
                categories.push_back(first);
                // A second grandchild is sometimes added. When it equals the first one it is
                // dropped, so the document keeps one category in that locale.
                if (random.chance(25)) {
                    const std::string second = tree.grandchildren[static_cast<std::size_t>(
                        random.below(static_cast<int>(tree.grandchildren.size())))];
                    if (second != first) {
                        categories.push_back(second);
                    }
                }
            }

            QByteArray bytes;
            QString extension;
            std::string mimeType;
            QString coverPath;
            int variant = -1;
            // Only PDFs get a variant; variant stays -1 otherwise, and later finds no annotation
            // and no page shape. Pictures leave coverPath empty here.
            switch (kind) {
                case DocumentKind::Pdf:
                    variant = m_pool.variantIndex(pdfIndex);
                    bytes = m_pool.bytesFor(pdfIndex++);
                    extension = QStringLiteral("pdf");
                    mimeType = "application/pdf";
                    coverPath = coverFile(variant);
                    break;
                case DocumentKind::Jpeg:
                    // The photo changes every twenty documents: index 8 uses photo 0, index 28
                    // photo 1, and index 88 photo 0 again.
                    bytes = m_photos[static_cast<std::size_t>(index / 20) % m_photos.size()];
                    extension = QStringLiteral("jpg");
                    mimeType = "image/jpeg";
                    break;
                case DocumentKind::Png:
                    bytes = m_drawings[static_cast<std::size_t>(index / 20) % m_drawings.size()];
                    extension = QStringLiteral("png");
                    mimeType = "image/png";
                    break;
                case DocumentKind::Audio:
                    bytes = m_sound;
                    extension = QStringLiteral("wav");
                    mimeType = "audio/wav";
                    coverPath = QStringLiteral("covers/audio.png");
                    break;
                case DocumentKind::Spreadsheet:
                    bytes = m_priceList;
                    extension = QStringLiteral("xlsx");
                    mimeType = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
                    coverPath = QStringLiteral("covers/spreadsheet.png");
                    break;
                case DocumentKind::Presentation:
                    bytes = m_presentation;
                    extension = QStringLiteral("pptx");
                    mimeType = "application/vnd.openxmlformats-officedocument.presentationml.presentation";
                    coverPath = QStringLiteral("covers/presentation.png");
                    break;
                case DocumentKind::Letter:
                    bytes = m_letter;
                    extension = QStringLiteral("docx");
                    mimeType = "application/vnd.openxmlformats-officedocument.wordprocessingml.document";
                    coverPath = QStringLiteral("covers/letter.png");
                    break;
                case DocumentKind::Note:
                    bytes = m_note;
                    extension = QStringLiteral("rtf");
                    mimeType = "application/rtf";
                    coverPath = QStringLiteral("covers/note.png");
                    break;
            }
            // The office documents take the place of PDFs: the PDFs after them keep their variants.
            if (kind >= DocumentKind::Spreadsheet) {
                ++pdfIndex;
            }
            // Names the stored file by document id, for example "files/1001.pdf". The title's slug
            // appears only in the advertised file_location.
            const QString file = QStringLiteral("files/%1.%2").arg(QString::fromStdString(id), extension);
            if (!writeFile(file, bytes)) {
                return false;
            }
            // A picture is its own cover; the server scales it to the width asked for.
            if (coverPath.isEmpty()) {
                coverPath = file;
            }

            // created lies up to 300 days after the base time and modified up to 30 days after
            // created, so modified is never earlier than created.
            const QDateTime created = baseTime().addSecs(random.below(300 * 24 * 3600));
            const QDateTime modified = created.addSecs(random.below(30 * 24 * 3600));
            const std::string thumbnailId = std::to_string(kFirstThumbnailId + index);
            // The thumbnail location takes the cover's own extension: "png" for covers, and "jpg"
            // for a photo document, which is its own cover.
            const QString coverExtension = coverPath.section(u'.', -1);
            thumbnails.push_back(
                {{"id", thumbnailId},
                 {"file_location", text(QStringLiteral("/uploads/thumbs/200/%1.%2")
                                            .arg(QString::fromStdString(thumbnailId), coverExtension))},
                 {"file_modified", dateText(modified)},
                 {"file_size", m_sizes[coverPath]},
                 {"_file", text(coverPath)}});

            // Highlights fall on indexes 1, 6, 11, 16, 21 and so on. Of these, 1, 21 and 41 get
            // the long period, 11, 31 and 51 the later one, and 6 and 16 an open period. The
            // publication period is long for 4, 21 and 38 and already ended for 23 and 73.
            const bool highlight = index % 5 == 1;
            // Mostly open periods; a few spanning now, one highlight period still ahead and one publication
            // period over, which hide those documents on the shelves.
            const json highlightPeriod = !highlight         ? period(nullptr, nullptr)
                                         : index % 20 == 1  ? period("2020-01-01 00:00:00", "2099-12-31 23:59:59")
                                         : index % 20 == 11 ? period("2098-01-01 00:00:00", "2099-12-31 23:59:59")
                                                            : period(nullptr, nullptr);
            const json publicationPeriod = index % 17 == 4    ? period("2020-01-01 00:00:00", "2099-12-31 23:59:59")
                                           : index % 50 == 23 ? period("2020-01-01 00:00:00", "2021-12-31 23:59:59")
                                                              : period(nullptr, nullptr);
            json metatags = json::array();
            // One to three tag draws; a repeated tag is skipped, so a document may end with fewer
            // tags than were drawn.
            const int tagCount = 1 + random.below(3);
            for (int t = 0; t < tagCount; ++t) {
                const char* tag = tags[static_cast<std::size_t>(random.below(static_cast<int>(tags.size())))];
                if (std::find(metatags.begin(), metatags.end(), tag) == metatags.end()) {
                    metatags.push_back(tag);
                }
            }
            // For a non-PDF, variant is -1: it has no spec, and the find misses, so annotation_ids
            // stays empty.
            const PdfSpec* spec = variant >= 0 ? &m_pool.variantFor(variant) : nullptr;
            const auto annotation = m_annotations.find(variant);
            json annotationIds = json::array();
            if (annotation != m_annotations.end()) {
                annotationIds.push_back(annotation->second.id);
            }
            // Indexes 2, 9 and 16 get 1, indexes 5, 12 and 19 get 0, and all others get null.
            json readConfirmation = index % 7 == 2 ? json(1) : index % 7 == 5 ? json(0) : json(nullptr);

            documents.push_back({
                {"id", id},
                {"title", title},
                {"file_location",
                 text(QStringLiteral("/uploads/files/%1/%2.%3")
                          .arg(QString::fromStdString(id), slugOf(QString::fromStdString(title)), extension))},
                {"file_mime_type", mimeType},
                {"file_size", bytes.size()},
                {"time_created", dateText(created)},
                {"time_modified", dateText(modified)},
                {"time_publication_period_start", publicationPeriod[0]},
                {"time_publication_period_end", publicationPeriod[1]},
                {"time_is_highlight_period_start", highlightPeriod[0]},
                {"time_is_highlight_period_end", highlightPeriod[1]},
                {"is_highlight", highlight},
                // The price list and the visit note stay in the company; the presentation and the letter may go out.
                {"shareable",
                 index % 9 == 6 || kind == DocumentKind::Spreadsheet || kind == DocumentKind::Note ? 0 : 1},
                {"readconfirmation", readConfirmation},
                {"metatags", std::move(metatags)},
                {"thumbnail_id", thumbnailId},
                {"annotation_ids", std::move(annotationIds)},
                {"beacons", json::array()},
                {"customers", json::array()},
                {"customergroups", json::array()},
                {"qrcodes", json::array()},
                {"orientation",
                 kind == DocumentKind::Presentation || (spec && spec->pageSize.width() > spec->pageSize.height()) ? 1
                                                                                                                  : 0},
                {"published_for_form_factor", 0},
                {"position", index + 1},
                {"_file", text(file)},
                {"_categories", std::move(categories)},
                {"_locales", locales},
            });
        }
        // Both lists hold one entry per document in index order; with zero documents they are
        // empty arrays.
        m_content["documents"] = std::move(documents);
        m_content["thumbnails"] = std::move(thumbnails);
        return true;
    }

    // The users receive the first locale's first top-level category and everything below it. The
    // configuration gets the media base without its trailing slash, which mediaBase always adds,
    // so chopped(1) removes exactly that slash.
    void makeSettings() {
        std::vector<const tables::LocaleRow*> locales;
        for (const LocaleTree& tree : m_trees) {
            locales.push_back(tree.row);
        }
        settings::addPlaces(m_content, m_options.seed);
        m_content["users"] = settings::users(m_options.seed, locales, m_trees.front().firstTopTree);
        // An empty minimumVersion option falls back to the version this build was made with.
        settings::addConfiguration(m_content, m_options.seed, locales, text(m_mediaBase.chopped(1)),
                                   m_options.minimumVersion.empty() ? appVersion() : m_options.minimumVersion);
        m_content["mediaBaseUrl"] = text(m_mediaBase);
        m_content["revision"] = 1;
        for (const char* key : {"deletedDocuments", "deletedCategories", "unlinkedDocuments"}) {
            m_content[key] = json::array();
        }
    }

    // The logo files the two themes name: a wide one for the navigation bar and a taller one for the login.
    bool writeLogos() {
        // For each theme key, the file path is found by using the theme's "logo" or
        // "login_screen_logo" value as a key into the theme's "_logoFiles" object. The logos are
        // drawn in the theme's highlight colour: 800 by 200 for the bar and 800 by 400 for the
        // login.
        const std::pair<const char*, const tables::ThemeColors*> themes[] = {
            {"theme", &tables::defaultThemeColors()}, {"alternateTheme", &tables::alternateThemeColors()}};
        for (const auto& [key, colors] : themes) {
            const json& theme = m_content[key];
            const json& files = theme["_logoFiles"];
            const QColor color(colors->highlight);
            const auto fileOf = [&](const char* name) {
                return QString::fromStdString(files[theme[name].get<std::string>()].get<std::string>());
            };
            if (!writeFile(fileOf("logo"), logoPng(800, 200, color)) ||
                !writeFile(fileOf("login_screen_logo"), logoPng(800, 400, color))) {
                return false;
            }
        }
        return true;
    }

    // The demo's walk past one of the places, for the app's scripted location source (before writeContent, which
    // hands the lists on).
    bool writeWalk() {
        // writeContent moves the lists out of m_content, so the walk must be computed from
        // m_content before it. It is written with an indent of 1 and a final newline, like
        // content.json.
        return writeFile(QString::fromLatin1(kLocationScriptFile),
                         QByteArray::fromStdString(settings::demoWalk(m_content).dump(1) + "\n"));
    }

    // The top-level keys in a fixed order, so that content.json reads from the deployment down to the lists.
    bool writeContent() {
        // The logos read the themes from m_content, so they must be written before the move below
        // empties it.
        if (!writeLogos()) {
            return false;
        }
        static const char* const kOrder[] = {"appSecret",
                                             "htaccess",
                                             "minimumVersion",
                                             "defaultUserId",
                                             "mediaBaseUrl",
                                             "revision",
                                             "users",
                                             "locales",
                                             "imprints",
                                             "categories",
                                             "categorySortings",
                                             "documents",
                                             "thumbnails",
                                             "assets",
                                             "videos",
                                             "beacons",
                                             "customers",
                                             "customerGroups",
                                             "qrcodes",
                                             "theme",
                                             "alternateTheme",
                                             "tracking",
                                             "youtube",
                                             "products",
                                             "representations",
                                             "favoriteFolders",
                                             "favoriteRelations",
                                             "shareLinks",
                                             "contacts",
                                             "readConfirmations",
                                             "deletedDocuments",
                                             "deletedCategories",
                                             "unlinkedDocuments"};
        // A key listed here that m_content lacks is inserted by operator[] and written as null.
        // Any key of m_content not listed here is not written at all.
        json ordered = json::object();
        for (const char* key : kOrder) {
            // Moving leaves m_content's values null, so nothing may read m_content after this
            // loop.
            ordered[key] = std::move(m_content[key]);
        }
        // The app secret and the users' passwords are in it.
        return writePrivateFile(m_root.filePath(QStringLiteral("content.json")),
                                QByteArray::fromStdString(ordered.dump(1) + "\n"), &m_error);
    }

    // The folder the relative paths of writeFile and writeContent resolve against.
    QDir m_root;
    GenerateOptions m_options;
    PdfPool m_pool;
    QString m_mediaBase;
    QString m_error;
    // The server records built so far, keyed by their top-level names, until writeContent orders
    // and writes them.
    json m_content = json::object();
    // One entry per generated locale, in the same order as the "locales" list; front() is the
    // default locale.
    std::vector<LocaleTree> m_trees;
    std::map<int, Annotation> m_annotations;  // by PDF variant
    std::map<QString, qint64> m_sizes;        // bytes of each written file, by relative path
    // Photo, drawing and sound bytes made by writePictures, plus the office documents, each reused
    // for every document of that kind.
    std::vector<QByteArray> m_photos;
    std::vector<QByteArray> m_drawings;
    QByteArray m_sound;
    QByteArray m_priceList;
    QByteArray m_presentation;
    QByteArray m_letter;
    QByteArray m_note;
};

// The folder must be new, empty, or an earlier content folder: never wipe a folder the generator did not
// make.
bool prepareFolder(const QString& directory, QString* error) {
    // A folder with any entry, hidden and system files included, is accepted only if it holds
    // content.json. Only the generated subfolders are removed. content.json is rewritten by the
    // run, and other files in the folder stay as they are.
    QDir dir(directory);
    if (dir.exists()) {
        const bool empty = dir.isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        if (!empty && !dir.exists(QStringLiteral("content.json"))) {
            *error = QStringLiteral("%1 is neither empty nor a content folder").arg(directory);
            return false;
        }
        for (const QString& folder : kGeneratedFolders) {
            QDir generated(dir.filePath(folder));
            if (generated.exists() && !generated.removeRecursively()) {
                *error = QStringLiteral("cannot clear %1").arg(generated.path());
                return false;
            }
        }
        return true;
    }
    // A missing folder is created together with any missing parent folders.
    if (!QDir().mkpath(directory)) {
        *error = QStringLiteral("cannot create %1").arg(directory);
        return false;
    }
    return true;
}

}  // namespace

// Answers the version macro set at build time; makeSettings uses it as the default minimum
// version.
std::string appVersion() {
    return FOLIORO_VERSION;
}

// All checks come before prepareFolder, so bad options never touch the folder. A missing
// application instance also fails the cast. Zero documents are allowed and give empty document and
// thumbnail lists; the locale count must lie between 1 and the table size.
bool generateContent(const QString& directory, const GenerateOptions& options, QString* error) {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        *error = QStringLiteral("generating content needs a QGuiApplication (PDFs and pictures are painted)");
        return false;
    }
    if (options.documents < 0 || options.documents > kMaximumGeneratedDocuments) {
        *error = QStringLiteral("the number of documents must lie between 0 and %1").arg(kMaximumGeneratedDocuments);
        return false;
    }
    const int localeCount = static_cast<int>(tables::locales().size());
    if (options.locales < 1 || options.locales > localeCount) {
        *error = QStringLiteral("the number of locales must lie between 1 and %1").arg(localeCount);
        return false;
    }
    if (!prepareFolder(directory, error)) {
        return false;
    }
    Generator generator(directory, options);
    return generator.run(error);
}

}  // namespace emulator
