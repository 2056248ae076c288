/*
 * Builds a fixed set of twelve demo PDF specs, renders them, and serves their bytes and the media
 * files their annotations point at. makeVariants() assembles each PdfSpec through VariantBuilder,
 * which also collects the media paths and video-service ids the annotations use; the constructor
 * stores specs and lists together. build() must then succeed before bytesFor() and writeDocument()
 * return anything, because they read the rendered bytes. Any non-negative document index maps onto
 * a variant by modulo, so many documents share a few files. assetContent() and assetWebFilm()
 * regenerate each media file on demand from its entry in kAssets.
 */
#include "emulator/generator/PdfPool.h"

#include "emulator/generator/AnnotationUris.h"
#include "emulator/generator/MediaFactory.h"
#include "emulator/generator/VideoFactory.h"

#include <QFile>

#include <algorithm>
#include <array>
#include <utility>

namespace emulator {

namespace {

// Media files the variants point at, with how each is made. Slideshows mix two folders and both image types so
// that the app meets full and relative entries and both offline extensions.
enum class AssetKind { Photo, Cover, Tone, Clip };

// One generated media file: the path a variant links to, and the generator input that produces it.
// The path must match the SlideImage or video path spelled in makeVariants(), or assetContent()
// answers empty for it.
struct AssetRecipe {
    const char* path;
    AssetKind kind;
    // Photos and covers use it as a seed, so the same path always yields the same picture. Cover
    // entries use 101 and 102, whose last two digits become the "Detail 1" and "Detail 2" labels
    // drawn on them.
    int parameter;  // seed for pictures and clips, frequency for tones
    // Left at zero for every kind except Clip, which passes both sizes to the AVI and WebM
    // generators.
    int width = 0;  // clips: the picture size
    int height = 0;
};

// Clips run three seconds at twelve frames per second: long enough to be seen playing and looping, small enough
// (a few hundred kilobytes) to generate on every test run.
constexpr int kClipFrames = 36;

// The element type and count are deduced from the initialisers, so a new recipe needs only a new
// line here. Lookups walk the array in order and stop at the first exact path match.
constexpr std::array kAssets = {
    AssetRecipe{"media/slides/slide-01.jpg", AssetKind::Photo, 1},
    AssetRecipe{"media/slides/slide-02.jpg", AssetKind::Photo, 2},
    AssetRecipe{"media/slides/slide-03.jpg", AssetKind::Photo, 3},
    AssetRecipe{"media/slides/slide-04.jpg", AssetKind::Photo, 4},
    AssetRecipe{"media/slides/slide-05.jpg", AssetKind::Photo, 5},
    AssetRecipe{"media/slides/slide-06.jpg", AssetKind::Photo, 6},
    AssetRecipe{"media/gallery/detail-01.png", AssetKind::Cover, 101},
    AssetRecipe{"media/gallery/detail-02.png", AssetKind::Cover, 102},
    AssetRecipe{"media/clips/tone-660.wav", AssetKind::Tone, 660},
    AssetRecipe{"media/clips/demo-clip.avi", AssetKind::Clip, 1, 320, 240},
    AssetRecipe{"media/streams/demo-360.avi", AssetKind::Clip, 2, 640, 360},
    AssetRecipe{"media/streams/demo-240.avi", AssetKind::Clip, 3, 426, 240},
};

// start() draws three of these twelve per page by modulo, so adding or removing a sentence changes
// the text of every page of every variant.
constexpr std::array kSentences = {
    "Our catalogue lists every product with its order number, dimensions and delivery time.",
    "Prices are given per unit and exclude value added tax unless the table says otherwise.",
    "The sales team visits trade fairs in spring and autumn and presents the new range there.",
    "Each product passes a quality inspection before it leaves the warehouse.",
    "Customers in the north region receive deliveries from the central depot within two days.",
    "Volume discounts start at fifty units and apply to the whole order.",
    "Spare parts stay available for ten years after a product leaves the catalogue.",
    "The service hotline answers on working days from eight in the morning to six in the evening.",
    "Samples can be ordered free of charge through your sales representative.",
    "All measurements are in millimetres; weights are given in kilograms.",
    "The warranty covers material defects and workmanship for three years.",
    "Training sessions for dealers take place every quarter at our headquarters.",
};

constexpr QSizeF kA4Portrait{595, 842};
constexpr QSizeF kA4Landscape{842, 595};
constexpr QSizeF kLetter{612, 792};
constexpr QSizeF kA5Portrait{420, 595};
constexpr QSizeF kWideSlide{960, 540};

// Builds the variants and remembers which media files their annotations use.
class VariantBuilder {
public:
    // The base address is not checked here; the URI helpers answer empty for a base they cannot
    // use, and build() rejects that before rendering.
    explicit VariantBuilder(QString baseUrl) : m_base(std::move(baseUrl)) {}

    // Every page gets body text, so PdfSpec's heading-only case never arises for these variants.
    // The variant number feeds both the marker and the sentence choice.
    PdfSpec start(int variant, const QString& title, int pageCount, QSizeF pageSize) {
        PdfSpec spec;
        spec.title = title;
        spec.author = QStringLiteral("Folioro Demo Sales");
        spec.pageCount = pageCount;
        spec.pageSize = pageSize;
        // Worked example: variant 1, page 2 gets the marker "Marker v01p02." and then sentence
        // indices (5 + 6 + s) % 12, which are 11, 0 and 1.
        for (int page = 1; page <= pageCount; ++page) {
            // The marker gives every page of every variant a word no other page has, for text search tests.
            QString text =
                QStringLiteral("Marker v%1p%2. ").arg(variant, 2, 10, QChar(u'0')).arg(page, 2, 10, QChar(u'0'));
            for (int s = 0; s < 3; ++s) {
                // QLatin1String reads the literal as Latin-1, which fits these plain-ASCII
                // sentences.
                text += QLatin1String(kSentences[static_cast<size_t>(variant * 5 + page * 3 + s) % kSentences.size()]);
                text += u' ';
            }
            // Drops the trailing space the loop appended after the third sentence.
            spec.pageTexts.push_back(text.trimmed());
        }
        return spec;
    }

    // Left column of the lower page area, one slot per link.
    static QRectF linkSlot(const QSizeF& page, int slot) {
        // Rectangles are in PDF points with the origin at the bottom left. On A4 portrait the
        // margin is 47.6, so slot 0 spans y 53.6 to 77.6 and slot 1 spans y 83.6 to 107.6, each
        // 214.2 wide. That leaves a 6-point gap between slots.
        const double margin = std::min(page.width(), page.height()) * 0.08;
        return {margin, margin + 6 + slot * 30.0, page.width() * 0.36, 24};
    }

    // Middle band of the page, right of centre, clear of the paragraph above and of the links and shapes below;
    // slot 1 overlaps slot 0 so that stacking order matters.
    static QRectF mediaSlot(const QSizeF& page, int slot) {
        // On A4 landscape (842 by 595) slot 0 is x 378.9, y 178.5, 415.5 by 178.5. Slot 1 moves to
        // x 482.8, y 214.2 and shrinks to 311.6 by 142.8. It keeps the same right edge (794.4) and
        // top edge (357), so it covers slot 0's top-right part.
        const double margin = std::min(page.width(), page.height()) * 0.08;
        const double width = page.width() * 0.55 - margin;
        const double height = page.height() * 0.3;
        return {page.width() * 0.45 + slot * width * 0.25, page.height() * 0.3 + slot * height * 0.2,
                width * (slot ? 0.75 : 1.0), height * (slot ? 0.8 : 1.0)};
    }

    // targetPage is the only field a page link uses. It must lie within the document's page count,
    // or renderPdf() fails for the whole variant.
    void pageLink(PdfSpec& spec, int page, int slot, int target) {
        spec.links.push_back({page, linkSlot(spec.pageSize, slot), PdfLink::InternalPage, target, {}});
    }

    void nameLink(PdfSpec& spec, int page, int slot, const QString& name) {
        // targetPage is filled with 1 only because the field must hold something. The name must
        // appear in spec.namedDestinations, or renderPdf() rejects the spec.
        spec.links.push_back({page, linkSlot(spec.pageSize, slot), PdfLink::NamedDestination, 1, name});
    }

    void uriLink(PdfSpec& spec, int page, int slot, const QString& uri) {
        spec.links.push_back({page, linkSlot(spec.pageSize, slot), PdfLink::ExternalUri, 1, uri});
    }

    // Every image path is recorded here, before the address is built, so usedAssets() lists each
    // file a slideshow can request. That includes images that appear only in a reversed or
    // transparent show.
    void slideshow(PdfSpec& spec, int page, int slot, const std::vector<SlideImage>& images,
                   const SlideshowOptions& options = {}) {
        for (const SlideImage& image : images) {
            m_used.append(image.path);
        }
        spec.mediaLinks.push_back(
            {page, mediaSlot(spec.pageSize, slot), PdfLink::ExternalUri, 1, slideshowUri(m_base, images, options)});
    }

    void video(PdfSpec& spec, int page, int slot, const QString& path, const VideoOptions& options = {}) {
        // A video's file path is recorded the same way. A service video records an id instead,
        // since it names no file under the media base.
        m_used.append(path);
        spec.mediaLinks.push_back(
            {page, mediaSlot(spec.pageSize, slot), PdfLink::ExternalUri, 1, videoUri(m_base, path, options)});
    }

    void serviceVideo(PdfSpec& spec, int page, int slot, const QString& id, const VideoOptions& options = {}) {
        m_videoIds.append(id);
        spec.mediaLinks.push_back(
            {page, mediaSlot(spec.pageSize, slot), PdfLink::ExternalUri, 1, videoServiceUri(m_base, id, options)});
    }

    // Sorting before removeDuplicates() gives a stable order for the same set of variants,
    // whatever order the variants used the files in. For example, slide-01.jpg used by three
    // variants appears once.
    QStringList usedAssets() const {
        QStringList list = m_used;
        list.sort();
        list.removeDuplicates();
        return list;
    }

    QStringList videoIds() const {
        QStringList list = m_videoIds;
        list.sort();
        list.removeDuplicates();
        return list;
    }

private:
    QString m_base;
    QStringList m_used;
    QStringList m_videoIds;
};

// The number is zero-padded to two digits, so slide(3) gives "media/slides/slide-03.jpg", matching
// the kAssets paths. A tap action is optional and empty by default.
SlideImage slide(int n, const QString& tapAction = {}) {
    return {QStringLiteral("media/slides/slide-%1.jpg").arg(n, 2, 10, QChar(u'0')), tapAction};
}

SlideImage detail(int n) {
    return {QStringLiteral("media/gallery/detail-%1.png").arg(n, 2, 10, QChar(u'0')), {}};
}

// Both paths are entries in kAssets, so assetContent() can generate them when the app fetches
// them.
const QString kFilm = QStringLiteral("media/clips/demo-clip.avi");
const QString kClip660 = QStringLiteral("media/clips/tone-660.wav");

}  // namespace

// Either output pointer may be null, in which case that list is dropped. The variants are pushed
// in order 0 to 11, and that position is what variantIndex() later selects.
std::vector<PdfSpec> PdfPool::makeVariants(const QString& mediaBaseUrl, QStringList* assetPaths,
                                           QStringList* serviceVideoIds) {
    VariantBuilder b(mediaBaseUrl);
    std::vector<PdfSpec> variants;

    {  // A single plain page: the smallest document a viewer must handle.
        variants.push_back(b.start(0, QStringLiteral("Company Profile"), 1, kA4Portrait));
    }
    {  // A contents page with page links and a flat outline.
        PdfSpec s = b.start(1, QStringLiteral("Product Catalogue 2024"), 4, kA4Portrait);
        s.outline = {{QStringLiteral("Contents"), 1, {}},
                     {QStringLiteral("Chairs"), 2, {}},
                     {QStringLiteral("Tables"), 3, {}},
                     {QStringLiteral("Lamps"), 4, {}}};
        // Targets 2, 3 and 4 land in slots 0, 1 and 2 on page 1, so the three contents links stack
        // down the left column.
        for (int target = 2; target <= 4; ++target) {
            b.pageLink(s, 1, target - 2, target);
        }
        b.pageLink(s, 4, 0, 1);
        variants.push_back(std::move(s));
    }
    {  // Wide slides, nested outline, links by name through a flat name tree.
        PdfSpec s = b.start(2, QStringLiteral("Quarterly Sales Presentation"), 6, kWideSlide);
        // Each outline entry is title, page and children; here "Summary" and the two "By ..."
        // entries are second-level items.
        s.outline = {{QStringLiteral("Overview"), 1, {{QStringLiteral("Summary"), 2, {}}}},
                     {QStringLiteral("Figures"),
                      3,
                      {{QStringLiteral("By region"), 4, {}}, {QStringLiteral("By product"), 5, {}}}},
                     {QStringLiteral("Contact"), 6, {}}};
        s.namedDestinations = {
            {QStringLiteral("summary"), 2}, {QStringLiteral("figures"), 3}, {QStringLiteral("contact"), 6}};
        b.nameLink(s, 1, 0, QStringLiteral("summary"));
        b.nameLink(s, 1, 1, QStringLiteral("figures"));
        b.nameLink(s, 1, 2, QStringLiteral("contact"));
        b.pageLink(s, 6, 0, 1);
        variants.push_back(std::move(s));
    }
    {  // Letter paper and addresses the app hands to the system.
        PdfSpec s = b.start(3, QStringLiteral("Price List"), 3, kLetter);
        b.uriLink(s, 1, 0, QStringLiteral("https://www.example.com/prices"));
        b.uriLink(s, 1, 1, QStringLiteral("mailto:sales@example.com"));
        b.uriLink(s, 2, 0, QStringLiteral("tel:+49301234567"));
        b.uriLink(s, 3, 0, QStringLiteral("http://www.example.org/catalogue?lang=en"));
        variants.push_back(std::move(s));
    }
    {  // Three outline levels, and enough names that the name tree is split into leaves.
        PdfSpec s = b.start(4, QStringLiteral("Technical Handbook"), 8, kA4Portrait);
        s.outline = {
            {QStringLiteral("Introduction"), 1, {}},
            {QStringLiteral("Installation"),
             2,
             {{QStringLiteral("Requirements"), 2, {}},
              {QStringLiteral("Assembly"), 3, {{QStringLiteral("Frame"), 3, {}}, {QStringLiteral("Panels"), 4, {}}}}}},
            {QStringLiteral("Operation"),
             5,
             {{QStringLiteral("Daily use"), 5, {}}, {QStringLiteral("Cleaning"), 6, {}}}},
            {QStringLiteral("Appendix"), 7, {{QStringLiteral("Spare parts"), 8, {}}}}};
        s.namedDestinations = {{QStringLiteral("assembly"), 3}, {QStringLiteral("cleaning"), 6},
                               {QStringLiteral("frame"), 3},    {QStringLiteral("introduction"), 1},
                               {QStringLiteral("panels"), 4},   {QStringLiteral("spare-parts"), 8}};
        b.nameLink(s, 1, 0, QStringLiteral("assembly"));
        b.nameLink(s, 1, 1, QStringLiteral("spare-parts"));
        b.pageLink(s, 1, 2, 5);
        b.nameLink(s, 4, 0, QStringLiteral("introduction"));
        b.pageLink(s, 8, 0, 2);
        variants.push_back(std::move(s));
    }
    {  // Slideshows: a plain one, and a reversed one whose images carry tap actions.
        PdfSpec s = b.start(5, QStringLiteral("Image Gallery"), 2, kA4Landscape);
        b.slideshow(s, 1, 0, {slide(1), slide(2), slide(3)});
        // Designated initialisers set only the named SlideshowOptions fields and leave the rest at
        // their defaults. The fields must follow the struct's declaration order.
        b.slideshow(s, 2, 0,
                    {slide(4, QStringLiteral("https://www.example.com/products/4")), slide(5),
                     slide(6, QStringLiteral("https://www.example.com/products/6"))},
                    {.reversed = true});
        variants.push_back(std::move(s));
    }
    {  // Videos: a film that waits for a tap, a sound that starts when its page shows.
        PdfSpec s = b.start(6, QStringLiteral("Product Video"), 3, kA4Portrait);
        b.video(s, 2, 0, kFilm);
        b.video(s, 3, 0, kClip660, {.autoplay = true});
        b.pageLink(s, 1, 0, 2);
        variants.push_back(std::move(s));
    }
    {  // Overlapping slideshows ordered by stacking index, a looping video, and plain navigation.
        PdfSpec s = b.start(7, QStringLiteral("Trade Fair Highlights"), 5, kWideSlide);
        s.outline = {
            {QStringLiteral("Stand"), 1, {}}, {QStringLiteral("Gallery"), 2, {}}, {QStringLiteral("Film"), 4, {}}};
        // The two shows use media slots 0 and 1, which overlap. The larger zIndex on the second
        // show is what decides which one is drawn on top.
        b.slideshow(s, 2, 0, {slide(1), slide(3), slide(5)}, {.zIndex = 2});
        b.slideshow(s, 2, 1, {slide(2), slide(4)}, {.zIndex = 5});
        b.video(s, 4, 0, kFilm, {.loop = true});
        b.pageLink(s, 1, 0, 2);
        b.pageLink(s, 1, 1, 4);
        b.pageLink(s, 5, 0, 1);
        variants.push_back(std::move(s));
    }
    {  // A long outline with an entry per page and previous/next links on every page.
        PdfSpec s = b.start(8, QStringLiteral("Reference Manual"), 12, kA4Portrait);
        for (int part = 0; part < 3; ++part) {
            // Part p covers pages 4p+1 to 4p+4: part 1 starts at page 1, part 3 at page 9. Each
            // section entry points at its own page.
            PdfOutlineItem item{QStringLiteral("Part %1").arg(part + 1), part * 4 + 1, {}};
            for (int page = part * 4 + 1; page <= part * 4 + 4; ++page) {
                item.children.push_back({QStringLiteral("Section %1").arg(page), page, {}});
            }
            s.outline.push_back(std::move(item));
        }
        // Slot 0 holds "previous" and slot 1 holds "next". Page 1 leaves slot 0 empty and page 12
        // leaves slot 1 empty, so the next link stays in the same place on every page.
        for (int page = 1; page <= 12; ++page) {
            if (page > 1) {
                b.pageLink(s, page, 0, page - 1);
            }
            if (page < 12) {
                b.pageLink(s, page, 1, page + 1);
            }
        }
        variants.push_back(std::move(s));
    }
    {  // One landscape poster: a transparent slideshow across two folders and both image types.
        PdfSpec s = b.start(9, QStringLiteral("Showroom Poster"), 1, kA4Landscape);
        b.slideshow(s, 1, 0,
                    {slide(2), slide(3), detail(1), detail(2), slide(6, QStringLiteral("mailto:showroom@example.com"))},
                    {.transparent = true});
        variants.push_back(std::move(s));
    }
    {  // Small pages; a video-service link, an outside address and a flat name tree.
        PdfSpec s = b.start(10, QStringLiteral("Pocket Guide"), 4, kA5Portrait);
        s.namedDestinations = {{QStringLiteral("start"), 1}, {QStringLiteral("tips"), 3}};
        s.outline = {{QStringLiteral("Start"), 1, {}}, {QStringLiteral("Tips"), 3, {}}};
        // Recorded through serviceVideo(), so the id ends up in serviceVideoIds rather than in the
        // asset paths.
        b.serviceVideo(s, 2, 0, QStringLiteral("dQw-demo_01"));
        b.uriLink(s, 4, 0, QStringLiteral("https://www.example.com/guide"));
        b.nameLink(s, 4, 1, QStringLiteral("tips"));
        variants.push_back(std::move(s));
    }
    {  // Everything at once over many pages.
        PdfSpec s = b.start(11, QStringLiteral("Complete Sales Kit"), 20, kA4Portrait);
        s.outline = {{QStringLiteral("Welcome"), 1, {}},
                     {QStringLiteral("Products"),
                      2,
                      {{QStringLiteral("Gallery"), 3, {}},
                       {QStringLiteral("Videos"), 5, {{QStringLiteral("Assembly film"), 5, {}}}}}},
                     {QStringLiteral("Prices"), 10, {}},
                     {QStringLiteral("Contact"), 20, {}}};
        s.namedDestinations = {{QStringLiteral("welcome"), 1},
                               {QStringLiteral("gallery"), 3},
                               {QStringLiteral("videos"), 5},
                               {QStringLiteral("prices"), 10},
                               {QStringLiteral("contact"), 20}};
        b.nameLink(s, 1, 0, QStringLiteral("gallery"));
        b.nameLink(s, 1, 1, QStringLiteral("videos"));
        b.pageLink(s, 1, 2, 10);
        b.uriLink(s, 1, 3, QStringLiteral("https://www.example.com/sales-kit"));
        b.slideshow(s, 3, 0, {slide(1), slide(2), detail(1), slide(3)});
        b.video(s, 5, 0, kClip660, {.autoplay = true, .loop = true});
        b.serviceVideo(s, 6, 0, QStringLiteral("demoClip42"), {.autoplay = true});
        // Pages 2 to 20 each link back to "welcome" in slot 0. Page 19 also gets a "contact" link
        // in slot 1, below it.
        for (int page = 2; page <= 20; ++page) {
            b.nameLink(s, page, 0, QStringLiteral("welcome"));
        }
        b.nameLink(s, 19, 1, QStringLiteral("contact"));
        variants.push_back(std::move(s));
    }

    if (assetPaths) {
        *assetPaths = b.usedAssets();
    }
    if (serviceVideoIds) {
        *serviceVideoIds = b.videoIds();
    }
    return variants;
}

PdfPool::PdfPool(const QString& mediaBaseUrl) {
    // Assigned in the body: m_assetPaths is declared after m_variants and must exist before makeVariants fills it.
    m_variants = makeVariants(mediaBaseUrl, &m_assetPaths, &m_serviceVideoIds);
}

bool PdfPool::build(QString* error) {
    // The address helpers answer empty for a base they cannot use; catch that before rendering anything.
    for (const PdfSpec& spec : m_variants) {
        for (const PdfLink& link : spec.mediaLinks) {
            if (link.target.isEmpty()) {
                if (error) {
                    *error = QStringLiteral("the media base address cannot carry slideshow and video addresses");
                }
                return false;
            }
        }
    }
    // The rendered documents are collected locally and moved into m_bytes only after all twelve
    // render. If one fails, the bytes from an earlier successful build stay as they were.
    std::vector<QByteArray> bytes;
    for (size_t i = 0; i < m_variants.size(); ++i) {
        const PdfSpec& spec = m_variants[i];
        QString reason;
        QByteArray pdf = renderPdf(spec, &reason);
        if (pdf.isEmpty()) {
            if (error) {
                *error = QStringLiteral("variant %1 (%2): %3").arg(i).arg(spec.title, reason);
            }
            return false;
        }
        bytes.push_back(std::move(pdf));
    }
    m_bytes = std::move(bytes);
    return true;
}

int PdfPool::variantIndex(int documentIndex) const {
    // Negative indices map to -1. Any other index wraps by modulo variantCount(): with a count of
    // twelve, document 25 uses variant 1.
    return documentIndex < 0 ? -1 : documentIndex % variantCount();
}

const PdfSpec& PdfPool::variantFor(int documentIndex) const {
    // std::max clamps the -1 for a negative index to 0, so a negative document index gets the
    // first variant's spec rather than an out-of-range access.
    return m_variants[static_cast<size_t>(std::max(0, variantIndex(documentIndex)))];
}

QByteArray PdfPool::bytesFor(int documentIndex) const {
    // The negative check comes before the lookup because variantIndex() would answer -1, which
    // would wrap to a huge size_t index.
    if (!isBuilt() || documentIndex < 0) {
        return {};
    }
    return m_bytes[static_cast<size_t>(variantIndex(documentIndex))];
}

bool PdfPool::writeDocument(int index, const QString& path, QString* error) const {
    if (!isBuilt() || index < 0) {
        if (error) {
            *error = isBuilt() ? QStringLiteral("negative document index") : QStringLiteral("the pool is not built");
        }
        return false;
    }
    const QByteArray& bytes = m_bytes[static_cast<size_t>(variantIndex(index))];
    QFile file(path);
    // Truncate drops any longer previous content at the path. A short write counts as a failure,
    // just like a failed open.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
        if (error) {
            *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        }
        return false;
    }
    return true;
}

// The lookup needs the exact relative path, with no normalisation; an unknown path answers an
// empty array. Each call generates the file anew from its recipe.
QByteArray PdfPool::assetContent(const QString& path) {
    for (const AssetRecipe& recipe : kAssets) {
        if (path != QLatin1String(recipe.path)) {
            continue;
        }
        switch (recipe.kind) {
            case AssetKind::Photo:
                return photoJpeg(800, 600, static_cast<quint32>(recipe.parameter));
            case AssetKind::Cover:
                // recipe.parameter % 100 turns 101 into the visible label "Detail 1", while the
                // full 101 still seeds the picture.
                return coverPng(QStringLiteral("Detail %1").arg(recipe.parameter % 100), 600, 450,
                                static_cast<quint32>(recipe.parameter));
            case AssetKind::Tone:
                return waveAudio(2000, recipe.parameter);
            case AssetKind::Clip:
                return demoClipAvi(recipe.width, recipe.height, kClipFrames, static_cast<quint32>(recipe.parameter));
        }
    }
    return {};
}

// Only Clip recipes have a WebM form; tones, photos and covers answer empty. Size, frame count and
// seed match the AVI so both encodings show the same clip.
QByteArray PdfPool::assetWebFilm(const QString& path) {
    for (const AssetRecipe& recipe : kAssets) {
        if (recipe.kind == AssetKind::Clip && path == QLatin1String(recipe.path)) {
            return demoClipWebM(recipe.width, recipe.height, kClipFrames, static_cast<quint32>(recipe.parameter));
        }
    }
    return {};
}

std::vector<PdfPool::ServiceStream> PdfPool::serviceStreams() {
    // Each entry pairs a label with a path from kAssets, so the stream file can be produced by
    // assetContent() and assetWebFilm().
    return {{QStringLiteral("18"), QStringLiteral("media/streams/demo-360.avi")},
            {QStringLiteral("36"), QStringLiteral("media/streams/demo-240.avi")}};
}

}  // namespace emulator
