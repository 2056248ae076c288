/*
 * Tests a keyed archiver that writes values and Archivable objects as binary property lists and
 * reads them back through a ClassRegistry of decode functions. The first tests round-trip a Shape
 * that uses every coder field, values at every stored width and roots of each kind, and check file
 * permissions and an external reader. The remaining tests feed hostile input, built either with
 * libplist around the "$archiver", "$top" and "$objects" layout or byte by byte. Each such read
 * must fail with the expected error code, within the depth and size Limits and without large
 * memory growth.
 */
#include "platform/core/KeyedArchiver.h"
#include "tests/support/HostilePropertyLists.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>
#include <plist/plist.h>
#include <sys/resource.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

namespace {

using archive::BezierPath;
using archive::Color;
using archive::Transform;
using archive::Value;

// A shape with one field of every kind the coder knows, plus a reference to another object.
class Shape : public archive::Archivable {
public:
    // The first name becomes the archived $classname; a chain whose first entry differs from
    // $classname is refused, as the "class chain naming another class first" case shows.
    QStringList archiveClassChain() const override { return {"Shape", "Layer"}; }

    void encodeWithCoder(archive::Encoder& coder) const override {
        coder.encodeTransform("affineTransform", transform);
        coder.encodeColor("strokeColor", stroke);
        coder.encodeColor("fillColor", fill);
        coder.encodeRect("frame", frame);
        coder.encodePoint("startPoint", start);
        coder.encodeSize("size", size);
        coder.encodePath("path", path);
        coder.encodeInteger("page", page);
        coder.encodeFloat("lineWidth", lineWidth);
        coder.encodeDouble("scale", scale);
        coder.encodeBool("selected", selected);
        coder.encodeString("name", name);
        coder.encodeData("image", image);
        coder.encodeValue("lineDashPattern", dashes);
        coder.encodeObject("peer", peer);
    }

    // Registered under "Shape". Reads each field under the key encodeWithCoder wrote it with, and
    // decodeObjectOf makes a peer of another class fail the read with kErrorInvalidValue.
    static std::shared_ptr<archive::Archivable> decode(archive::Decoder& coder) {
        auto shape = std::make_shared<Shape>();
        shape->transform = coder.decodeTransform("affineTransform");
        shape->stroke = coder.decodeColor("strokeColor");
        shape->fill = coder.decodeColor("fillColor");
        shape->frame = coder.decodeRect("frame");
        shape->start = coder.decodePoint("startPoint");
        shape->size = coder.decodeSize("size");
        shape->path = coder.decodePath("path");
        shape->page = coder.decodeInteger("page");
        shape->lineWidth = coder.decodeFloat("lineWidth");
        shape->scale = coder.decodeDouble("scale");
        shape->selected = coder.decodeBool("selected");
        shape->name = coder.decodeString("name");
        shape->image = coder.decodeData("image");
        shape->dashes = coder.decodeValue("lineDashPattern");
        shape->peer = coder.decodeObjectOf<Shape>("peer");
        // A value the coder accepts can still be refused by the object: fail makes the whole read
        // return no value with kErrorInvalidValue, as the "refused by the object" case checks.
        if (shape->lineWidth < 0) {
            coder.fail("negative line width");
        }
        return shape;
    }

    Transform transform;
    std::optional<Color> stroke;
    std::optional<Color> fill;
    QRectF frame;
    QPointF start;
    QSizeF size;
    BezierPath path;
    qint64 page = 0;
    float lineWidth = 1;
    double scale = 1;
    bool selected = false;
    QString name;
    QByteArray image;
    Value dashes;
    std::shared_ptr<Shape> peer;
};

// An object of another class, to show that decodeObjectOf refuses it.
class Marker : public archive::Archivable {
public:
    // Registered with a decoder that ignores its fields, so a Marker can be read only to be
    // refused as a Shape's peer.
    QStringList archiveClassChain() const override { return {"Marker"}; }
    void encodeWithCoder(archive::Encoder& coder) const override { coder.encodeInteger("n", 1); }
};

// Builds a fresh registry for each read, holding the two test classes.
archive::ClassRegistry registry() {
    archive::ClassRegistry classes;
    classes.add("Shape", &Shape::decode);
    classes.add("Marker", [](archive::Decoder&) { return std::make_shared<Marker>(); });
    return classes;
}

// Fills every field with a value that a lossy round trip would change: a negative rect height,
// doubles near both ends of the range, the lowest qint64, the float 0.1f, text with a character
// outside the BMP and a "$null" look-alike, and data holding NUL bytes.
std::shared_ptr<Shape> fullShape() {
    auto shape = std::make_shared<Shape>();
    shape->transform = {0.8660254037844387, 0.5, -0.5, 0.8660254037844387, 12.25, -7.125};
    shape->stroke = Color{1, 0, 0, 1};
    shape->fill = Color{0.1, 0.2, 0.30000000000000004, 0.5};
    shape->frame = QRectF(10.1, 20.2, 300.3, -0.4);
    shape->start = QPointF(1e-300, -1e300);
    shape->size = QSizeF(768, 994);
    shape->path.moveTo({0, 0});
    shape->path.lineTo({1.5, 2.5});
    shape->path.cubicTo({3, 4}, {5, 6}, {7.000000000000001, 8});
    shape->path.close();
    shape->page = std::numeric_limits<qint64>::min();
    shape->lineWidth = 0.1f;
    shape->scale = 1.0 / 3.0;
    shape->selected = true;
    shape->name = QStringLiteral("Grüße \U0001F600 $null");
    shape->image = QByteArray("\x89PNG\0\1\2", 7);
    shape->dashes = Value::array({Value::real(14), Value::real(7.5), Value::integer(-3)});
    return shape;
}

// Compares field by field. The rect height and point coordinates are compared again as plain
// doubles, because QRectF and QPointF equality is fuzzy and would accept a near value. The peer is
// left to the callers.
void expectSameShape(const Shape& read, const Shape& written) {
    EXPECT_EQ(read.transform, written.transform);
    EXPECT_EQ(read.stroke, written.stroke);
    EXPECT_EQ(read.fill, written.fill);
    EXPECT_EQ(read.frame, written.frame);
    EXPECT_EQ(read.frame.height(), written.frame.height());
    EXPECT_EQ(read.start.x(), written.start.x());
    EXPECT_EQ(read.start.y(), written.start.y());
    EXPECT_EQ(read.size, written.size);
    EXPECT_EQ(read.path, written.path);
    EXPECT_EQ(read.page, written.page);
    EXPECT_EQ(read.lineWidth, written.lineWidth);
    EXPECT_EQ(read.scale, written.scale);
    EXPECT_EQ(read.selected, written.selected);
    EXPECT_EQ(read.name, written.name);
    EXPECT_EQ(read.image, written.image);
    EXPECT_EQ(read.dashes, written.dashes);
}

// Reads with default Limits; error receives the failure when given.
std::optional<Value> readBack(const QByteArray& bytes, Error* error = nullptr) {
    return archive::unarchive(bytes, registry(), {}, error);
}

TEST(KeyedArchiverTest, ObjectsAndValuesReadBackBitForBit) {
    auto shape = fullShape();
    auto other = std::make_shared<Shape>();  // every field at its default: nulls and empty values
    shape->peer = other;
    // Keys mix integers and strings, one value is null, and the entry under 2 holds both shapes,
    // with the first also pointing to the second as its peer.
    const Value root = Value::dictionary({
        {Value::integer(2), Value::array({Value::object(shape), Value::object(other)})},
        {Value::integer(-1), Value()},
        {Value::string("flags"), Value::array({Value::boolean(true), Value::boolean(false)})},
        {Value::string("numbers"),
         Value::array({Value::integer(std::numeric_limits<qint64>::max()), Value::real(-0.0), Value::real(1e-310)})},
        {Value::string("bytes"), Value::data(QByteArray(1000, '\0'))},
        {Value::string("colour"), Value::color({0, 0, 0, 0})},
        {Value::string("empty"), Value::dictionary({})},
    });

    Error error;
    const QByteArray bytes = archive::archivedData(root, &error);
    // An empty result marks a failed write, with error telling why.
    ASSERT_FALSE(bytes.isEmpty()) << error.description.toStdString();
    // bplist00 is the binary property list header, so the writer produced binary and not XML.
    ASSERT_TRUE(bytes.startsWith("bplist00"));
    const std::optional<Value> read = readBack(bytes, &error);
    ASSERT_TRUE(read.has_value()) << error.description.toStdString();

    const Value::Array page = read->valueForKey(Value::integer(2)).toArray();
    ASSERT_EQ(page.size(), 2);
    auto readShape = page[0].objectAs<Shape>();
    auto readOther = page[1].objectAs<Shape>();
    ASSERT_TRUE(readShape && readOther);
    expectSameShape(*readShape, *shape);
    expectSameShape(*readOther, *other);
    EXPECT_FALSE(readOther->stroke.has_value());
    EXPECT_TRUE(readOther->transform.isIdentity());
    // A shared object is archived once and comes back as one object.
    EXPECT_EQ(readShape->peer, readOther);

    // Number keys compare by value, whatever width the caller's number had.
    EXPECT_EQ(read->valueForKey(Value::real(2.0)).toArray().size(), 2);
    EXPECT_TRUE(read->valueForKey(Value::integer(-1)).isNull());
    EXPECT_EQ(read->toDictionary().size(), root.toDictionary().size());
    // Starts at index 2: index 0 holds the shapes compared above and index 1 the null checked
    // above. Comparing by index relies on the dictionary keeping insertion order.
    for (qsizetype i = 2; i < root.toDictionary().size(); ++i) {
        EXPECT_EQ(read->toDictionary()[i], root.toDictionary()[i]) << i;
    }
    const Value::Array numbers = read->valueForKey(Value::string("numbers")).toArray();
    // EXPECT_EQ treats -0.0 and 0.0 as equal, so the sign bit is checked on its own.
    EXPECT_TRUE(std::signbit(numbers[1].toReal()));
}

TEST(KeyedArchiverTest, RootsOfEveryKindAndTheNullRoot) {
    const Value roots[] = {Value(), Value::integer(7), Value::string("x"), Value::array({}),
                           Value::path(fullShape()->path)};
    for (const Value& root : roots) {
        const std::optional<Value> read = readBack(archive::archivedData(root));
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(*read, root);
    }
}

TEST(KeyedArchiverTest, EveryWidthOfCountsNumbersReferencesAndOffsetsReadsBack) {
    // Integers at the edges of each stored width, strings and data around the in-marker count limit of 14,
    // and enough nodes that references and offsets need two and then four bytes.
    Value::Array numbers;
    // 255/256, 65535/65536 and 2^32-1/2^32 sit on either side of the 1, 2, 4 and 8 byte integer
    // widths; -1 and the lowest qint64 cover negatives.
    for (qint64 value :
         {qint64(0), qint64(255), qint64(256), qint64(65535), qint64(65536), qint64(4294967295LL), qint64(4294967296LL),
          std::numeric_limits<qint64>::max(), qint64(-1), std::numeric_limits<qint64>::min()}) {
        numbers.append(Value::integer(value));
    }
    Value::Array texts;
    for (int length : {0, 1, 14, 15, 16, 255, 256, 70000}) {
        texts.append(Value::string(QString(length, QLatin1Char('a'))));
        // U+00FC is not ASCII, so these strings cannot use the single-byte form of the 'a'
        // strings.
        texts.append(Value::string(QString(length, QChar(0x00FC))));
        texts.append(Value::data(QByteArray(length, '\x7f')));
    }
    // More than 255 objects need two-byte references and more than 65535 need four-byte ones.
    for (int count : {300, 70000}) {
        Value::Array many;
        for (int i = 0; i < count; ++i) {
            many.append(Value::real(i + 0.5));
        }
        const Value root = Value::array({Value::array(numbers), Value::array(texts), Value::array(many)});
        Error error;
        const QByteArray bytes = archive::archivedData(root, &error);
        const std::optional<Value> read = readBack(bytes, &error);
        ASSERT_TRUE(read.has_value()) << count << ": " << error.description.toStdString();
        EXPECT_EQ(*read, root) << count;
        QTemporaryDir dir;
        QFile file(dir.filePath("wide.plist"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        file.close();
        // An independent reader must accept the file too, so the bytes follow the format and not
        // only this reader's view of it.
        EXPECT_TRUE(testsupport::plistutilAccepts(file.fileName())) << count;
    }
}

TEST(KeyedArchiverTest, WrittenFilesAreOwnerOnlyAndReadByPlistutil) {
    QTemporaryDir dir;
    const QString path = dir.filePath("drawing.plist");
    auto shape = fullShape();
    Error error;
    ASSERT_TRUE(archive::writeArchiveFile(path, Value::array({Value::object(shape)}), &error))
        << error.description.toStdString();
    const QFile::Permissions permissions = QFile::permissions(path);
    // Owner read and write must be set, and every group and other permission must be absent.
    EXPECT_TRUE(permissions.testFlags(QFile::ReadOwner | QFile::WriteOwner));
    EXPECT_FALSE(permissions & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther));
    QByteArray xml;
    ASSERT_TRUE(testsupport::plistutilAccepts(path, &xml));
    // The XML form from plistutil must name the archiver, the keyed layout's top keys, both class
    // names and field keys.
    for (const char* expected : {"$archiver", "FolioroKeyedArchiver", "$top", "$objects", "$classname", "Shape",
                                 "Layer", "lineWidth", "affineTransform"}) {
        EXPECT_TRUE(xml.contains(expected)) << expected;
    }
    const std::optional<Value> read = archive::readArchiveFile(path, registry(), {}, &error);
    ASSERT_TRUE(read.has_value()) << error.description.toStdString();
    expectSameShape(*read->toArray().first().objectAs<Shape>(), *shape);

    // A missing file and a missing folder give different codes: kErrorNotFound when reading,
    // kErrorWriteFailed when writing.
    EXPECT_FALSE(archive::readArchiveFile(dir.filePath("missing.plist"), registry(), {}, &error));
    EXPECT_EQ(error.code, archive::kErrorNotFound);
    EXPECT_FALSE(archive::writeArchiveFile(dir.filePath("no/such/folder.plist"), Value(), &error));
    EXPECT_EQ(error.code, archive::kErrorWriteFailed);
}

TEST(KeyedArchiverTest, WritingRefusesWhatCouldNotBeReadBack) {
    // An Archivable whose class chain is set by the test; encoding stores whatever self points to
    // under "self".
    class Named : public archive::Archivable {
    public:
        explicit Named(QStringList chain) : m_chain(std::move(chain)) {}
        QStringList archiveClassChain() const override { return m_chain; }
        void encodeWithCoder(archive::Encoder& coder) const override { coder.encodeObject("self", self.lock()); }
        std::weak_ptr<Named> self;

    private:
        QStringList m_chain;
    };
    auto loop = std::make_shared<Named>(QStringList{"Loop"});
    // The weak pointer lets the object refer to itself without keeping itself alive, while
    // encodeWithCoder still hands the writer a cycle.
    loop->self = loop;
    Value deep = Value::integer(1);
    // Wraps the integer in 70 arrays, nesting deeper than the writer accepts.
    for (int i = 0; i < 70; ++i) {
        deep = Value::array({deep});
    }
    // A cubic element with one point, where cubicTo takes three, so the elements and points
    // disagree.
    BezierPath broken;
    broken.elements.append(BezierPath::Element::CubicTo);
    broken.points.append(QPointF(1, 1));

    // Each case is a value the writer refuses: a self-cycle, a chain claiming the built-in name
    // "Array", an empty chain, a dictionary keyed by a non-integral number, too deep nesting, and
    // the broken path.
    const Value cases[] = {
        Value::object(loop),
        Value::object(std::make_shared<Named>(QStringList{"Array"})),
        Value::object(std::make_shared<Named>(QStringList{})),
        Value::dictionary({{Value::real(1.5), Value()}}),
        deep,
        Value::path(broken),
    };
    for (const Value& value : cases) {
        Error error;
        // Refusal gives empty bytes and kErrorUnencodable rather than an archive the reader would
        // reject.
        EXPECT_TRUE(archive::archivedData(value, &error).isEmpty());
        EXPECT_EQ(error.code, archive::kErrorUnencodable);
    }
    archive::ClassRegistry classes;
    // Decoders cannot be registered under names the archiver uses for its own kinds.
    EXPECT_FALSE(classes.add("Dictionary", &Shape::decode));
    EXPECT_FALSE(classes.add("Color", &Shape::decode));
}

// --- Hostile input ------------------------------------------------------------------------------------------------

struct PlistFree {
    // Deleter for Plist; nodes added to a container belong to it, so freeing the top node frees
    // the whole tree.
    void operator()(void* node) const { plist_free(node); }
};
using Plist = std::unique_ptr<void, PlistFree>;

plist_t uid(uint64_t value) {
    return plist_new_uid(value);
}

plist_t strings(std::initializer_list<const char*> texts) {
    plist_t array = plist_new_array();
    for (const char* text : texts) {
        plist_array_append_item(array, plist_new_string(text));
    }
    return array;
}

plist_t uids(std::initializer_list<uint64_t> values) {
    plist_t array = plist_new_array();
    for (uint64_t value : values) {
        plist_array_append_item(array, uid(value));
    }
    return array;
}

// Class entry whose $classname is the first name in chain; chain must not be empty, because its
// first element is read unchecked.
plist_t classEntry(std::initializer_list<const char*> chain) {
    plist_t entry = plist_new_dict();
    plist_dict_set_item(entry, "$classname", plist_new_string(*chain.begin()));
    plist_dict_set_item(entry, "$classes", strings(chain));
    return entry;
}

// An archived object: a dictionary whose $class UID is the index of its class entry in $objects,
// plus the given fields, which the dictionary takes over.
plist_t object(uint64_t classUid, std::initializer_list<std::pair<const char*, plist_t>> fields) {
    plist_t dictionary = plist_new_dict();
    plist_dict_set_item(dictionary, "$class", uid(classUid));
    for (const auto& [key, value] : fields) {
        plist_dict_set_item(dictionary, key, value);
    }
    return dictionary;
}

// An archive in our layout around the given "$objects" entries (after "$null"); the root is `root`.
QByteArray archiveWith(std::initializer_list<plist_t> entries, uint64_t root = 1) {
    Plist top(plist_new_dict());
    plist_dict_set_item(top.get(), "$archiver", plist_new_string("FolioroKeyedArchiver"));
    plist_dict_set_item(top.get(), "$version", plist_new_uint(100000));
    plist_t topEntry = plist_new_dict();
    plist_dict_set_item(topEntry, "root", uid(root));
    plist_dict_set_item(top.get(), "$top", topEntry);
    plist_t objects = plist_new_array();
    // "$null" takes index 0, so the first given entry has UID 1 and the second UID 2; this is why
    // most cases below pass object(2, ...) before classEntry(...).
    plist_array_append_item(objects, plist_new_string("$null"));
    for (plist_t entry : entries) {
        plist_array_append_item(objects, entry);
    }
    plist_dict_set_item(top.get(), "$objects", objects);
    char* buffer = nullptr;
    uint32_t length = 0;
    // libplist allocates the binary output; it is copied into the QByteArray before
    // plist_to_bin_free releases it.
    plist_to_bin(top.get(), &buffer, &length);
    QByteArray bytes(buffer, qsizetype(length));
    plist_to_bin_free(buffer);
    return bytes;
}

// A binary property list assembled byte by byte, for claims that no writer would make: one object, a trailer.
QByteArray rawPlist(const QByteArray& object) {
    // Layout: header, the object at byte 8, a one-entry offset table, then the trailer's 6 unused
    // bytes, offset and reference sizes, object count 1, top object 0 and the offset table's
    // position.
    QByteArray out("bplist00");
    out.append(object);
    const quint64 tableOffset = quint64(out.size());
    out.append(char(8));  // the one object starts at byte 8
    out.append(QByteArray(6, '\0'));
    out.append(char(1));  // offset size
    out.append(char(1));  // reference size
    for (quint64 number : {quint64(1), quint64(0), tableOffset}) {
        const quint64 big = qToBigEndian(number);
        out.append(reinterpret_cast<const char*>(&big), 8);
    }
    return out;
}

// A marker with a 32-bit count that claims `count` items or bytes.
QByteArray claim(quint8 kind, quint32 count) {
    QByteArray bytes;
    // All four low bits set say the count is not held in the marker; the next byte introduces the
    // integer that holds it, whose four big-endian bytes follow.
    bytes.append(char(kind << 4 | 0x0F));
    bytes.append(char(0x12));
    const quint32 big = qToBigEndian(count);
    bytes.append(reinterpret_cast<const char*>(&big), 4);
    // Only ten real bytes follow the claim, so the count can only be honoured by a reader that
    // allocates before checking the remaining length.
    return bytes.append("tail bytes", 10);
}

// Peak resident set size from getrusage; a peak never falls, so a later reading minus an earlier
// one bounds the growth between them.
long maxResidentKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// One malformed input: a name for the trace, a builder for its bytes, and the expected error code,
// where 0 or less accepts any nonzero code.
struct HostileCase {
    const char* name;
    std::function<QByteArray()> bytes;
    int code;
};

TEST(KeyedArchiverTest, HostileArchivesFailCleanlyWithBoundedMemory) {
    constexpr quint32 kGigabyte = 1u << 30;
    const HostileCase cases[] = {
        {"unknown class",
         [] {
             // Object 1's class is entry 2, whose chain names an unregistered class first; the
             // known superclass later in the chain does not rescue it.
             return archiveWith({object(2, {}), classEntry({"Rootkit", "Shape"})});
         },
         archive::kErrorUnknownClass},
        {"class chain naming another class first",
         [] {
             plist_t entry = classEntry({"Shape"});
             plist_dict_set_item(entry, "$classes", strings({"Layer", "Shape"}));
             return archiveWith({object(2, {}), entry});
         },
         archive::kErrorMalformed},
        {"cycle through an array",
         [] {
             // The array at index 1 lists UID 1, which is itself.
             return archiveWith({object(2, {{"items", uids({1})}}), classEntry({"Array"})});
         },
         archive::kErrorBadReference},
        {"cycle through object fields",
         [] {
             // Objects 1 and 2 name each other as peer, a loop two objects long.
             return archiveWith({object(3, {{"peer", uid(2)}}), object(3, {{"peer", uid(1)}}), classEntry({"Shape"})});
         },
         archive::kErrorBadReference},
        {"dangling UID",
         [] {
             // UID 99 points past the three entries of $objects.
             return archiveWith({object(2, {{"items", uids({99})}}), classEntry({"Array"})});
         },
         archive::kErrorBadReference},
        {"dangling root", [] { return archiveWith({plist_new_uint(1)}, 1000); }, archive::kErrorBadReference},
        {"dangling class", [] { return archiveWith({object(77, {})}); }, archive::kErrorBadReference},
        {"rect as a string",
         [] {
             // frame refers to a string instead of holding the numbers a rect needs.
             return archiveWith(
                 {object(3, {{"frame", uid(2)}}), plist_new_string("{{0,0},{1,1}}"), classEntry({"Shape"})});
         },
         archive::kErrorWrongKind},
        {"rect of three numbers",
         [] {
             plist_t three = plist_new_array();
             for (double v : {1.0, 2.0, 3.0}) {
                 plist_array_append_item(three, plist_new_real(v));
             }
             return archiveWith({object(2, {{"frame", three}}), classEntry({"Shape"})});
         },
         archive::kErrorWrongKind},
        {"integer field holding a real",
         [] {
             return archiveWith({object(2, {{"page", plist_new_real(2.5)}}), classEntry({"Shape"})});
         },
         archive::kErrorWrongKind},
        {"float field holding a double",
         [] {
             // Unlike the -1 in "refused by the object", 0.1 as a double has no exact float value,
             // so it is refused as the wrong kind before the object's own check runs.
             return archiveWith({object(2, {{"lineWidth", plist_new_real(0.1)}}), classEntry({"Shape"})});
         },
         archive::kErrorWrongKind},
        {"colour field holding a path",
         [] {
             // strokeColor refers to a BezierPath object, which is not a colour.
             return archiveWith({object(3, {{"strokeColor", uid(2)}}),
                                 object(4, {{"elements", plist_new_data("Z", 1)}}), classEntry({"Shape"}),
                                 classEntry({"BezierPath"})});
         },
         archive::kErrorWrongKind},
        {"object of another class",
         [] {
             // The peer is a Marker; decodeObjectOf<Shape> refuses it even though Marker is
             // registered.
             return archiveWith(
                 {object(3, {{"peer", uid(2)}}), object(4, {}), classEntry({"Shape"}), classEntry({"Marker"})});
         },
         archive::kErrorInvalidValue},
        {"refused by the object",
         [] {
             return archiveWith({object(2, {{"lineWidth", plist_new_real(-1)}}), classEntry({"Shape"})});
         },
         archive::kErrorInvalidValue},
        {"reference that is no UID",
         [] {
             return archiveWith({object(2, {{"items", strings({"x"})}}), classEntry({"Array"})});
         },
         archive::kErrorWrongKind},
        {"dictionary with a data key",
         [] {
             // The only key, entry 2, is data; its value is "$null" at index 0.
             return archiveWith({object(4, {{"keys", uids({2})}, {"values", uids({0})}}), plist_new_data("k", 1),
                                 plist_new_string("unused"), classEntry({"Dictionary"})});
         },
         archive::kErrorWrongKind},
        {"dictionary with fewer values than keys",
         [] {
             // Two keys but one value: the key and value arrays must have the same length.
             return archiveWith({object(3, {{"keys", uids({2, 2})}, {"values", uids({0})}}), plist_new_uint(1),
                                 classEntry({"Dictionary"})});
         },
         archive::kErrorMalformed},
        {"path cut inside an element",
         [] {
             // The elements data stops partway through the element.
             return archiveWith({object(2, {{"elements", plist_new_data("L\0\0\0", 4)}}), classEntry({"BezierPath"})});
         },
         archive::kErrorMalformed},
        {"path with an unknown element",
         [] {
             return archiveWith({object(2, {{"elements", plist_new_data("Q", 1)}}), classEntry({"BezierPath"})});
         },
         archive::kErrorMalformed},
        {"entry of \"$objects\" that is an array", [] { return archiveWith({plist_new_array()}); },
         archive::kErrorWrongKind},
        {"object without \"$class\"", [] { return archiveWith({plist_new_dict()}); }, archive::kErrorMalformed},
        {"archive of another archiver",
         [] {
             QByteArray bytes = archiveWith({plist_new_uint(1)});
             // Both names have 20 characters, so every offset stays valid and only the archiver
             // name is wrong.
             return bytes.replace("FolioroKeyedArchiver", "SomeOtherArchiverXYZ");
         },
         archive::kErrorMalformed},
        {"XML property list", [] { return QByteArray("<?xml version=\"1.0\"?><plist><dict/></plist>"); },
         archive::kErrorMalformed},
        {"empty file", [] { return QByteArray(); }, archive::kErrorMalformed},
        {"1 GB data claim", [] { return rawPlist(claim(0x4, kGigabyte)); }, archive::kErrorMalformed},
        {"1 GB string claim", [] { return rawPlist(claim(0x5, kGigabyte)); }, archive::kErrorMalformed},
        {"1 G item array claim", [] { return rawPlist(claim(0xA, kGigabyte)); }, archive::kErrorMalformed},
        {"1 G entry dictionary claim", [] { return rawPlist(claim(0xD, kGigabyte)); }, archive::kErrorMalformed},
        {"object table claiming 1 G objects",
         [] {
             QByteArray bytes = archiveWith({plist_new_uint(1)});
             const quint64 big = qToBigEndian(quint64(kGigabyte));
             // The trailer's last 24 bytes hold the object count, the top object and the offset
             // table position; overwriting the count claims 1 G objects.
             bytes.replace(bytes.size() - 24, 8, QByteArray(reinterpret_cast<const char*>(&big), 8));
             return bytes;
         },
         archive::kErrorMalformed},
    };
    // Measured once before all the cases; a single believed claim would need about a gigabyte.
    const long before = maxResidentKilobytes();
    for (const HostileCase& test : cases) {
        SCOPED_TRACE(test.name);
        Error error;
        const std::optional<Value> read = readBack(test.bytes(), &error);
        EXPECT_FALSE(read.has_value());
        EXPECT_EQ(error.domain, QString::fromLatin1(archive::kErrorDomain));
        // A positive code must match exactly; otherwise any nonzero code will do.
        if (test.code > 0) {
            EXPECT_EQ(error.code, test.code) << error.description.toStdString();
        } else {
            EXPECT_NE(error.code, 0);
        }
    }
    // None of the claims was believed: far less than one of them would have needed.
    EXPECT_LT(maxResidentKilobytes() - before, 64 * 1024);
}

// Drawing files built to expand into gigabytes, to nest beyond any stack or to abort a reader on NUL text, read
// from disk as the drawing layer reads them; each is refused before anything is built from it.
TEST(KeyedArchiverTest, HostileDrawingFilesAreRefusedBeforeAnythingIsBuilt) {
    // Wraps one raw object in the helper's archive; the callback appends it and returns its index,
    // which the helper uses as the root.
    const auto withPayload = [](QByteArray object) {
        return hostile::keyedArchiveAround(1, [object](std::vector<QByteArray>& objects, uint64_t) {
            objects.push_back(object);
            return uint64_t(objects.size() - 1);
        });
    };
    // A dictionary entry whose only key is "A" U+0000 in UTF-16 (objects 13 to 15 after the archive's own 12).
    const QByteArray nulKey = hostile::keyedArchiveAround(3, [](std::vector<QByteArray>& objects, uint64_t count) {
        objects.push_back(hostile::marker(0xD, 1) + hostile::ref(13, count) + hostile::ref(14, count));
        objects.push_back(QByteArray("\x62\x00\x41\x00\x00", 5));
        objects.push_back(QByteArray("\x10\x01", 2));
        return uint64_t(12);
    });
    const struct {
        const char* name;
        QByteArray bytes;
        int code;
        const char* reason;
    } cases[] = {
        {"shared-reference bomb", hostile::sharedReferenceBombArchive(), archive::kErrorMalformed, "expands to more"},
        {"100,000 nested arrays", hostile::nestedArraysArchive(), archive::kErrorMalformed, "nested deeper"},
        {"UTF-16 key holding U+0000", nulKey, archive::kErrorMalformed, "NUL"},
        {"entry of \"$objects\" holding itself", withPayload(QByteArray("\xA1\x0C", 2)), archive::kErrorMalformed,
         "contains itself"},
        {"a plain integer as the root, for comparison", withPayload(QByteArray("\x10\x07", 2)), 0, ""},
    };
    // The bomb is under 400 bytes, so a size limit cannot refuse it; only the expansion check can.
    EXPECT_LT(hostile::sharedReferenceBombArchive().size(), 400);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Every case reuses one path, and Truncate clears the previous case's bytes.
        const QString path = dir.filePath(QStringLiteral("drawing.plist"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(testCase.bytes), testCase.bytes.size());
        file.close();

        Error error;
        const std::optional<Value> read = archive::readArchiveFile(path, registry(), {}, &error);
        // The plain integer case shows the helper's archive reads back, so the other failures come
        // from their payloads.
        if (testCase.code == 0) {
            ASSERT_TRUE(read.has_value()) << error.description.toStdString();
            EXPECT_EQ(*read, Value::integer(7));
            continue;
        }
        EXPECT_FALSE(read.has_value());
        EXPECT_EQ(error.code, testCase.code);
        // All four refusals share kErrorMalformed, so the description's reason text shows which
        // guard refused each one.
        EXPECT_TRUE(error.description.contains(QLatin1String(testCase.reason))) << error.description.toStdString();
    }
}

TEST(KeyedArchiverTest, NestingBeyondTheLimitFails) {
    // 200 arrays each holding the next through UIDs: a flat property list, but nesting beyond the archive's limit.
    constexpr int kDepth = 200;
    // Built by hand rather than with archiveWith, whose initializer list cannot take entries made
    // in a loop.
    Plist top(plist_new_dict());
    plist_t objects = plist_new_array();
    plist_array_append_item(objects, plist_new_string("$null"));
    for (int i = 1; i <= kDepth; ++i) {
        // Array i lists array i + 1 and the last one lists UID 0, "$null"; the class entry comes
        // after all 200, at index kDepth + 1.
        plist_array_append_item(objects, object(kDepth + 1, {{"items", uids({uint64_t(i < kDepth ? i + 1 : 0)})}}));
    }
    plist_array_append_item(objects, classEntry({"Array"}));
    plist_dict_set_item(top.get(), "$archiver", plist_new_string("FolioroKeyedArchiver"));
    plist_dict_set_item(top.get(), "$version", plist_new_uint(100000));
    plist_t topEntry = plist_new_dict();
    plist_dict_set_item(topEntry, "root", uid(1));
    plist_dict_set_item(top.get(), "$top", topEntry);
    plist_dict_set_item(top.get(), "$objects", objects);
    char* buffer = nullptr;
    uint32_t length = 0;
    plist_to_bin(top.get(), &buffer, &length);
    const QByteArray bytes(buffer, qsizetype(length));
    plist_to_bin_free(buffer);

    Error error;
    EXPECT_FALSE(readBack(bytes, &error).has_value());
    EXPECT_EQ(error.code, archive::kErrorTooDeep);
    archive::Limits generous;
    generous.maxDepth = 1000;
    // With maxDepth raised to 1000 the same bytes read, so the default depth limit alone caused
    // the failure.
    EXPECT_TRUE(archive::unarchive(bytes, registry(), generous, &error).has_value());
}

TEST(KeyedArchiverTest, EveryTruncationOfAnArchiveFailsCleanly) {
    auto shape = fullShape();
    shape->peer = std::make_shared<Shape>();
    const QByteArray bytes =
        archive::archivedData(Value::dictionary({{Value::integer(1), Value::array({Value::object(shape)})}}));
    ASSERT_TRUE(readBack(bytes).has_value());
    // Every proper prefix, from empty up to one byte short, must fail with a nonzero code.
    for (qsizetype length = 0; length < bytes.size(); ++length) {
        Error error;
        EXPECT_FALSE(readBack(bytes.left(length), &error).has_value()) << length;
        EXPECT_NE(error.code, 0) << length;
    }
}

TEST(KeyedArchiverTest, FilesAboveTheLimitAreNotRead) {
    QTemporaryDir dir;
    const QString path = dir.filePath("big.plist");
    // 4096 bytes of data make a file larger than the 1024-byte maxBytes set below.
    ASSERT_TRUE(archive::writeArchiveFile(path, Value::data(QByteArray(4096, 'x'))));
    archive::Limits small;
    small.maxBytes = 1024;
    Error error;
    EXPECT_FALSE(archive::readArchiveFile(path, registry(), small, &error).has_value());
    // The size check refuses the file with kErrorUnreadable, while the default Limits read it.
    EXPECT_EQ(error.code, archive::kErrorUnreadable);
    EXPECT_TRUE(archive::readArchiveFile(path, registry(), {}, &error).has_value());
}

}  // namespace
