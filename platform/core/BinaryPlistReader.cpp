/*
 * Parses a binary property list, checking every structural property up front so the accessors can
 * later index without checks. read checks the header and the 32-byte trailer, then the widths, the
 * object count, the top index and the bounds of the offset table. It then decodes each object's
 * marker into an Object record holding its kind, width, payload offset and count, after checking
 * that the payload ends before the offset table and that every reference is in range. After that
 * it requires string keys in every dictionary. Last, a depth-first walk from the top object limits
 * depth and expanded size, refuses cycles, and fills m_bottomUp with children before their
 * parents. The accessors read m_data through those records.
 */
#include "platform/core/BinaryPlistReader.h"

#include <QtEndian>

#include <cstring>
#include <limits>

namespace archive {
namespace {

// The eight magic bytes double as the header, so kHeaderSize equals their count.
constexpr char kMagic[] = "bplist00";
constexpr qsizetype kHeaderSize = 8;
constexpr qsizetype kTrailerSize = 32;

// Offsets and references may only be 1, 2, 4 or 8 bytes wide.
bool isValidWidth(int width) {
    return width == 1 || width == 2 || width == 4 || width == 8;
}

}  // namespace

// Reads width bytes as a big-endian number at offset; callers have already made sure the bytes lie
// inside m_data.
uint64_t BinaryPlistReader::bigEndian(qsizetype offset, int width) const {
    const auto* bytes = reinterpret_cast<const uint8_t*>(m_data.constData()) + offset;
    // Every reference, offset and number goes through here: the widths the format uses are read in one load each.
    switch (width) {
        case 1:
            return bytes[0];
        case 2:
            return qFromBigEndian<quint16>(bytes);
        case 4:
            return qFromBigEndian<quint32>(bytes);
        case 8:
            return qFromBigEndian<quint64>(bytes);
        default:
            break;
    }
    // Other widths, such as a 3-byte UID, fold byte by byte: bytes 01 02 03 give 0x010203.
    uint64_t value = 0;
    for (int i = 0; i < width; ++i) {
        value = value << 8 | bytes[i];
    }
    return value;
}

// Reference number index of a container starts at payload + index × m_refWidth; with 2-byte
// references, index 3 reads bytes payload+6 and payload+7.
BinaryPlistReader::Ref BinaryPlistReader::refAt(qsizetype payload, uint64_t index) const {
    return Ref(bigEndian(payload + qsizetype(index) * m_refWidth, m_refWidth));
}

std::optional<BinaryPlistReader> BinaryPlistReader::read(const QByteArray& data, const Limits& limits,
                                                         QString* problem) {
    // Stores the reason only when a problem string was given, and always returns no reader.
    const auto refuse = [problem](const QString& reason) -> std::optional<BinaryPlistReader> {
        if (problem != nullptr) {
            *problem = reason;
        }
        return std::nullopt;
    };
    // The smallest file accepted is 41 bytes: the header, one object byte and the trailer.
    if (data.size() < kHeaderSize + 1 + kTrailerSize || !data.startsWith(kMagic)) {
        return refuse(QStringLiteral("not a binary property list"));
    }
    BinaryPlistReader reader;
    reader.m_data = data;
    const qsizetype trailer = data.size() - kTrailerSize;
    // Trailer bytes 6 and 7 hold the offset and reference widths; then come three 8-byte
    // big-endian fields: object count, top object and offset table position.
    const int offsetWidth = uint8_t(data[trailer + 6]);
    const int refWidth = uint8_t(data[trailer + 7]);
    const uint64_t objectCount = reader.bigEndian(trailer + 8, 8);
    const uint64_t top = reader.bigEndian(trailer + 16, 8);
    const uint64_t tableOffset = reader.bigEndian(trailer + 24, 8);
    if (!isValidWidth(offsetWidth) || !isValidWidth(refWidth)) {
        return refuse(QStringLiteral("the trailer gives offsets of %1 bytes and references of %2 bytes")
                          .arg(offsetWidth)
                          .arg(refWidth));
    }
    // Capping at the largest Ref keeps every object index representable in a Ref.
    if (objectCount == 0 || objectCount > limits.maxObjects || objectCount > std::numeric_limits<Ref>::max()) {
        return refuse(QStringLiteral("the trailer claims %1 objects").arg(objectCount));
    }
    if (top >= objectCount) {
        return refuse(QStringLiteral("the top object %1 lies outside the %2 objects").arg(top).arg(objectCount));
    }
    // The offset table stands between the objects and the trailer and holds one offset per object; checked so,
    // the object table below is never larger than the file.
    if (tableOffset <= uint64_t(kHeaderSize) || tableOffset > uint64_t(trailer) ||
        (uint64_t(trailer) - tableOffset) / uint64_t(offsetWidth) < objectCount) {
        // For example, with the trailer at byte 100, a table at byte 90 and 2-byte offsets, there
        // is room for 5 offsets, so 6 objects are refused.
        return refuse(QStringLiteral("the offset table of %1 objects does not fit between the objects and the trailer")
                          .arg(objectCount));
    }
    reader.m_refWidth = refWidth;
    reader.m_top = Ref(top);
    reader.m_objects.resize(size_t(objectCount));

    // Objects end where the offset table begins; left() measures the bytes from pos up to there.
    const qsizetype objectsEnd = qsizetype(tableOffset);
    for (uint64_t i = 0; i < objectCount; ++i) {
        const uint64_t offset = reader.bigEndian(qsizetype(tableOffset + i * uint64_t(offsetWidth)), offsetWidth);
        // An offset must fall in [8, tableOffset), so the marker byte read next lies among the
        // objects.
        if (offset < uint64_t(kHeaderSize) || offset >= tableOffset) {
            return refuse(QStringLiteral("object %1 starts outside the objects, at byte %2").arg(i).arg(offset));
        }
        qsizetype pos = qsizetype(offset);
        const auto marker = uint8_t(data[pos++]);
        // The high half of the marker gives the kind, the low half a size or count.
        const int high = marker >> 4;
        const int low = marker & 0x0F;
        const auto left = [&pos, objectsEnd] { return uint64_t(objectsEnd - pos); };
        // A count in the marker's low half, or in an integer object after it when that half is 0xF.
        const auto readCount = [&](uint64_t* count) {
            if (low != 0x0F) {
                *count = uint64_t(low);
                return true;
            }
            if (left() < 1) {
                return false;
            }
            const auto countMarker = uint8_t(data[pos]);
            // An extended count must be an integer marker 0x10 to 0x13, that is 1, 2, 4 or 8
            // bytes; for example, 0x11 followed by 01 2C gives 300.
            if ((countMarker & 0xF0) != 0x10 || (countMarker & 0x0F) > 3) {
                return false;
            }
            const int width = 1 << (countMarker & 0x0F);
            ++pos;
            if (left() < uint64_t(width)) {
                return false;
            }
            *count = reader.bigEndian(pos, width);
            pos += width;
            return true;
        };
        // Made only when refused: formatting it for every object took a seventh of reading a drawing file.
        const auto cut = [i] { return QStringLiteral("object %1 does not fit in the objects").arg(i); };
        Object& object = reader.m_objects[size_t(i)];
        uint64_t count = 0;
        switch (high) {
            case 0x0:
                // Only 0x08 (false) and 0x09 (true) are taken, stored as count 0 or 1; every other
                // marker of this kind is refused.
                if (low != 0x8 && low != 0x9) {
                    return refuse(QStringLiteral("object %1 is of an unknown kind (marker %2)").arg(i).arg(marker));
                }
                object.kind = Kind::Bool;
                object.count = low == 0x9 ? 1 : 0;
                break;
            case 0x1:
            case 0x2:
            case 0x3: {
                // Integers of 1 to 16 bytes (of 16, the low 8 count), reals of 4 or 8, dates of 8.
                const bool valid =
                    (high == 0x1 && low <= 4) || (high == 0x2 && (low == 2 || low == 3)) || (high == 0x3 && low == 3);
                if (!valid) {
                    return refuse(QStringLiteral("object %1 is of an unknown kind (marker %2)").arg(i).arg(marker));
                }
                // For example, integer low halves 0 to 4 give 1 to 16 bytes, reals 2 or 3 give 4
                // or 8 bytes, and a date gives 8.
                const int width = 1 << low;
                if (left() < uint64_t(width)) {
                    return refuse(cut());
                }
                object.kind = high == 0x1 ? Kind::Integer : high == 0x2 ? Kind::Real : Kind::Date;
                object.width = uint8_t(width);
                object.payload = pos;
                break;
            }
            case 0x4:
            case 0x5:
            case 0x6: {
                // UTF-16 strings take two bytes per unit, data and ASCII strings one; comparing
                // count with left()/unit avoids multiplying a huge count.
                const int unit = high == 0x6 ? 2 : 1;
                if (!readCount(&count) || count > left() / uint64_t(unit)) {
                    return refuse(cut());
                }
                object.kind = high == 0x4 ? Kind::Data : Kind::String;
                object.width = uint8_t(unit);
                object.payload = pos;
                object.count = count;
                const char* bytes = data.constData() + pos;
                // An ASCII string is refused if any of its bytes is zero.
                if (high == 0x5 && std::memchr(bytes, 0, size_t(count)) != nullptr) {
                    return refuse(QStringLiteral("string %1 holds a NUL character").arg(i));
                }
                if (high == 0x6) {
                    // A UTF-16 string is refused if any unit is 0x0000; a single zero byte inside
                    // a unit is allowed.
                    for (uint64_t u = 0; u < count; ++u) {
                        if (bytes[2 * u] == 0 && bytes[2 * u + 1] == 0) {
                            return refuse(QStringLiteral("string %1 holds a NUL character").arg(i));
                        }
                    }
                }
                break;
            }
            case 0x8: {
                // A UID takes low + 1 bytes, from 1 to 16.
                const int width = low + 1;
                if (left() < uint64_t(width)) {
                    return refuse(cut());
                }
                object.kind = Kind::Uid;
                object.width = uint8_t(width);
                object.payload = pos;
                break;
            }
            case 0xA:
            case 0xD: {
                const uint64_t refsPerEntry = high == 0xD ? 2 : 1;
                // Dividing the room by the reference width, and then by references per entry,
                // keeps the check free of overflow for any count.
                if (!readCount(&count) || count > left() / uint64_t(refWidth) / refsPerEntry) {
                    return refuse(cut());
                }
                object.kind = high == 0xA ? Kind::Array : Kind::Dictionary;
                object.payload = pos;
                object.count = count;
                // Every reference is checked against the object count, so later refAt results
                // index m_objects directly.
                for (uint64_t r = 0; r < count * refsPerEntry; ++r) {
                    const Ref ref = reader.refAt(pos, r);
                    if (ref >= objectCount) {
                        return refuse(
                            QStringLiteral("object %1 refers to object %2 of %3").arg(i).arg(ref).arg(objectCount));
                    }
                }
                break;
            }
            default:
                return refuse(QStringLiteral("object %1 is of an unknown kind (marker %2)").arg(i).arg(marker));
        }
    }

    // A second pass, because a key may refer to an object later in the table, whose kind is known
    // only after the first loop.
    for (size_t i = 0; i < reader.m_objects.size(); ++i) {
        if (reader.m_objects[i].kind != Kind::Dictionary) {
            continue;
        }
        for (uint64_t k = 0; k < reader.m_objects[i].count; ++k) {
            if (reader.kind(reader.key(Ref(i), k)) != Kind::String) {
                return refuse(QStringLiteral("dictionary %1 has a key that is no string").arg(i));
            }
        }
    }

    // The tree below the top object, measured on the graph: depth-first with an explicit stack, each object
    // entered once. A finished object carries its height and its expanded size, so meeting it again costs one step.
    enum : uint8_t { kUnseen, kOpen, kDone };
    std::vector<uint8_t> state(size_t(objectCount), kUnseen);
    std::vector<uint32_t> height(size_t(objectCount), 0);
    std::vector<uint64_t> expanded(size_t(objectCount), 0);
    struct Frame {
        Ref ref;
        uint64_t next = 0;
        uint64_t children = 0;
        uint64_t size = 1;
        uint32_t height = 0;
    };
    const auto childCount = [&reader](Ref ref) -> uint64_t {
        const Object& object = reader.m_objects[ref];
        return object.kind == Kind::Array ? object.count : object.kind == Kind::Dictionary ? 2 * object.count : 0;
    };
    // A negative maximum depth is treated as 0.
    const uint64_t maxDepth = uint64_t(std::max(limits.maxDepth, 0));
    const QString tooDeep = QStringLiteral("nested deeper than %1 levels").arg(maxDepth);
    const QString tooLarge = QStringLiteral("expands to more than %1 values").arg(limits.maxExpandedValues);
    // The top object alone counts as one value, so a limit below 1 can never be met.
    if (limits.maxExpandedValues < 1) {
        return refuse(tooLarge);
    }
    std::vector<Frame> stack;
    // Arrays have count children and dictionaries twice their count; every other kind has none.
    stack.push_back({reader.m_top, 0, childCount(reader.m_top)});
    state[reader.m_top] = kOpen;
    while (!stack.empty()) {
        Frame& frame = stack.back();
        // Once all children are seen, the object is finished: its height and size are kept, it
        // goes into m_bottomUp after all its descendants, and it folds into its parent.
        if (frame.next == frame.children) {
            const Frame done = frame;
            stack.pop_back();
            state[done.ref] = kDone;
            height[done.ref] = done.height;
            expanded[done.ref] = done.size;
            reader.m_bottomUp.push_back(done.ref);
            if (!stack.empty()) {
                Frame& parent = stack.back();
                parent.size += done.size;
                parent.height = std::max(parent.height, done.height + 1);
                if (parent.size > limits.maxExpandedValues) {
                    return refuse(tooLarge);
                }
            }
            continue;
        }
        // next is advanced here, so each child reference is taken once per frame.
        const Ref child = reader.refAt(reader.m_objects[frame.ref].payload, frame.next++);
        // The stack holds the path from the top, so its size is the child's depth; the top's
        // children are at depth 1.
        const uint64_t childDepth = stack.size();
        // A child still open lies on the current path, which means a cycle.
        if (state[child] == kOpen) {
            return refuse(QStringLiteral("object %1 contains itself").arg(child));
        }
        // An unseen container is entered only while its depth is within the limit.
        if (state[child] == kUnseen && childCount(child) > 0) {
            if (childDepth > maxDepth) {
                return refuse(tooDeep);
            }
            state[child] = kOpen;
            stack.push_back({child, 0, childCount(child)});
            continue;
        }
        // An unseen leaf finishes at once, with size 1 and height 0.
        if (state[child] == kUnseen) {
            state[child] = kDone;
            expanded[child] = 1;
            reader.m_bottomUp.push_back(child);
        }
        // An object already finished brings its height along; for example, met at depth 3 with
        // height 2, it reaches 5, which is refused when the limit is 4.
        if (childDepth + height[child] > maxDepth) {
            return refuse(tooDeep);
        }
        // A shared object counts each time it is met. An array holding the same 1000-element array
        // twice expands to 1 + 1001 + 1001 = 2003 values.
        frame.size += expanded[child];
        frame.height = std::max(frame.height, height[child] + 1);
        if (frame.size > limits.maxExpandedValues) {
            return refuse(tooLarge);
        }
    }
    return reader;
}

// Only the low eight bytes of a 16-byte integer are read, as bytes 8 to 15.
qint64 BinaryPlistReader::integer(Ref ref) const {
    const Object& object = m_objects[ref];
    // Of a 16-byte integer only the low 8 bytes count.
    return object.width == 16 ? qint64(bigEndian(object.payload + 8, 8))
                              : qint64(bigEndian(object.payload, object.width));
}

double BinaryPlistReader::real(Ref ref) const {
    const Object& object = m_objects[ref];
    // A 4-byte real is a float whose bits are copied through memcpy and then widened to double.
    if (object.width == 4) {
        const auto bits = uint32_t(bigEndian(object.payload, 4));
        float value = 0;
        std::memcpy(&value, &bits, sizeof value);
        return double(value);
    }
    const uint64_t bits = bigEndian(object.payload, 8);
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

QString BinaryPlistReader::string(Ref ref) const {
    const Object& object = m_objects[ref];
    const char* bytes = m_data.constData() + object.payload;
    if (object.width == 1) {
        // One-byte strings are decoded as UTF-8, so non-ASCII bytes decode as UTF-8 rather than
        // one character per byte.
        return QString::fromUtf8(bytes, qsizetype(object.count));
    }
    // UTF-16 strings are big-endian: each unit is built from a high byte followed by a low byte.
    QString text(qsizetype(object.count), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) {
        text[i] = QChar(char16_t(uint8_t(bytes[2 * i]) << 8 | uint8_t(bytes[2 * i + 1])));
    }
    return text;
}

namespace {

bool isAscii(QStringView text) {
    for (QChar c : text) {
        if (c.unicode() >= 0x80) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool BinaryPlistReader::stringEquals(Ref ref, QStringView text) const {
    // This overload computes whether the text is ASCII itself; find computes it once and calls the
    // three-argument form.
    return stringEquals(ref, text, isAscii(text));
}

bool BinaryPlistReader::stringEquals(Ref ref, QStringView text, bool textIsAscii) const {
    const Object& object = m_objects[ref];
    if (object.kind != Kind::String) {
        return false;
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(m_data.constData()) + object.payload;
    if (object.width == 1) {
        // Text of ASCII objects is read as UTF-8; an ASCII-only name compares byte for byte.
        if (!textIsAscii) {
            // Non-ASCII text has to be compared with the decoded string, because its UTF-8 byte
            // count differs from its length.
            return string(ref) == text;
        }
        // For ASCII text the byte count equals the length, so a different count ends the
        // comparison early.
        if (object.count != uint64_t(text.size())) {
            return false;
        }
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (bytes[i] != text[i].unicode()) {
                return false;
            }
        }
        return true;
    }
    if (object.count != uint64_t(text.size())) {
        return false;
    }
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (char16_t(bytes[2 * i] << 8 | bytes[2 * i + 1]) != text[i].unicode()) {
            return false;
        }
    }
    return true;
}

// The view points into the reader's own bytes; nothing is copied.
QByteArrayView BinaryPlistReader::data(Ref ref) const {
    const Object& object = m_objects[ref];
    return {m_data.constData() + object.payload, qsizetype(object.count)};
}

uint64_t BinaryPlistReader::uid(Ref ref) const {
    const Object& object = m_objects[ref];
    // The UID is read big-endian over its stored width of 1 to 16 bytes.
    return bigEndian(object.payload, object.width);
}

// Returns the value of the first entry whose key matches, and nothing for a non-dictionary or a
// missing key.
std::optional<BinaryPlistReader::Ref> BinaryPlistReader::find(Ref dictionary, QStringView key) const {
    if (m_objects[dictionary].kind != Kind::Dictionary) {
        return std::nullopt;
    }
    // Objects are looked up field by field: the key is looked at once, not once for each entry it is compared with.
    const bool keyIsAscii = isAscii(key);
    for (uint64_t i = 0; i < count(dictionary); ++i) {
        if (stringEquals(this->key(dictionary, i), key, keyIsAscii)) {
            return value(dictionary, i);
        }
    }
    return std::nullopt;
}

}  // namespace archive
