// Images in ICC-based colour spaces whose declared component count and profile disagree with each other or with
// the image's own data, as some producers write them; and controls where everything agrees. Each page shows its
// case in one image over most of the page, inside a thin black frame.
#include "tools/pdf-fixtures/FixtureWriter.h"
#include "tools/pdf-fixtures/PdfFixtures.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <cstdint>
#include <string>
#include <vector>

namespace pdffixtures {

namespace {

void putU32(std::string& bytes, size_t at, std::uint32_t value) {
    for (int shift = 0; shift < 4; ++shift) {
        bytes[at + size_t(shift)] = static_cast<char>((value >> (24 - 8 * shift)) & 0xff);
    }
}

void appendU32(std::string& bytes, std::uint32_t value) {
    bytes.append(4, '\0');
    putU32(bytes, bytes.size() - 4, value);
}

// An s15Fixed16 number, as profiles store their tristimulus values.
std::uint32_t fixed16(double value) {
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(value * 65536.0 + (value < 0 ? -0.5 : 0.5)));
}

std::string xyzTag(double x, double y, double z) {
    std::string tag = "XYZ ";
    appendU32(tag, 0);
    appendU32(tag, fixed16(x));
    appendU32(tag, fixed16(y));
    appendU32(tag, fixed16(z));
    return tag;
}

// A pure power curve of gamma 2.2 (u8Fixed8).
std::string gammaTag() {
    std::string tag = "curv";
    appendU32(tag, 0);
    appendU32(tag, 1);
    tag.push_back(static_cast<char>(0x02));
    tag.push_back(static_cast<char>(0x33));
    return tag;
}

std::string descriptionTag(const std::string& text) {
    std::string tag = "desc";
    appendU32(tag, 0);
    appendU32(tag, static_cast<std::uint32_t>(text.size() + 1));
    tag += text;
    tag.push_back('\0');
    appendU32(tag, 0);             // Unicode language
    appendU32(tag, 0);             // Unicode count
    tag.append(2 + 1 + 67, '\0');  // ScriptCode code, count and its fixed field
    return tag;
}

std::string textTag(const std::string& text) {
    std::string tag = "text";
    appendU32(tag, 0);
    tag += text;
    tag.push_back('\0');
    return tag;
}

// A small version 2 display profile: an RGB one with sRGB-like primaries (adapted to D50), or a gray one; both
// with a gamma of 2.2.
std::string iccProfile(bool rgb) {
    std::vector<std::pair<std::string, std::string>> tags;
    tags.emplace_back("desc", descriptionTag(rgb ? "Fixture RGB" : "Fixture Gray"));
    tags.emplace_back("cprt", textTag("No copyright, use freely"));
    tags.emplace_back("wtpt", xyzTag(0.9642, 1.0, 0.8249));
    if (rgb) {
        tags.emplace_back("rXYZ", xyzTag(0.4361, 0.2225, 0.0139));
        tags.emplace_back("gXYZ", xyzTag(0.3851, 0.7169, 0.0971));
        tags.emplace_back("bXYZ", xyzTag(0.1431, 0.0606, 0.7141));
        tags.emplace_back("rTRC", gammaTag());
        tags.emplace_back("gTRC", gammaTag());
        tags.emplace_back("bTRC", gammaTag());
    } else {
        tags.emplace_back("kTRC", gammaTag());
    }
    std::string profile(128, '\0');
    putU32(profile, 8, 0x02100000);
    profile.replace(12, 4, "mntr");
    profile.replace(16, 4, rgb ? "RGB " : "GRAY");
    profile.replace(20, 4, "XYZ ");
    // 2020-01-01 00:00:00
    const std::uint16_t date[6] = {2020, 1, 1, 0, 0, 0};
    for (int index = 0; index < 6; ++index) {
        profile[size_t(24 + 2 * index)] = static_cast<char>(date[index] >> 8);
        profile[size_t(25 + 2 * index)] = static_cast<char>(date[index] & 0xff);
    }
    profile.replace(36, 4, "acsp");
    putU32(profile, 68, fixed16(0.9642));
    putU32(profile, 72, fixed16(1.0));
    putU32(profile, 76, fixed16(0.8249));

    appendU32(profile, static_cast<std::uint32_t>(tags.size()));
    const size_t tableAt = profile.size();
    profile.append(tags.size() * 12, '\0');
    for (size_t index = 0; index < tags.size(); ++index) {
        while (profile.size() % 4 != 0) {
            profile.push_back('\0');
        }
        const size_t entry = tableAt + index * 12;
        profile.replace(entry, 4, tags[index].first);
        putU32(profile, entry + 4, static_cast<std::uint32_t>(profile.size()));
        putU32(profile, entry + 8, static_cast<std::uint32_t>(tags[index].second.size()));
        profile += tags[index].second;
    }
    while (profile.size() % 4 != 0) {
        profile.push_back('\0');
    }
    putU32(profile, 0, static_cast<std::uint32_t>(profile.size()));
    return profile;
}

constexpr int kSide = 32;

// 8-bit samples of a kSide square: one component is a diagonal ramp with a dark cross; three components are
// four coloured quadrants (red, green, blue, yellow); four components are cyan, magenta, yellow and black
// quadrants.
std::string samples(int components) {
    std::string data;
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            const int quadrant = (y < kSide / 2 ? 0 : 2) + (x < kSide / 2 ? 0 : 1);
            if (components == 1) {
                const bool cross = x == y || x == kSide - 1 - y;
                data.push_back(static_cast<char>(cross ? 0 : 64 + (x + y) * 3));
            } else if (components == 3) {
                static const unsigned char kColours[4][3] = {
                    {220, 30, 30}, {30, 180, 30}, {30, 30, 220}, {230, 210, 20}};
                for (int c = 0; c < 3; ++c) {
                    data.push_back(static_cast<char>(kColours[quadrant][c]));
                }
            } else {
                for (int c = 0; c < 4; ++c) {
                    data.push_back(static_cast<char>(c == quadrant ? 230 : 0));
                }
            }
        }
    }
    return data;
}

QPDFObjectHandle iccSpace(QPDF& qpdf, bool rgbProfile, int declared) {
    QPDFObjectHandle profile = QPDFObjectHandle::newStream(&qpdf, iccProfile(rgbProfile));
    profile.getDict().replaceKey("/N", QPDFObjectHandle::newInteger(declared));
    return QPDFObjectHandle::newArray(
        std::vector<QPDFObjectHandle>{QPDFObjectHandle::newName("/ICCBased"), qpdf.makeIndirectObject(profile)});
}

QPDFObjectHandle imageXObject(QPDF& qpdf, const QPDFObjectHandle& colourSpace, const std::string& data) {
    QPDFObjectHandle image = QPDFObjectHandle::newStream(&qpdf, data);
    QPDFObjectHandle dictionary = image.getDict();
    dictionary.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    dictionary.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
    dictionary.replaceKey("/Width", QPDFObjectHandle::newInteger(kSide));
    dictionary.replaceKey("/Height", QPDFObjectHandle::newInteger(kSide));
    dictionary.replaceKey("/ColorSpace", colourSpace);
    dictionary.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
    return qpdf.makeIndirectObject(image);
}

QPDFObjectHandle pageWith(QPDF& qpdf, const QPDFObjectHandle& parent, const QPDFObjectHandle& resources,
                          const std::string& draw) {
    QPDFObjectHandle page = QPDFObjectHandle::newDictionary();
    page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
    page.replaceKey("/Parent", parent);
    page.replaceKey("/MediaBox", QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(0, 0, 300, 300)));
    page.replaceKey("/Resources", resources);
    page.replaceKey("/Contents", QPDFObjectHandle::newStream(&qpdf, "q 0 0 0 RG 2 w 10 10 280 280 re S Q\n" + draw));
    return qpdf.makeIndirectObject(page);
}

QPDFObjectHandle xobjectResources(const QPDFObjectHandle& xobject) {
    QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
    xobjects.replaceKey("/Im1", xobject);
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    resources.replaceKey("/XObject", xobjects);
    return resources;
}

const std::string kDrawImage = "q 240 0 0 240 30 30 cm /Im1 Do Q\n";

void writeIccImages(const QString& path) {
    QPDF qpdf;
    qpdf.emptyPDF();
    QPDFObjectHandle root = qpdf.getRoot().getKey("/Pages");
    QPDFObjectHandle kids = QPDFObjectHandle::newArray();
    const auto imagePage = [&](const QPDFObjectHandle& colourSpace, const std::string& data) {
        kids.appendItem(pageWith(qpdf, root, xobjectResources(imageXObject(qpdf, colourSpace, data)), kDrawImage));
    };
    // 1: /N 1 with an RGB profile, one component per pixel.
    imagePage(iccSpace(qpdf, true, 1), samples(1));
    // 2: /N 1 with an RGB profile, three components per pixel.
    imagePage(iccSpace(qpdf, true, 1), samples(3));
    // 3: /N 3 with an RGB profile: everything agrees.
    imagePage(iccSpace(qpdf, true, 3), samples(3));
    // 4: /N 3 with a gray profile, three components per pixel.
    imagePage(iccSpace(qpdf, false, 3), samples(3));
    // 5: /N 1 with a gray profile: everything agrees.
    imagePage(iccSpace(qpdf, false, 1), samples(1));
    // 6: indexed over /N 1 with an RGB profile, a palette of three bytes per entry.
    {
        std::string palette;
        std::string indices;
        for (int entry = 0; entry < 4; ++entry) {
            const unsigned char colours[4][3] = {{220, 30, 30}, {30, 180, 30}, {30, 30, 220}, {230, 210, 20}};
            palette.append(reinterpret_cast<const char*>(colours[entry]), 3);
        }
        for (int y = 0; y < kSide; ++y) {
            for (int x = 0; x < kSide; ++x) {
                indices.push_back(static_cast<char>((y < kSide / 2 ? 0 : 2) + (x < kSide / 2 ? 0 : 1)));
            }
        }
        QPDFObjectHandle indexed = QPDFObjectHandle::newArray(
            std::vector<QPDFObjectHandle>{QPDFObjectHandle::newName("/Indexed"), iccSpace(qpdf, true, 1),
                                          QPDFObjectHandle::newInteger(3), QPDFObjectHandle::newString(palette)});
        imagePage(indexed, indices);
    }
    // 7: the image of page 1 inside a form XObject, inside another form.
    {
        QPDFObjectHandle image = imageXObject(qpdf, iccSpace(qpdf, true, 1), samples(1));
        QPDFObjectHandle inner = QPDFObjectHandle::newStream(&qpdf, "q 1 0 0 1 0 0 cm /Im1 Do Q\n");
        inner.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
        inner.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
        inner.getDict().replaceKey("/BBox", QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(0, 0, 1, 1)));
        inner.getDict().replaceKey("/Resources", xobjectResources(image));
        QPDFObjectHandle outer = QPDFObjectHandle::newStream(&qpdf, "/Im1 Do\n");
        outer.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
        outer.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
        outer.getDict().replaceKey("/BBox", QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(0, 0, 1, 1)));
        outer.getDict().replaceKey("/Resources", xobjectResources(qpdf.makeIndirectObject(inner)));
        kids.appendItem(pageWith(qpdf, root, xobjectResources(qpdf.makeIndirectObject(outer)), kDrawImage));
    }
    // 8: an inline image in a named colour space: /N 1 with an RGB profile, one component per pixel.
    {
        QPDFObjectHandle spaces = QPDFObjectHandle::newDictionary();
        spaces.replaceKey("/CS1", iccSpace(qpdf, true, 1));
        QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
        resources.replaceKey("/ColorSpace", spaces);
        std::string hex;
        static const char kDigits[] = "0123456789abcdef";
        for (unsigned char byte : samples(1)) {
            hex.push_back(kDigits[byte >> 4]);
            hex.push_back(kDigits[byte & 15]);
        }
        kids.appendItem(
            pageWith(qpdf, root, resources,
                     "q 240 0 0 240 30 30 cm BI /W 32 /H 32 /CS /CS1 /BPC 8 /F /AHx ID\n" + hex + ">\nEI Q\n"));
    }
    // 9: a page of only a vector shape filled in /N 1 with an RGB profile.
    {
        QPDFObjectHandle spaces = QPDFObjectHandle::newDictionary();
        spaces.replaceKey("/CS1", iccSpace(qpdf, true, 1));
        QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
        resources.replaceKey("/ColorSpace", spaces);
        kids.appendItem(pageWith(qpdf, root, resources, "q /CS1 cs 0.3 sc 50 50 200 200 re f Q\n"));
    }
    // 10: /N 3 with an RGB profile, four components per pixel (CMYK data).
    imagePage(iccSpace(qpdf, true, 3), samples(4));
    // 11: as 2, with a decode array for the one component it declares.
    {
        QPDFObjectHandle image = imageXObject(qpdf, iccSpace(qpdf, true, 1), samples(3));
        image.getDict().replaceKey("/Decode", QPDFObjectHandle::parse("[0 1]"));
        kids.appendItem(pageWith(qpdf, root, xobjectResources(image), kDrawImage));
    }
    root.replaceKey("/Kids", kids);
    root.replaceKey("/Count", QPDFObjectHandle::newInteger(kids.getArrayNItems()));
    writeFixtureFile(qpdf, path);
}

}  // namespace

bool writeColourFixture(const QString& path, const QString& name) {
    if (name == QLatin1String(kIccImages)) {
        writeIccImages(path);
        return true;
    }
    return false;
}

}  // namespace pdffixtures
