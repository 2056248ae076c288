#include "QVPDFKit/QVPDFDrawableCopy.h"

#include "QVPDFKit/QVPDFEngines.h"
#include "QVPDFKit/QVPDFFormAppearances.h"
#include "QVPDFKit/QVPDFPageCopy.h"
#include "platform/log/Log.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPdfDocument>
#include <QThread>

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

std::atomic<int> g_copiesMade{0};

// Objects looked at for one page: far more than any real page draws, few enough that a hostile page cannot make
// the first render of a page slow.
constexpr int kMaxVisitsPerPage = 20000;
// Images whose data would decode to more than this are not measured; their declared count is trusted.
constexpr std::uint64_t kMaxMeasuredBytes = std::uint64_t(1) << 30;
// The part of a JPEG stream searched for its frame header (which follows any embedded metadata).
constexpr std::size_t kJpegHeadBytes = 256 * 1024;

// Ends a stream's decoding early by throwing out of the pipeline.
struct EnoughData : std::runtime_error {
    EnoughData() : std::runtime_error("enough data") {}
};

// Counts a stream's bytes and keeps the first few, stopping the decoding once more than `stopAfter` came.
class Probe final : public Pipeline {
public:
    Probe(std::size_t keep, std::uint64_t stopAfter)
        : Pipeline("probe", nullptr), m_keep(keep), m_stopAfter(stopAfter) {}
    void write(unsigned char const* data, std::size_t length) override {
        if (m_head.size() < m_keep) {
            m_head.append(reinterpret_cast<const char*>(data), std::min(length, m_keep - m_head.size()));
        }
        m_count += length;
        if (m_count > m_stopAfter) {
            throw EnoughData();
        }
    }
    void finish() override {}

    const std::string& head() const { return m_head; }
    std::uint64_t count() const { return m_count; }

private:
    std::size_t m_keep;
    std::uint64_t m_stopAfter;
    std::string m_head;
    std::uint64_t m_count = 0;
};

// Runs `stream`'s data through `probe`, decoded as `level` allows; false when it could not be read to the end (a
// probe that stopped early has still seen what it wanted).
bool probeStream(QPDFObjectHandle stream, Probe& probe, qpdf_stream_decode_level_e level) {
    try {
        bool filtered = false;
        return stream.pipeStreamData(&probe, &filtered, 0, level, true, false);
    } catch (const EnoughData&) {
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

std::optional<int> intValue(QPDFObjectHandle object, long long low, long long high) {
    if (!object.isInteger()) {
        return std::nullopt;
    }
    const long long value = object.getIntValue();
    if (value < low || value > high) {
        return std::nullopt;
    }
    return static_cast<int>(value);
}

bool isDeviceCount(int components) {
    return components == 1 || components == 3 || components == 4;
}

QPDFObjectHandle deviceSpace(int components) {
    return QPDFObjectHandle::newName(components == 1 ? "/DeviceGray" : components == 3 ? "/DeviceRGB" : "/DeviceCMYK");
}

// What one walk does: finds (and in the copy, rewrites) colour spaces the pixel engine cannot draw. Remembers
// what it learnt about each profile and object across the pages of one walk.
class ColourWalk {
public:
    ColourWalk(QPDF& qpdf, bool rewrite) : m_qpdf(qpdf), m_rewrite(rewrite) {}

    // Walks the page at `pageIndex`; true when it draws something the engine cannot draw (in the copy: did).
    bool walkPage(int pageIndex);
    int rewritten() const { return m_rewritten; }

private:
    struct Profile {
        bool undrawable = false;
        // The component counts the dictionary declares and the profile's own colour space holds, 0 if unknown.
        int declared = 0;
        int own = 0;
    };

    bool visitOnce(const QPDFObjectHandle& object);
    Profile profile(QPDFObjectHandle stream);
    // The ICC profile stream of an ICC-based space the engine cannot draw, or null.
    QPDFObjectHandle undrawableIcc(QPDFObjectHandle space);
    void walkResources(QPDFObjectHandle resources);
    void checkNamedSpaces(QPDFObjectHandle spaces);
    void checkImage(QPDFObjectHandle image);
    std::optional<int> imageComponents(QPDFObjectHandle image);
    std::optional<int> paletteComponents(QPDFObjectHandle indexed);
    // The space to draw in for `space` (an ICC-based one or an indexed one over it) when the engine cannot draw
    // it, `components` being what the data says (0 when it does not say); null when it can, or nothing fits.
    QPDFObjectHandle replacement(QPDFObjectHandle space, int components);

    QPDF& m_qpdf;
    bool m_rewrite;
    bool m_found = false;
    int m_rewritten = 0;
    int m_visits = 0;
    std::set<QPDFObjGen> m_visited;
    std::map<QPDFObjGen, Profile> m_profiles;
    std::vector<QPDFObjectHandle> m_waiting;
};

bool ColourWalk::visitOnce(const QPDFObjectHandle& object) {
    if (++m_visits > kMaxVisitsPerPage) {
        return false;
    }
    if (!object.isIndirect()) {
        return true;
    }
    return m_visited.insert(object.getObjGen()).second;
}

ColourWalk::Profile ColourWalk::profile(QPDFObjectHandle stream) {
    const QPDFObjGen id = stream.getObjGen();
    if (stream.isIndirect()) {
        if (auto known = m_profiles.find(id); known != m_profiles.end()) {
            return known->second;
        }
    }
    Profile result;
    result.declared = intValue(stream.getDict().getKey("/N"), 1, 4).value_or(0);
    // The profile's header names its colour space in bytes 16 to 19.
    Probe probe(20, 20);
    probeStream(stream, probe, qpdf_dl_generalized);
    if (probe.head().size() >= 20) {
        const std::string space = probe.head().substr(16, 4);
        if (space == "GRAY") {
            result.own = 1;
        } else if (space == "RGB " || space == "Lab " || space == "XYZ ") {
            result.own = 3;
        } else if (space == "CMYK") {
            result.own = 4;
        }
    }
    result.undrawable = result.declared != 0 && result.own != 0 && result.declared != result.own;
    if (stream.isIndirect()) {
        m_profiles.emplace(id, result);
    }
    return result;
}

QPDFObjectHandle ColourWalk::undrawableIcc(QPDFObjectHandle space) {
    if (!space.isArray() || space.getArrayNItems() < 2 || !space.getArrayItem(0).isNameAndEquals("/ICCBased")) {
        return QPDFObjectHandle::newNull();
    }
    QPDFObjectHandle stream = space.getArrayItem(1);
    if (!stream.isStream() || !profile(stream).undrawable) {
        return QPDFObjectHandle::newNull();
    }
    return stream;
}

QPDFObjectHandle ColourWalk::replacement(QPDFObjectHandle space, int components) {
    if (QPDFObjectHandle icc = undrawableIcc(space); !icc.isNull()) {
        // The data decides; where it does not say, the declared count, which the data is read by elsewhere.
        const Profile known = profile(icc);
        const int count = isDeviceCount(components)       ? components
                          : isDeviceCount(known.declared) ? known.declared
                                                          : known.own;
        return isDeviceCount(count) ? deviceSpace(count) : QPDFObjectHandle::newNull();
    }
    if (space.isArray() && space.getArrayNItems() == 4 && space.getArrayItem(0).isNameAndEquals("/Indexed")) {
        QPDFObjectHandle base = space.getArrayItem(1);
        if (undrawableIcc(base).isNull()) {
            return QPDFObjectHandle::newNull();
        }
        QPDFObjectHandle baseSpace = replacement(base, paletteComponents(space).value_or(0));
        if (baseSpace.isNull()) {
            return baseSpace;
        }
        return QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>{space.getArrayItem(0), baseSpace,
                                                                        space.getArrayItem(2), space.getArrayItem(3)});
    }
    return QPDFObjectHandle::newNull();
}

// How many components each entry of an indexed space's palette has, judged by the palette's length.
std::optional<int> ColourWalk::paletteComponents(QPDFObjectHandle indexed) {
    const std::optional<int> highest = intValue(indexed.getArrayItem(2), 0, 255);
    if (!highest) {
        return std::nullopt;
    }
    QPDFObjectHandle lookup = indexed.getArrayItem(3);
    std::uint64_t length = 0;
    const std::uint64_t entries = std::uint64_t(*highest) + 1;
    if (lookup.isString()) {
        length = lookup.getStringValue().size();
    } else if (lookup.isStream()) {
        Probe probe(0, entries * 4);
        probeStream(lookup, probe, qpdf_dl_generalized);
        length = probe.count();
    } else {
        return std::nullopt;
    }
    for (int components : {4, 3, 1}) {
        if (length >= entries * std::uint64_t(components)) {
            return components;
        }
    }
    return std::nullopt;
}

// The frame header's component count of a baseline or progressive JPEG, found by walking its markers.
std::optional<int> jpegComponents(const std::string& data) {
    std::size_t at = 2;
    if (data.size() < 4 || static_cast<unsigned char>(data[0]) != 0xff || static_cast<unsigned char>(data[1]) != 0xd8) {
        return std::nullopt;
    }
    while (at + 4 <= data.size()) {
        if (static_cast<unsigned char>(data[at]) != 0xff) {
            return std::nullopt;
        }
        const unsigned char marker = static_cast<unsigned char>(data[at + 1]);
        if (marker == 0xff) {
            ++at;  // fill byte
            continue;
        }
        const std::size_t length =
            (std::size_t(static_cast<unsigned char>(data[at + 2])) << 8) | static_cast<unsigned char>(data[at + 3]);
        const bool frame = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
        if (frame) {
            if (at + 10 > data.size()) {
                return std::nullopt;
            }
            return static_cast<unsigned char>(data[at + 9]);
        }
        if (length < 2) {
            return std::nullopt;
        }
        at += 2 + length;
    }
    return std::nullopt;
}

// How many components per pixel the image's data holds: from a JPEG's own header, else from the length of its
// decoded samples against its size and depth. Nothing when neither says.
std::optional<int> ColourWalk::imageComponents(QPDFObjectHandle image) {
    QPDFObjectHandle dictionary = image.getDict();
    QPDFObjectHandle filter = dictionary.getKey("/Filter");
    if (filter.isArray() && filter.getArrayNItems() == 1) {
        filter = filter.getArrayItem(0);
    }
    if (filter.isNameAndEquals("/DCTDecode")) {
        Probe probe(kJpegHeadBytes, kJpegHeadBytes);
        probeStream(image, probe, qpdf_dl_none);
        return jpegComponents(probe.head());
    }
    const std::optional<int> width = intValue(dictionary.getKey("/Width"), 1, 1 << 20);
    const std::optional<int> height = intValue(dictionary.getKey("/Height"), 1, 1 << 20);
    const std::optional<int> bits = intValue(dictionary.getKey("/BitsPerComponent"), 1, 16);
    if (!width || !height || !bits) {
        return std::nullopt;
    }
    const auto bytesFor = [&](int components) {
        return (std::uint64_t(*width) * std::uint64_t(components) * std::uint64_t(*bits) + 7) / 8 *
               std::uint64_t(*height);
    };
    if (bytesFor(4) > kMaxMeasuredBytes) {
        return std::nullopt;
    }
    Probe probe(0, bytesFor(4));
    // Filters qpdf cannot undo (other image codings) leave the data unmeasured.
    bool filtered = false;
    try {
        if (!image.pipeStreamData(&probe, &filtered, 0, qpdf_dl_generalized, true, false) && probe.count() == 0) {
            return std::nullopt;
        }
    } catch (const EnoughData&) {
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!filtered && !filter.isNull()) {
        return std::nullopt;
    }
    for (int components : {4, 3, 1}) {
        if (probe.count() >= bytesFor(components)) {
            return components;
        }
    }
    return std::nullopt;
}

void ColourWalk::checkImage(QPDFObjectHandle image) {
    QPDFObjectHandle dictionary = image.getDict();
    QPDFObjectHandle space = dictionary.getKey("/ColorSpace");
    const bool iccHere = !undrawableIcc(space).isNull();
    const bool indexedHere = !iccHere && space.isArray() && space.getArrayNItems() == 4 &&
                             space.getArrayItem(0).isNameAndEquals("/Indexed") &&
                             !undrawableIcc(space.getArrayItem(1)).isNull();
    if (!iccHere && !indexedHere) {
        return;
    }
    m_found = true;
    if (!m_rewrite) {
        return;
    }
    QPDFObjectHandle replaced = replacement(space, iccHere ? imageComponents(image).value_or(0) : 0);
    if (replaced.isNull()) {
        return;
    }
    dictionary.replaceKey("/ColorSpace", replaced);
    ++m_rewritten;
    // A decode array holds a pair per component of the space it was written for; one that no longer fits the new
    // space would make the engine refuse the image again.
    QPDFObjectHandle decode = dictionary.getKey("/Decode");
    if (iccHere && decode.isArray()) {
        const int components = replaced.isNameAndEquals("/DeviceGray")  ? 1
                               : replaced.isNameAndEquals("/DeviceRGB") ? 3
                                                                        : 4;
        if (decode.getArrayNItems() != 2 * components) {
            dictionary.removeKey("/Decode");
        }
    }
}

// Named colour spaces serve inline images, whose data is not looked at here: their declared count decides.
void ColourWalk::checkNamedSpaces(QPDFObjectHandle spaces) {
    if (!spaces.isDictionary()) {
        return;
    }
    for (const std::string& name : spaces.getKeys()) {
        if (m_visits > kMaxVisitsPerPage) {
            return;
        }
        ++m_visits;
        QPDFObjectHandle space = spaces.getKey(name);
        QPDFObjectHandle replaced = replacement(space, 0);
        if (replaced.isNull()) {
            continue;
        }
        m_found = true;
        if (m_rewrite) {
            spaces.replaceKey(name, replaced);
            ++m_rewritten;
        }
    }
}

void ColourWalk::walkResources(QPDFObjectHandle resources) {
    if (!resources.isDictionary() || !visitOnce(resources)) {
        return;
    }
    checkNamedSpaces(resources.getKey("/ColorSpace"));
    const auto each = [&](const char* key, const auto& fn) {
        QPDFObjectHandle group = resources.getKey(key);
        if (!group.isDictionary()) {
            return;
        }
        for (const std::string& name : group.getKeys()) {
            QPDFObjectHandle entry = group.getKey(name);
            if (!visitOnce(entry)) {
                continue;
            }
            fn(entry);
        }
    };
    each("/XObject", [&](QPDFObjectHandle xobject) {
        if (!xobject.isStream()) {
            return;
        }
        QPDFObjectHandle dictionary = xobject.getDict();
        QPDFObjectHandle subtype = dictionary.getKey("/Subtype");
        if (subtype.isNameAndEquals("/Image")) {
            checkImage(xobject);
        } else if (subtype.isNameAndEquals("/Form")) {
            m_waiting.push_back(dictionary.getKey("/Resources"));
        }
    });
    each("/Pattern", [&](QPDFObjectHandle pattern) {
        if (pattern.isStream()) {
            m_waiting.push_back(pattern.getDict().getKey("/Resources"));
        }
    });
    each("/ExtGState", [&](QPDFObjectHandle state) {
        QPDFObjectHandle mask = state.isDictionary() ? state.getKey("/SMask") : QPDFObjectHandle::newNull();
        QPDFObjectHandle group = mask.isDictionary() ? mask.getKey("/G") : QPDFObjectHandle::newNull();
        if (group.isStream()) {
            m_waiting.push_back(group.getDict().getKey("/Resources"));
        }
    });
}

bool ColourWalk::walkPage(int pageIndex) {
    const std::vector<QPDFObjectHandle>& pages = m_qpdf.getAllPages();
    if (pageIndex < 0 || static_cast<std::size_t>(pageIndex) >= pages.size()) {
        return false;
    }
    QPDFObjectHandle page = pages[static_cast<std::size_t>(pageIndex)];
    m_found = false;
    m_visits = 0;
    m_waiting.clear();
    // Resources are inherited from the page tree; qpdf's own lookup is bounded by the depth it accepted.
    QPDFObjectHandle resources = page.getKey("/Resources");
    for (QPDFObjectHandle node = page.getKey("/Parent");
         resources.isNull() && node.isDictionary() && m_visits < kMaxVisitsPerPage; node = node.getKey("/Parent")) {
        ++m_visits;
        resources = node.getKey("/Resources");
    }
    m_waiting.push_back(resources);
    QPDFObjectHandle annotations = page.getKey("/Annots");
    if (annotations.isArray()) {
        const int count = std::min(annotations.getArrayNItems(), kMaxVisitsPerPage);
        for (int index = 0; index < count; ++index) {
            QPDFObjectHandle annotation = annotations.getArrayItem(index);
            QPDFObjectHandle appearances =
                annotation.isDictionary() ? annotation.getKey("/AP") : QPDFObjectHandle::newNull();
            QPDFObjectHandle normal =
                appearances.isDictionary() ? appearances.getKey("/N") : QPDFObjectHandle::newNull();
            if (normal.isStream()) {
                m_waiting.push_back(normal.getDict().getKey("/Resources"));
            } else if (normal.isDictionary()) {
                for (const std::string& state : normal.getKeys()) {
                    QPDFObjectHandle stream = normal.getKey(state);
                    if (stream.isStream() && ++m_visits <= kMaxVisitsPerPage) {
                        m_waiting.push_back(stream.getDict().getKey("/Resources"));
                    }
                }
            }
        }
    }
    while (!m_waiting.empty() && m_visits <= kMaxVisitsPerPage && (m_rewrite || !m_found)) {
        QPDFObjectHandle next = std::move(m_waiting.back());
        m_waiting.pop_back();
        walkResources(next);
    }
    return m_found;
}

// Whether a stream's /Filter is a list that names a filter through a reference (`[14 0 R]`, the name in an object of
// its own). Readers resolve it; the pixel engine takes the stream for one it cannot decode and leaves it out, so that
// an image or a whole page's content shows white.
bool filterListHoldsReference(QPDFObjectHandle stream) {
    QPDFObjectHandle filter = stream.getDict().getKey("/Filter");
    if (!filter.isArray()) {
        return false;
    }
    const int count = std::min(filter.getArrayNItems(), kMaxVisitsPerPage);
    for (int index = 0; index < count; ++index) {
        if (filter.getArrayItem(index).isIndirect()) {
            return true;
        }
    }
    return false;
}

// The same list with every name written in place.
void writeFilterListInPlace(QPDFObjectHandle stream) {
    QPDFObjectHandle dictionary = stream.getDict();
    std::vector<QPDFObjectHandle> names;
    for (QPDFObjectHandle item : dictionary.getKey("/Filter").getArrayAsVector()) {
        names.push_back(item.isIndirect() && item.isName() ? QPDFObjectHandle::newName(item.getName()) : item);
    }
    dictionary.replaceKey("/Filter", QPDFObjectHandle::newArray(names));
}

// Finds (and in the copy, rewrites) the streams a page draws whose filter list holds a reference: its content, what
// its resources hold (images, forms, patterns, shadings, fonts and their programs, soft masks, at any depth) and its
// annotations' appearances, walked with a list of its own and the same bound on the objects visited as above. Other
// pages (an annotation's /P, a destination) and the page tree are not entered.
class FilterWalk {
public:
    FilterWalk(QPDF& qpdf, bool rewrite) : m_qpdf(qpdf), m_rewrite(rewrite) {}

    bool walkPage(int pageIndex) {
        const std::vector<QPDFObjectHandle>& pages = m_qpdf.getAllPages();
        if (pageIndex < 0 || static_cast<std::size_t>(pageIndex) >= pages.size()) {
            return false;
        }
        QPDFObjectHandle page = pages[static_cast<std::size_t>(pageIndex)];
        bool found = false;
        int visits = 0;
        std::set<QPDFObjGen> visited;
        std::vector<QPDFObjectHandle> waiting;
        waiting.push_back(page.getKey("/Contents"));
        QPDFObjectHandle resources = page.getKey("/Resources");
        for (QPDFObjectHandle node = page.getKey("/Parent");
             resources.isNull() && node.isDictionary() && visits < kMaxVisitsPerPage; node = node.getKey("/Parent")) {
            ++visits;
            resources = node.getKey("/Resources");
        }
        waiting.push_back(resources);
        QPDFObjectHandle annotations = page.getKey("/Annots");
        if (annotations.isArray()) {
            const int count = std::min(annotations.getArrayNItems(), kMaxVisitsPerPage);
            for (int index = 0; index < count; ++index) {
                QPDFObjectHandle annotation = annotations.getArrayItem(index);
                if (annotation.isDictionary()) {
                    waiting.push_back(annotation.getKey("/AP"));
                }
            }
        }
        while (!waiting.empty() && ++visits <= kMaxVisitsPerPage && (m_rewrite || !found)) {
            QPDFObjectHandle object = std::move(waiting.back());
            waiting.pop_back();
            if (object.isIndirect() && !visited.insert(object.getObjGen()).second) {
                continue;
            }
            QPDFObjectHandle dictionary = object;
            if (object.isStream()) {
                if (filterListHoldsReference(object)) {
                    found = true;
                    if (m_rewrite) {
                        writeFilterListInPlace(object);
                    }
                }
                dictionary = object.getDict();
            }
            if (dictionary.isDictionary()) {
                if (dictionary.isPageObject() || dictionary.isPagesObject()) {
                    continue;
                }
                for (const std::string& key : dictionary.getKeys()) {
                    if (key != "/Parent" && key != "/P") {
                        waiting.push_back(dictionary.getKey(key));
                    }
                }
            } else if (object.isArray()) {
                const int count = std::min(object.getArrayNItems(), kMaxVisitsPerPage);
                for (int index = 0; index < count; ++index) {
                    waiting.push_back(object.getArrayItem(index));
                }
            }
        }
        return found;
    }

private:
    QPDF& m_qpdf;
    bool m_rewrite;
};

}  // namespace

QVPDFDrawableCopy::QVPDFDrawableCopy(int pageCount)
    : m_verdicts(new std::atomic<Verdict>[static_cast<std::size_t>(std::max(pageCount, 0))]),
      m_pageCount(std::max(pageCount, 0)) {
    for (int index = 0; index < m_pageCount; ++index) {
        m_verdicts[static_cast<std::size_t>(index)].store(Verdict::Unknown);
    }
}

QVPDFDrawableCopy::~QVPDFDrawableCopy() = default;

bool QVPDFDrawableCopy::pageNeedsCopy(QPDF& qpdf, int pageIndex) {
    if (qvpdf::formappearances::pageShowsFormFields(qpdf, pageIndex)) {
        return true;
    }
    try {
        ColourWalk walk(qpdf, false);
        if (walk.walkPage(pageIndex)) {
            return true;
        }
        FilterWalk filters(qpdf, false);
        return filters.walkPage(pageIndex);
    } catch (const std::exception&) {
        // A page whose objects cannot be read is not one this copy can mend.
        return false;
    }
}

QByteArray QVPDFDrawableCopy::writeCopy(QPDF& qpdf, qint64 fileSize, QString* failure, int* rewritten) {
    QString reason;
    try {
        // The pages alone, in a document of their own, where the rewriting and the form fields' new objects cost what
        // the pages hold: in the file's own instance, the first new object had qpdf read every object of the file.
        QPDF copy;
        copy.emptyPDF();
        copy.setSuppressWarnings(true);
        // Of the catalogue, what changes what a page shows: optional content, and the form the fields are drawn from.
        if (!qvpdf::pagecopy::copyPages(qpdf, copy, fileSize, {"/OCProperties", "/AcroForm"}, &reason)) {
            if (failure) {
                *failure = reason;
            }
            return {};
        }
        ColourWalk walk(copy, true);
        FilterWalk filters(copy, true);
        const int pages = static_cast<int>(copy.getAllPages().size());
        for (int index = 0; index < pages; ++index) {
            walk.walkPage(index);
            filters.walkPage(index);
        }
        if (rewritten) {
            *rewritten = walk.rewritten();
        }
        const int appearances = qvpdf::formappearances::drawFormFields(copy);
        if (appearances > 0) {
            LOG_INFO(QStringLiteral("Made %1 form field appearances for the drawable copy").arg(appearances));
        }
        return qvpdf::pagecopy::written(copy, qvpdf::pagecopy::Streams::Filtered);
    } catch (const std::exception& exception) {
        if (failure) {
            *failure = QStringLiteral("the copy cannot be written (%1)").arg(QString::fromLocal8Bit(exception.what()));
        }
        return {};
    }
}

int QVPDFDrawableCopy::copiesMade() {
    return g_copiesMade.load();
}

bool QVPDFDrawableCopy::ensureCopy(const QVPDFEngines& engines) {
    if (m_state != CopyState::NotTried) {
        return m_state == CopyState::Made;
    }
    m_state = CopyState::Failed;
    const QString name = QFileInfo(engines.filePath()).fileName();
    // From the shared instance, which the copy only reads (it rewrites its own objects): a separate one would read the
    // file's whole table again, which on a table of 300,000 entries cost two seconds and a hundred megabytes. The
    // lock is held while the pages are copied and written, within the bounds of every copy of pages.
    int rewritten = 0;
    QString failure;
    const qint64 fileSize = QFileInfo(engines.filePath()).size();
    const QByteArray bytes =
        engines.withQpdf([&](QPDF& qpdf) { return writeCopy(qpdf, fileSize, &failure, &rewritten); });
    if (bytes.isEmpty()) {
        LOG_WARN(QStringLiteral("No drawable copy of %1: %2").arg(name, failure));
        return false;
    }
    QVPDFEngines::PdfDocumentPtr document = QVPDFEngines::loadPdfDocument(bytes, &failure);
    if (!document || document->pageCount() != engines.pageCount()) {
        LOG_WARN(QStringLiteral("No drawable copy of %1: %2")
                     .arg(name, document ? QStringLiteral("its page count differs") : failure));
        return false;
    }
    // Made on whichever render thread got here first, which may end before the file is closed; the document then
    // lives on the application's thread, as the file's own does.
    if (QCoreApplication* app = QCoreApplication::instance(); app && document->thread() != app->thread()) {
        document->moveToThread(app->thread());
    }
    m_document = std::move(document);
    m_state = CopyState::Made;
    g_copiesMade.fetch_add(1);
    LOG_INFO(QStringLiteral("Made a drawable copy of %1 (%2 colour spaces replaced, %3 bytes)")
                 .arg(name)
                 .arg(rewritten)
                 .arg(bytes.size()));
    return true;
}

QPdfDocument* QVPDFDrawableCopy::documentFor(const QVPDFEngines& engines, int pageNumber) {
    if (pageNumber < 1 || pageNumber > m_pageCount) {
        return nullptr;
    }
    std::atomic<Verdict>& verdict = m_verdicts[static_cast<std::size_t>(pageNumber - 1)];
    Verdict known = verdict.load();
    if (known == Verdict::Own) {
        return nullptr;
    }
    std::lock_guard lock(m_mutex);
    known = verdict.load();
    if (known == Verdict::Unknown) {
        const bool needs = engines.withQpdf([&](QPDF& qpdf) { return pageNeedsCopy(qpdf, pageNumber - 1); });
        if (!needs) {
            verdict.store(Verdict::Own);
            return nullptr;
        }
        verdict.store(Verdict::Copy);
        const QString name = QFileInfo(engines.filePath()).fileName();
        if (ensureCopy(engines)) {
            LOG_INFO(QStringLiteral("Page %1 of %2 is drawn from its drawable copy").arg(pageNumber).arg(name));
        } else {
            LOG_WARN(QStringLiteral("Page %1 of %2 draws images the pixel engine cannot draw and may show blank")
                         .arg(pageNumber)
                         .arg(name));
        }
    }
    return m_state == CopyState::Made ? m_document.get() : nullptr;
}
