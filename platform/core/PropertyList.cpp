#include "platform/core/PropertyList.h"

#include "platform/core/PropertyListReading.h"

#include <QDateTime>
#include <QFile>
#include <QSaveFile>

#include <plist/plist.h>

#include <clocale>
#include <cstdint>
#include <limits>
#include <memory>

namespace propertylist {
namespace {

struct NodeFree {
    void operator()(void* node) const { plist_free(node); }
};
using Node = std::unique_ptr<void, NodeFree>;

// libplist writes a date's seconds since 2001-01-01T00:00:00Z through an int32, and its reader reports a date beyond
// that range as one of the limits; so the limits themselves are never written, and files stay readable by it.
using propertylist::reading::kReferenceDateMs;
constexpr qint64 kMinDateSeconds = qint64(std::numeric_limits<int32_t>::min()) + 1;
constexpr qint64 kMaxDateSeconds = qint64(std::numeric_limits<int32_t>::max()) - 1;
constexpr qint64 kFirstDateMs = kReferenceDateMs + kMinDateSeconds * 1000;
constexpr qint64 kEndDateMs = kReferenceDateMs + (kMaxDateSeconds + 1) * 1000;  // the first date past the range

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
    Q_DISABLE_COPY_MOVE(CNumericLocaleScope)

private:
    static locale_t cLocale() {
        // Never freed: one object for the whole process, shared read-only by every thread.
        static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
        return locale;
    }

    locale_t m_previous;
};

Node newDate(const QDateTime& dateTime) {
    const qint64 msecs = dateTime.toMSecsSinceEpoch();
    if (msecs < kFirstDateMs || msecs >= kEndDateMs) {
        return {};
    }
    // Seconds rounded down, so that the microseconds, which libplist adds to them, are never negative.
    const qint64 sinceReference = msecs - kReferenceDateMs;
    const qint64 fractionMs = ((sinceReference % 1000) + 1000) % 1000;
    return Node(plist_new_date(int32_t((sinceReference - fractionMs) / 1000), int32_t(fractionMs * 1000)));
}

// libplist takes C strings: a NUL would silently cut the text short.
bool checkNoNul(const QString& text, QString& problem) {
    if (text.contains(QChar(0))) {
        problem = QStringLiteral("Text with a NUL character has no property-list form");
        return false;
    }
    return true;
}

// An empty node either means a null value, to be left out, or a failure, when `problem` is no longer empty.
Node encode(const QVariant& value, QString& problem) {
    if (!value.isValid() || value.typeId() == QMetaType::Nullptr ||
        (value.typeId() == QMetaType::QDateTime && !value.toDateTime().isValid())) {
        return {};
    }
    switch (value.typeId()) {
        case QMetaType::Bool:
            return Node(plist_new_bool(value.toBool() ? 1 : 0));
        case QMetaType::UChar:
        case QMetaType::UShort:
        case QMetaType::UInt:
        case QMetaType::ULong:
        case QMetaType::ULongLong:
            // Integers read back as qint64, so a larger unsigned value would come back negative.
            if (value.toULongLong() > quint64(std::numeric_limits<qint64>::max())) {
                problem = QStringLiteral("An unsigned integer above the qint64 range has no property-list form");
                return {};
            }
            [[fallthrough]];
        case QMetaType::Char:
        case QMetaType::SChar:
        case QMetaType::Short:
        case QMetaType::Int:
        case QMetaType::Long:
        case QMetaType::LongLong:
            return Node(plist_new_uint(uint64_t(value.toLongLong())));
        case QMetaType::Float:
        case QMetaType::Double:
            return Node(plist_new_real(value.toDouble()));
        case QMetaType::QString: {
            const QString text = value.toString();
            return checkNoNul(text, problem) ? Node(plist_new_string(text.toUtf8().constData())) : Node();
        }
        case QMetaType::QByteArray: {
            const QByteArray bytes = value.toByteArray();
            return Node(plist_new_data(bytes.constData(), uint64_t(bytes.size())));
        }
        case QMetaType::QDateTime: {
            Node date = newDate(value.toDateTime());
            if (!date) {
                problem = QStringLiteral("The date %1 is outside the range that can be written")
                              .arg(value.toDateTime().toUTC().toString(Qt::ISODateWithMs));
            }
            return date;
        }
        case QMetaType::QVariantMap: {
            Node dict(plist_new_dict());
            const QVariantMap map = value.toMap();
            for (auto it = map.cbegin(); it != map.cend(); ++it) {
                Node child = checkNoNul(it.key(), problem) ? encode(it.value(), problem) : Node();
                if (!problem.isEmpty()) {
                    return {};
                }
                if (child) {
                    plist_dict_set_item(dict.get(), it.key().toUtf8().constData(), child.release());
                }
            }
            return dict;
        }
        case QMetaType::QVariantList:
        case QMetaType::QStringList: {
            Node array(plist_new_array());
            for (const QVariant& item : value.toList()) {
                Node child = encode(item, problem);
                if (!problem.isEmpty()) {
                    return {};
                }
                if (child) {
                    plist_array_append_item(array.get(), child.release());
                }
            }
            return array;
        }
        default:
            problem = QStringLiteral("A value of type %1 has no property-list form")
                          .arg(QString::fromLatin1(value.typeName()));
            return {};
    }
}

enum class Format { Xml, Binary };

QByteArray encodeAs(Format format, const QVariant& value, Error* error) {
    QString problem;
    const Node root = encode(value, problem);
    if (!root) {
        fail(error, kErrorUnsupportedValue,
             problem.isEmpty() ? QStringLiteral("A null value has no property-list form") : problem);
        return {};
    }
    char* buffer = nullptr;
    uint32_t length = 0;
    if (format == Format::Xml) {
        const CNumericLocaleScope cLocale;
        plist_to_xml(root.get(), &buffer, &length);
    } else {
        plist_to_bin(root.get(), &buffer, &length);
    }
    const QByteArray encoded = buffer != nullptr ? QByteArray(buffer, qsizetype(length)) : QByteArray();
    format == Format::Xml ? plist_to_xml_free(buffer) : plist_to_bin_free(buffer);
    if (encoded.isEmpty()) {
        fail(error, kErrorUnsupportedValue, QStringLiteral("libplist could not encode the value"));
    }
    return encoded;
}

}  // namespace

namespace reading {

QVariant dateValue(qint64 msecsSinceEpoch) {
    if (msecsSinceEpoch < kFirstDateMs || msecsSinceEpoch >= kEndDateMs) {
        return {};
    }
    return QDateTime::fromMSecsSinceEpoch(msecsSinceEpoch, Qt::UTC);
}

}  // namespace reading

std::optional<QVariant> fromData(const QByteArray& data, Error* error) {
    // Far more than any real settings, configuration or annotation map holds, and far less than would hurt.
    const reading::Limits limits;
    QString problem;
    std::optional<QVariant> value = data.startsWith("bplist00") ? reading::fromBinary(data, limits, &problem)
                                                                : reading::fromXml(data, limits, &problem);
    if (!value) {
        fail(error, kErrorMalformed, QStringLiteral("Not a property list: %1").arg(problem));
    }
    return value;
}

QByteArray toXml(const QVariant& value, Error* error) {
    return encodeAs(Format::Xml, value, error);
}

QByteArray toBinary(const QVariant& value, Error* error) {
    return encodeAs(Format::Binary, value, error);
}

std::optional<QVariant> readFile(const QString& path, Error* error) {
    QFile file(path);
    if (!file.exists()) {
        fail(error, kErrorNotFound, QStringLiteral("%1 does not exist").arg(path));
        return std::nullopt;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        fail(error, kErrorUnreadable, QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
        return std::nullopt;
    }
    // The size of the open file, not of the path: it cannot grow between the check and the read past the cap.
    if (file.size() > kMaxFileBytes) {
        fail(error, kErrorTooLarge,
             QStringLiteral("%1 is too large for a property list (%2 bytes)").arg(path).arg(file.size()));
        return std::nullopt;
    }
    const QByteArray data = file.read(kMaxFileBytes + 1);
    if (data.size() > kMaxFileBytes) {
        fail(error, kErrorTooLarge, QStringLiteral("%1 is too large for a property list").arg(path));
        return std::nullopt;
    }
    if (!file.isOpen() || file.error() != QFileDevice::NoError) {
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
    // Binary rather than XML: libplist 2.2 writes XML dates in whole seconds, binary ones keep milliseconds.
    const QByteArray binary = toBinary(value, error);
    if (binary.isEmpty()) {
        return false;
    }
    QSaveFile file(path);
    // QSaveFile gives a new file the umask's permissions and a replaced one its old permissions, but settings
    // and configuration may hold secrets. The app's folders are owner-only too, which covers the moment
    // between creating the temporary file and restricting it.
    const bool written = file.open(QIODevice::WriteOnly) &&
                         file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) &&
                         file.write(binary) == binary.size() && file.commit();
    if (!written) {
        fail(error, kErrorWriteFailed, QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
    }
    return written;
}

}  // namespace propertylist
