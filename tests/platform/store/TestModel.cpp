/*
 * Builds the schema the store tests run on and opens a store with it at the fixture's path.
 * testModel describes a Doc entity linked to Folder, Tag, Cover and Note, then finishes the model,
 * which reports a problem if the descriptions don't fit together. Version 2 adds one attribute and
 * one index to Doc.
 */
#include "tests/platform/store/TestModel.h"

namespace storetest {

using store::AttributeType;
using store::DeleteRule;

store::Model testModel(int version) {
    store::Model model;
    store::EntityDescription doc;
    doc.name = QStringLiteral("Doc");
    doc.attributes = {
        {QStringLiteral("cmsID"), AttributeType::Integer, true, true, false},
        {QStringLiteral("title"), AttributeType::Text, true, false, true},
        {QStringLiteral("favorite"), AttributeType::Flag, false, false, false},
        {QStringLiteral("published"), AttributeType::Date, true, false, false},
        {QStringLiteral("pages"), AttributeType::IntegerList, true, false, false},
    };
    // Version 1 gives Doc five attributes; version 2 or higher adds "size" as a sixth.
    if (version >= 2) {
        doc.attributes.push_back({QStringLiteral("size"), AttributeType::Integer, false, false, false});
    }
    // Each relation names its counterpart on the target entity, and that entity lists the matching
    // relation back (Doc "folder" pairs with Folder "docs").
    doc.relations = {
        {QStringLiteral("folder"), QStringLiteral("Folder"), false, QStringLiteral("docs")},
        {QStringLiteral("tags"), QStringLiteral("Tag"), true, QStringLiteral("docs")},
        {QStringLiteral("cover"), QStringLiteral("Cover"), false, QStringLiteral("doc")},
        {QStringLiteral("notes"), QStringLiteral("Note"), true, QStringLiteral("doc"), DeleteRule::Cascade},
    };
    if (version >= 2) {
        doc.indexes.push_back({QStringLiteral("folder"), QStringLiteral("cmsID")});
    }
    // Objects inserted as "Doc" are built as Doc, so callers can static_cast them to Doc.
    doc.factory = [] { return std::make_unique<Doc>(); };
    model.addEntity(doc);

    store::EntityDescription folder;
    folder.name = QStringLiteral("Folder");
    folder.attributes = {{QStringLiteral("name"), AttributeType::Text}};
    // "children" and "parents" both point at Folder and name each other as counterparts.
    folder.relations = {
        {QStringLiteral("docs"), QStringLiteral("Doc"), true, QStringLiteral("folder")},
        {QStringLiteral("children"), QStringLiteral("Folder"), true, QStringLiteral("parents")},
        {QStringLiteral("parents"), QStringLiteral("Folder"), true, QStringLiteral("children")},
    };
    model.addEntity(folder);

    store::EntityDescription tag;
    tag.name = QStringLiteral("Tag");
    tag.attributes = {{QStringLiteral("name"), AttributeType::Text}};
    tag.relations = {{QStringLiteral("docs"), QStringLiteral("Doc"), true, QStringLiteral("tags")}};
    model.addEntity(tag);

    store::EntityDescription cover;
    cover.name = QStringLiteral("Cover");
    cover.attributes = {{QStringLiteral("url"), AttributeType::Text}};
    cover.relations = {{QStringLiteral("doc"), QStringLiteral("Doc"), false, QStringLiteral("cover")}};
    model.addEntity(cover);

    store::EntityDescription note;
    note.name = QStringLiteral("Note");
    note.attributes = {{QStringLiteral("text"), AttributeType::Text}};
    note.relations = {{QStringLiteral("doc"), QStringLiteral("Doc"), false, QStringLiteral("notes")}};
    model.addEntity(note);

    model.setVersion(version);
    // A set optional means the model is inconsistent; the assert stops debug builds, and release
    // builds return the model anyway.
    const auto problem = model.finish();
    Q_ASSERT_X(!problem, "testModel", qPrintable(problem.value_or(QString())));
    return model;
}

// Opening the same path again sees what earlier stores saved there.
std::unique_ptr<store::Store> StoreFixture::open(int version) const {
    return store::Store::open(path(), testModel(version));
}

}  // namespace storetest
