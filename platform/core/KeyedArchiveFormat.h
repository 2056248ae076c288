/*
 * Fixed key and class names of the keyed archive layout, plus a check for the four class names
 * kept for built-in values.
 */
#pragma once

#include <QString>

// Names and helpers shared by the keyed archiver and unarchiver; not part of the interface.
namespace archive::format {

inline constexpr char kArchiverKey[] = "$archiver";
inline constexpr char kVersionKey[] = "$version";
inline constexpr char kTopKey[] = "$top";
inline constexpr char kObjectsKey[] = "$objects";
inline constexpr char kRootKey[] = "root";
inline constexpr char kNull[] = "$null";
inline constexpr char kClassKey[] = "$class";
inline constexpr char kClassNameKey[] = "$classname";
inline constexpr char kClassesKey[] = "$classes";
inline constexpr char kArchiverName[] = "FolioroKeyedArchiver";
// Written under "$version" next to the archiver name in the top dictionary.
inline constexpr qint64 kVersion = 100000;

inline constexpr char kArrayClass[] = "Array";
inline constexpr char kDictionaryClass[] = "Dictionary";
inline constexpr char kColorClass[] = "Color";
inline constexpr char kPathClass[] = "BezierPath";
inline constexpr char kItemsKey[] = "items";
inline constexpr char kKeysKey[] = "keys";
inline constexpr char kValuesKey[] = "values";
inline constexpr char kRgbaKey[] = "rgba";
inline constexpr char kElementsKey[] = "elements";

// ClassRegistry::add and Archiver::addObject both use this to refuse a user class named like a
// built-in value's object.
inline bool isReservedClassName(const QString& name) {
    return name == QLatin1String(kArrayClass) || name == QLatin1String(kDictionaryClass) ||
           name == QLatin1String(kColorClass) || name == QLatin1String(kPathClass);
}

}  // namespace archive::format
