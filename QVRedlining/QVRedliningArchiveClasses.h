#pragma once

namespace archive {
class ClassRegistry;
}

// Allows the classes of the drawing objects (and the parts they archive) in a keyed-archive read: line,
// circle, rectangle, text and image objects. Anything else in a drawing file fails the read.
void addRedliningArchiveClasses(archive::ClassRegistry& registry);
