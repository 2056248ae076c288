#pragma once

#include <QByteArray>
#include <QString>
#include <QtEndian>

#include <cstdint>
#include <vector>

// Property lists built byte by byte to attack their readers: claims that no writer makes, graphs that expand, and
// nesting deeper than any stack. Small enough to build in every test that needs one.
namespace hostile {

inline void appendBigEndian(QByteArray& out, uint64_t value, int width) {
    for (int shift = (width - 1) * 8; shift >= 0; shift -= 8) {
        out.append(char((value >> shift) & 0xFF));
    }
}

inline int widthFor(uint64_t value) {
    return value <= 0xFF ? 1 : value <= 0xFFFF ? 2 : value <= 0xFFFFFFFFULL ? 4 : 8;
}

// A reference to object `index` in the width that a list of `objectCount` objects uses.
inline QByteArray ref(uint64_t index, uint64_t objectCount) {
    QByteArray out;
    appendBigEndian(out, index, widthFor(objectCount - 1));
    return out;
}

// A marker with a count, in its low half below 15, else in an integer after it.
inline QByteArray marker(uint8_t kind, uint64_t count) {
    QByteArray out;
    if (count < 15) {
        out.append(char(kind << 4 | count));
        return out;
    }
    out.append(char(kind << 4 | 0x0F));
    const int width = widthFor(count);
    out.append(char(0x10 | (width == 1 ? 0 : width == 2 ? 1 : width == 4 ? 2 : 3)));
    appendBigEndian(out, count, width);
    return out;
}

// The whole file: header, `objects` (already encoded, references in the width that their number needs), offset
// table and trailer.
inline QByteArray binaryPlist(const std::vector<QByteArray>& objects, uint64_t top) {
    QByteArray out("bplist00");
    std::vector<uint64_t> offsets;
    offsets.reserve(objects.size());
    for (const QByteArray& object : objects) {
        offsets.push_back(uint64_t(out.size()));
        out.append(object);
    }
    const auto tableOffset = uint64_t(out.size());
    const int offsetWidth = widthFor(tableOffset);
    for (uint64_t offset : offsets) {
        appendBigEndian(out, offset, offsetWidth);
    }
    out.append(QByteArray(6, '\0'));
    out.append(char(offsetWidth));
    out.append(char(widthFor(objects.size() - 1)));
    appendBigEndian(out, objects.size(), 8);
    appendBigEndian(out, top, 8);
    appendBigEndian(out, tableOffset, 8);
    return out;
}

// Object 0 is the integer 0 and every next object an array that holds the one before twice: `levels` levels
// take a few hundred bytes and spell out 2^(levels + 1) - 1 values. Objects are appended to `objects`; returns the
// top array's index. `objectCount` is the final number of objects (for the reference width).
inline uint64_t appendSharedReferenceBomb(std::vector<QByteArray>& objects, int levels, uint64_t objectCount) {
    const uint64_t first = objects.size();
    objects.push_back(QByteArray("\x10\x00", 2));
    for (int level = 1; level <= levels; ++level) {
        const uint64_t below = first + uint64_t(level) - 1;
        objects.push_back(marker(0xA, 2) + ref(below, objectCount) + ref(below, objectCount));
    }
    return first + uint64_t(levels);
}

inline QByteArray sharedReferenceBomb(int levels = 60) {
    std::vector<QByteArray> objects;
    const uint64_t top = appendSharedReferenceBomb(objects, levels, uint64_t(levels) + 1);
    return binaryPlist(objects, top);
}

// `depth` one-item arrays inside each other around an integer; object 0 is the outermost.
inline QByteArray nestedBinaryArrays(int depth = 100000) {
    const auto count = uint64_t(depth) + 1;
    std::vector<QByteArray> objects;
    objects.reserve(size_t(count));
    for (uint64_t i = 0; i < uint64_t(depth); ++i) {
        objects.push_back(marker(0xA, 1) + ref(i + 1, count));
    }
    objects.push_back(QByteArray("\x10\x01", 2));
    return binaryPlist(objects, 0);
}

inline QByteArray nestedXmlArrays(int depth = 100000) {
    return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">") +
           QByteArray("<array>").repeated(depth) + QByteArray("<integer>1</integer>") +
           QByteArray("</array>").repeated(depth) + QByteArray("</plist>");
}

// 53 bytes: a dictionary whose only key is the UTF-16 text "A" U+0000, holding the integer 1.
inline QByteArray nulKeyList() {
    return binaryPlist(
        {QByteArray("\xD1\x01\x02", 3), QByteArray("\x62\x00\x41\x00\x00", 5), QByteArray("\x10\x01", 2)}, 0);
}

// A keyed archive of ours around `payload` objects: the top dictionary, its strings, "$top" and "$objects", whose
// entry 1 (the root) is `payloadTop`. `addPayload(objects, objectCount)` appends the payload objects and returns
// its top; `payloadCount` says how many it appends.
template <class AddPayload>
QByteArray keyedArchiveAround(uint64_t payloadCount, AddPayload addPayload) {
    // 0 top, 1-4 the four keys, 5 archiver name, 6 version, 7 "$top", 8 "root", 9 UID 1, 10 "$objects",
    // 11 "$null", then the payload.
    const uint64_t count = 12 + payloadCount;
    const auto ascii = [](const char* text) { return marker(0x5, qstrlen(text)) + QByteArray(text); };
    std::vector<QByteArray> objects;
    objects.push_back(QByteArray());  // the top dictionary, once the payload's top is known
    objects.push_back(ascii("$archiver"));
    objects.push_back(ascii("$version"));
    objects.push_back(ascii("$top"));
    objects.push_back(ascii("$objects"));
    objects.push_back(ascii("FolioroKeyedArchiver"));
    QByteArray version("\x12");
    appendBigEndian(version, 100000, 4);
    objects.push_back(version);
    objects.push_back(marker(0xD, 1) + ref(8, count) + ref(9, count));
    objects.push_back(ascii("root"));
    objects.push_back(QByteArray("\x80\x01", 2));
    objects.push_back(QByteArray());  // "$objects", once the payload's top is known
    objects.push_back(ascii("$null"));
    const uint64_t payloadTop = addPayload(objects, count);
    objects[0] = marker(0xD, 4) + ref(1, count) + ref(2, count) + ref(3, count) + ref(4, count) + ref(5, count) +
                 ref(6, count) + ref(7, count) + ref(10, count);
    objects[10] = marker(0xA, 2) + ref(11, count) + ref(payloadTop, count);
    return binaryPlist(objects, 0);
}

// A drawing file whose root is the shared-reference bomb: under 400 bytes that spell out half a billion values,
// in fewer levels than a reader may nest, so that only its expansion is at fault.
inline QByteArray sharedReferenceBombArchive(int levels = 28) {
    return keyedArchiveAround(uint64_t(levels) + 1, [levels](std::vector<QByteArray>& objects, uint64_t count) {
        return appendSharedReferenceBomb(objects, levels, count);
    });
}

// A drawing file whose root is `depth` one-item arrays inside each other.
inline QByteArray nestedArraysArchive(int depth = 100000) {
    return keyedArchiveAround(uint64_t(depth) + 1, [depth](std::vector<QByteArray>& objects, uint64_t count) {
        const uint64_t first = objects.size();
        for (uint64_t i = 0; i < uint64_t(depth); ++i) {
            objects.push_back(marker(0xA, 1) + ref(first + i + 1, count));
        }
        objects.push_back(QByteArray("\x10\x01", 2));
        return first;
    });
}

}  // namespace hostile
