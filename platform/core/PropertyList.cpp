#include "platform/core/PropertyList.h"

#include <QDateTime>
#include <QFile>
#include <QList>
#include <QSaveFile>
#include <QStringList>
#include <QtEndian>

#include <plist/plist.h>

#include <bit>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <unordered_map>
#include <vector>

namespace propertylist {
namespace {

struct NodeFree {
    void operator()(void* node) const { plist_free(node); }
};
using Node = std::unique_ptr<void, NodeFree>;

struct MallocFree {
    void operator()(void* buffer) const { std::free(buffer); }
};

struct XmlBufferFree {
    void operator()(char* buffer) const { plist_to_xml_free(buffer); }
};

struct BinaryBufferFree {
    void operator()(char* buffer) const { plist_to_bin_free(buffer); }
};

// 2001-01-01T00:00:00Z, where property-list time starts, in milliseconds since the Unix epoch.
constexpr qint64 kReferenceDateMs = 978307200000LL;

// Deeper nesting than any real settings or configuration file; refusing it keeps a hostile file from
// exhausting the stack of the recursive conversion.
constexpr int kMaxDepth = 256;

// Object markers of the binary format.
constexpr quint8 kBinaryDateMarker = 0x33;
constexpr quint8 kBinaryWideIntegerMarker = 0x14;  // a 16-byte integer: how values above the qint64 range are kept

const QByteArray kDateOpenTag = QByteArrayLiteral("<date>");
const QByteArray kDateCloseTag = QByteArrayLiteral("</date>");

void fail(Error* error, int code, const QString& description) {
    if (error != nullptr) {
        *error = Error(QString::fromLatin1(kErrorDomain), code, description);
    }
}

// libplist converts XML numbers with C library functions that follow the calling thread's C locale. The app
// runs with the user's locale (QCoreApplication installs it), and under a comma-decimal one "<real>1.5</real>"
// would read as 1. Switching only this thread's locale leaves other threads alone.
class CNumericLocaleScope {
public:
    CNumericLocaleScope() : m_previous(uselocale(cLocale())) {}
    ~CNumericLocaleScope() { uselocale(m_previous); }
    CNumericLocaleScope(const CNumericLocaleScope&) = delete;
    CNumericLocaleScope& operator=(const CNumericLocaleScope&) = delete;

private:
    static locale_t cLocale() {
        // Never freed: one object for the whole process, shared read-only by every thread.
        static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
        return locale;
    }

    locale_t m_previous;
};

// libplist 2.2 keeps a date as a double and an integer as 64 bits plus a width, but its accessors lose part
// of that: plist_new_date and plist_get_date_val go through int32 seconds (1933 to 2069 only, while files
// from elsewhere use 4001-01-01 for "never") and a microsecond part without sign (dates less than a second
// before 2001 read back on the wrong side of it), and plist_new_uint marks every value as signed. Its
// binary codec keeps everything, so such nodes are built from, and read through, a one-object binary
// property list.
void appendBigEndian(QByteArray& bytes, quint64 value) {
    const quint64 bigEndian = qToBigEndian(value);
    bytes.append(reinterpret_cast<const char*>(&bigEndian), sizeof bigEndian);
}

Node nodeFromBinaryObject(const QByteArray& object) {
    QByteArray bytes = QByteArrayLiteral("bplist00");
    const quint64 offsetTableStart = quint64(bytes.size() + object.size());
    bytes += object;
    bytes += char(8);              // offset table: the only object starts right after the header
    bytes += QByteArray(6, '\0');  // trailer: unused bytes and sort version
    bytes += char(1);              // width of an offset-table entry
    bytes += char(1);              // width of an object reference
    appendBigEndian(bytes, 1);     // object count
    appendBigEndian(bytes, 0);     // top object
    appendBigEndian(bytes, offsetTableStart);
    plist_t node = nullptr;
    plist_from_bin(bytes.constData(), uint32_t(bytes.size()), &node);
    return Node(node);
}

// The encoding of `node` alone, without the header, starting with its object marker.
QByteArray binaryObjectOf(plist_t node) {
    char* buffer = nullptr;
    uint32_t length = 0;
    plist_to_bin(node, &buffer, &length);
    const std::unique_ptr<char, BinaryBufferFree> owned(buffer);
    constexpr uint32_t kHeaderLength = 8;
    if (buffer == nullptr || length <= kHeaderLength) {
        return {};
    }
    return QByteArray(buffer + kHeaderLength, qsizetype(length - kHeaderLength));
}

// Seconds since 2001-01-01T00:00:00Z.
double dateSeconds(plist_t node) {
    const QByteArray object = binaryObjectOf(node);
    if (object.size() >= 9 && quint8(object[0]) == kBinaryDateMarker) {
        return std::bit_cast<double>(qFromBigEndian<quint64>(object.constData() + 1));
    }
    int32_t seconds = 0;
    int32_t microseconds = 0;
    plist_get_date_val(node, &seconds, &microseconds);
    return seconds + (seconds < 0 ? -microseconds : microseconds) / 1e6;
}

std::optional<qint64> dateMilliseconds(plist_t node) {
    const double seconds = dateSeconds(node);
    // Far beyond any real date, and well inside what QDateTime and qint64 milliseconds hold.
    constexpr double kLimitSeconds = 1e14;
    if (!std::isfinite(seconds) || std::abs(seconds) > kLimitSeconds) {
        return std::nullopt;
    }
    return std::llround(seconds * 1000.0) + kReferenceDateMs;
}

Node newDate(const QDateTime& dateTime) {
    const double seconds = double(dateTime.toMSecsSinceEpoch() - kReferenceDateMs) / 1000.0;
    QByteArray object(1, char(kBinaryDateMarker));
    appendBigEndian(object, std::bit_cast<quint64>(seconds));
    return nodeFromBinaryObject(object);
}

Node newUnsigned(quint64 value) {
    if (value <= quint64(std::numeric_limits<qint64>::max())) {
        return Node(plist_new_uint(value));
    }
    QByteArray object(1, char(kBinaryWideIntegerMarker));
    appendBigEndian(object, 0);
    appendBigEndian(object, value);
    return nodeFromBinaryObject(object);
}

QVariant integerValue(plist_t node) {
    uint64_t bits = 0;
    plist_get_uint_val(node, &bits);
    if (bits > quint64(std::numeric_limits<qint64>::max())) {
        const QByteArray object = binaryObjectOf(node);
        if (!object.isEmpty() && quint8(object[0]) == kBinaryWideIntegerMarker) {
            return QVariant::fromValue(quint64(bits));
        }
    }
    return QVariant::fromValue(qint64(bits));
}

QString formatDate(qint64 msecsSinceEpoch) {
    const QDateTime dateTime = QDateTime::fromMSecsSinceEpoch(msecsSinceEpoch, Qt::UTC);
    return dateTime.toString(msecsSinceEpoch % 1000 == 0 ? Qt::ISODate : Qt::ISODateWithMs);
}

template <typename Visit>
void forEachDictItem(plist_t dict, Visit&& visit) {
    plist_dict_iter iter = nullptr;
    plist_dict_new_iter(dict, &iter);
    if (iter == nullptr) {
        return;
    }
    const std::unique_ptr<void, MallocFree> ownedIter(iter);
    for (;;) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(dict, iter, &key, &value);
        const std::unique_ptr<char, MallocFree> ownedKey(key);
        if (value == nullptr) {
            return;
        }
        visit(key != nullptr ? key : "", value);
    }
}

// Date nodes in the order their elements appear in the XML form.
void collectDates(plist_t node, std::vector<plist_t>& dates, int depth = 0) {
    if (depth > kMaxDepth) {
        return;
    }
    switch (plist_get_node_type(node)) {
        case PLIST_DATE:
            dates.push_back(node);
            break;
        case PLIST_ARRAY:
            for (uint32_t i = 0, count = plist_array_get_size(node); i < count; ++i) {
                collectDates(plist_array_get_item(node, i), dates, depth + 1);
            }
            break;
        case PLIST_DICT:
            forEachDictItem(node, [&](const char*, plist_t value) { collectDates(value, dates, depth + 1); });
            break;
        default:
            break;
    }
}

QList<QByteArray> xmlDateTexts(const QByteArray& xml) {
    QList<QByteArray> texts;
    qsizetype from = 0;
    for (;;) {
        const qsizetype open = xml.indexOf(kDateOpenTag, from);
        if (open < 0) {
            break;
        }
        const qsizetype start = open + kDateOpenTag.size();
        const qsizetype end = xml.indexOf(kDateCloseTag, start);
        if (end < 0) {
            break;
        }
        texts.append(xml.mid(start, end - start));
        from = end + kDateCloseTag.size();
    }
    return texts;
}

// libplist 2.2 prints XML dates in whole seconds (and rounds those before 2001 towards 2001), so each date
// element is rewritten with the exact value of its node. Text values escape '<', so every "<date>" in the
// output is an element.
QByteArray withExactDates(const QByteArray& xml, plist_t root) {
    std::vector<plist_t> dates;
    collectDates(root, dates);
    if (dates.empty() || xml.count(kDateOpenTag) != qsizetype(dates.size())) {
        return xml;
    }
    QByteArray result;
    result.reserve(xml.size() + qsizetype(dates.size()) * 4);
    qsizetype from = 0;
    for (plist_t date : dates) {
        const qsizetype start = xml.indexOf(kDateOpenTag, from) + kDateOpenTag.size();
        const qsizetype end = xml.indexOf(kDateCloseTag, start);
        if (end < 0) {
            return xml;
        }
        result += xml.mid(from, start - from);
        const std::optional<qint64> msecs = dateMilliseconds(date);
        const QString text = msecs ? formatDate(*msecs) : QString();
        result += text.isEmpty() ? xml.mid(start, end - start) : text.toLatin1();
        from = end;
    }
    result += xml.mid(from);
    return result;
}

// The reverse of withExactDates: libplist 2.2 reads the seconds of an XML date and drops the fraction, so the
// fraction is taken from the text. A text is trusted only when the count of date elements matches the count
// of date nodes (a comment or an odd element could shift them) and it agrees with its node to the second.
std::unordered_map<plist_t, qint64> exactXmlDates(const QByteArray& xml, plist_t root) {
    std::unordered_map<plist_t, qint64> exact;
    const QList<QByteArray> texts = xmlDateTexts(xml);
    std::vector<plist_t> dates;
    collectDates(root, dates);
    if (dates.empty() || texts.size() != qsizetype(dates.size())) {
        return exact;
    }
    for (size_t i = 0; i < dates.size(); ++i) {
        const QDateTime parsed =
            QDateTime::fromString(QString::fromLatin1(texts[qsizetype(i)].trimmed()), Qt::ISODateWithMs);
        const std::optional<qint64> nodeMsecs = dateMilliseconds(dates[i]);
        if (!parsed.isValid() || !nodeMsecs) {
            continue;
        }
        const qint64 textMsecs = parsed.toMSecsSinceEpoch();
        if (std::abs(textMsecs - *nodeMsecs) < 1000) {
            exact.emplace(dates[i], textMsecs);
        }
    }
    return exact;
}

bool isNull(const QVariant& value) {
    if (!value.isValid() || value.typeId() == QMetaType::Nullptr) {
        return true;
    }
    return value.typeId() == QMetaType::QDateTime && !value.toDateTime().isValid();
}

class Encoder {
public:
    // An empty node either means a null value, to be left out, or a failure, when problem() is not empty.
    Node encode(const QVariant& value) {
        if (isNull(value)) {
            return {};
        }
        switch (value.typeId()) {
            case QMetaType::Bool:
                return Node(plist_new_bool(value.toBool() ? 1 : 0));
            case QMetaType::Char:
            case QMetaType::SChar:
            case QMetaType::Short:
            case QMetaType::Int:
            case QMetaType::Long:
            case QMetaType::LongLong:
                return Node(plist_new_uint(uint64_t(value.toLongLong())));
            case QMetaType::UChar:
            case QMetaType::UShort:
            case QMetaType::UInt:
            case QMetaType::ULong:
            case QMetaType::ULongLong:
                return newUnsigned(value.toULongLong());
            case QMetaType::Float:
            case QMetaType::Double:
                return Node(plist_new_real(value.toDouble()));
            case QMetaType::QString:
                return encodeString(value.toString());
            case QMetaType::QByteArray: {
                const QByteArray bytes = value.toByteArray();
                return Node(plist_new_data(bytes.constData(), uint64_t(bytes.size())));
            }
            case QMetaType::QDateTime:
                return newDate(value.toDateTime());
            case QMetaType::QVariantMap:
                return encodeMap(value.toMap());
            case QMetaType::QVariantList:
                return encodeList(value.toList());
            case QMetaType::QStringList:
                return encodeStringList(value.toStringList());
            default:
                m_problem = QStringLiteral("A value of type %1 has no property-list form")
                                .arg(QString::fromLatin1(value.typeName()));
                return {};
        }
    }

    const QString& problem() const { return m_problem; }

private:
    // libplist takes C strings: a NUL would silently cut the text short.
    bool checkNoNul(const QString& text) {
        if (text.contains(QChar(0))) {
            m_problem = QStringLiteral("Text with a NUL character has no property-list form");
            return false;
        }
        return true;
    }

    Node encodeString(const QString& text) {
        if (!checkNoNul(text)) {
            return {};
        }
        return Node(plist_new_string(text.toUtf8().constData()));
    }

    Node encodeMap(const QVariantMap& map) {
        Node dict(plist_new_dict());
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            if (!checkNoNul(it.key())) {
                return {};
            }
            Node child = encode(it.value());
            if (!m_problem.isEmpty()) {
                return {};
            }
            if (child) {
                plist_dict_set_item(dict.get(), it.key().toUtf8().constData(), child.release());
            }
        }
        return dict;
    }

    Node encodeList(const QVariantList& list) {
        Node array(plist_new_array());
        for (const QVariant& item : list) {
            Node child = encode(item);
            if (!m_problem.isEmpty()) {
                return {};
            }
            if (child) {
                plist_array_append_item(array.get(), child.release());
            }
        }
        return array;
    }

    Node encodeStringList(const QStringList& list) {
        Node array(plist_new_array());
        for (const QString& item : list) {
            Node child = encodeString(item);
            if (!child) {
                return {};
            }
            plist_array_append_item(array.get(), child.release());
        }
        return array;
    }

    QString m_problem;
};

class Decoder {
public:
    explicit Decoder(std::unordered_map<plist_t, qint64> exactDates) : m_exactDates(std::move(exactDates)) {}

    QVariant decode(plist_t node, int depth = 0) {
        if (depth > kMaxDepth) {
            m_tooDeep = true;
            return {};
        }
        switch (plist_get_node_type(node)) {
            case PLIST_BOOLEAN: {
                uint8_t flag = 0;
                plist_get_bool_val(node, &flag);
                return flag != 0;
            }
            case PLIST_UINT:
                return integerValue(node);
            case PLIST_REAL: {
                double real = 0;
                plist_get_real_val(node, &real);
                return real;
            }
            case PLIST_STRING: {
                uint64_t length = 0;
                const char* text = plist_get_string_ptr(node, &length);
                return QString::fromUtf8(text, qsizetype(length));
            }
            case PLIST_DATA: {
                uint64_t length = 0;
                const char* bytes = plist_get_data_ptr(node, &length);
                return QByteArray(bytes, qsizetype(length));
            }
            case PLIST_DATE:
                return decodeDate(node);
            case PLIST_UID: {
                // Object references of keyed archives; nothing here resolves them, so they stay numbers.
                uint64_t uid = 0;
                plist_get_uid_val(node, &uid);
                return QVariant::fromValue(quint64(uid));
            }
            case PLIST_ARRAY: {
                QVariantList list;
                for (uint32_t i = 0, count = plist_array_get_size(node); i < count; ++i) {
                    QVariant item = decode(plist_array_get_item(node, i), depth + 1);
                    if (item.isValid()) {
                        list.append(std::move(item));
                    }
                }
                return list;
            }
            case PLIST_DICT: {
                QVariantMap map;
                forEachDictItem(node, [&](const char* key, plist_t value) {
                    QVariant item = decode(value, depth + 1);
                    if (item.isValid()) {
                        map.insert(QString::fromUtf8(key), std::move(item));
                    }
                });
                return map;
            }
            default:
                return {};
        }
    }

    bool tooDeep() const { return m_tooDeep; }

private:
    QVariant decodeDate(plist_t node) const {
        const auto exact = m_exactDates.find(node);
        const std::optional<qint64> msecs =
            exact != m_exactDates.end() ? std::optional<qint64>(exact->second) : dateMilliseconds(node);
        if (!msecs) {
            return {};
        }
        return QDateTime::fromMSecsSinceEpoch(*msecs, Qt::UTC);
    }

    std::unordered_map<plist_t, qint64> m_exactDates;
    bool m_tooDeep = false;
};

Node encodeRoot(const QVariant& value, Error* error) {
    Encoder encoder;
    Node root = encoder.encode(value);
    if (!root) {
        fail(
            error, kErrorUnsupportedValue,
            encoder.problem().isEmpty() ? QStringLiteral("A null value has no property-list form") : encoder.problem());
    }
    return root;
}

}  // namespace

std::optional<QVariant> fromData(const QByteArray& data, Error* error) {
    if (data.isEmpty()) {
        fail(error, kErrorMalformed, QStringLiteral("No data"));
        return std::nullopt;
    }
    if (quint64(data.size()) > std::numeric_limits<uint32_t>::max()) {
        fail(error, kErrorMalformed, QStringLiteral("Too large for a property list"));
        return std::nullopt;
    }
    const auto length = uint32_t(data.size());
    plist_t parsed = nullptr;
    {
        const CNumericLocaleScope cLocale;
        plist_from_memory(data.constData(), length, &parsed);
    }
    const Node root(parsed);
    if (!root) {
        fail(error, kErrorMalformed, QStringLiteral("Not a property list"));
        return std::nullopt;
    }
    const bool binary = plist_is_binary(data.constData(), length) != 0;
    Decoder decoder(binary ? std::unordered_map<plist_t, qint64>() : exactXmlDates(data, root.get()));
    QVariant value = decoder.decode(root.get());
    if (decoder.tooDeep()) {
        fail(error, kErrorMalformed, QStringLiteral("Property list nested too deeply"));
        return std::nullopt;
    }
    return value;
}

QByteArray toXml(const QVariant& value, Error* error) {
    const Node root = encodeRoot(value, error);
    if (!root) {
        return {};
    }
    char* buffer = nullptr;
    uint32_t length = 0;
    {
        const CNumericLocaleScope cLocale;
        plist_to_xml(root.get(), &buffer, &length);
    }
    const std::unique_ptr<char, XmlBufferFree> owned(buffer);
    if (buffer == nullptr || length == 0) {
        fail(error, kErrorUnsupportedValue, QStringLiteral("libplist could not encode the value as XML"));
        return {};
    }
    return withExactDates(QByteArray(buffer, qsizetype(length)), root.get());
}

QByteArray toBinary(const QVariant& value, Error* error) {
    const Node root = encodeRoot(value, error);
    if (!root) {
        return {};
    }
    char* buffer = nullptr;
    uint32_t length = 0;
    plist_to_bin(root.get(), &buffer, &length);
    const std::unique_ptr<char, BinaryBufferFree> owned(buffer);
    if (buffer == nullptr || length == 0) {
        fail(error, kErrorUnsupportedValue, QStringLiteral("libplist could not encode the value as binary"));
        return {};
    }
    return QByteArray(buffer, qsizetype(length));
}

std::optional<QVariant> readFile(const QString& path, Error* error) {
    QFile file(path);
    if (!file.exists()) {
        fail(error, kErrorNotFound, QStringLiteral("%1 does not exist").arg(path));
        return std::nullopt;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        fail(error, kErrorUnreadable, QStringLiteral("Cannot open %1: %2").arg(path, file.errorString()));
        return std::nullopt;
    }
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        fail(error, kErrorUnreadable, QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
        return std::nullopt;
    }
    Error parseError;
    std::optional<QVariant> value = fromData(data, &parseError);
    if (!value) {
        fail(error, parseError.code, QStringLiteral("%1: %2").arg(path, parseError.description));
    }
    return value;
}

bool writeFile(const QString& path, const QVariant& value, Error* error) {
    const QByteArray xml = toXml(value, error);
    if (xml.isEmpty()) {
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        fail(error, kErrorWriteFailed, QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
        return false;
    }
    // QSaveFile gives a new file the umask's permissions and a replaced one its old permissions, but settings
    // and configuration may hold secrets. The app's folders are owner-only too, which covers the moment
    // between creating the temporary file and this call.
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        file.cancelWriting();
        fail(error, kErrorWriteFailed, QStringLiteral("Cannot restrict the permissions of %1").arg(path));
        return false;
    }
    if (file.write(xml) != xml.size() || !file.commit()) {
        fail(error, kErrorWriteFailed, QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
        return false;
    }
    return true;
}

}  // namespace propertylist
