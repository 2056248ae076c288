# Precompiled headers for the library headers nearly every file includes: the C++ standard library, Qt, the JSON
# library and, in the tests, GoogleTest. Parsing them is most of the cost of compiling a file of ours, so they are
# compiled once per kind of target and reused by every target of that kind.
#
# A precompiled header is only valid for files compiled with the same options and macros as it was, so one is made
# per kind of target, each in a small target of its own that links what that kind links:
#   core    - targets that see Qt Core but not Qt Widgets
#   widgets - targets that see Qt Widgets
#   tests   - targets that see Qt Widgets and GoogleTest
# Every target of ours compiles with the same flags (folioro_build_flags, C++20, -fPIC from Qt); the macros that
# differ between targets (QT_NETWORK_LIB, FOLIORO_SOURCE_DIR, ...) are not read by the headers below, so the
# compiler accepts the shared header. That is why QtTest is left out: it reads QT_NETWORK_LIB and QT_WIDGETS_LIB.
#
# The fuzz build mixes C++17 and C++20 targets, which clang will not let share a precompiled header; it does
# without (FOLIORO_PCH=OFF turns them off anywhere).

if(FOLIORO_FUZZ)
    set(folioro_pch_default OFF)
else()
    set(folioro_pch_default ON)
endif()
option(FOLIORO_PCH "Precompile the common library headers (standard library, Qt, JSON, GoogleTest)" ${folioro_pch_default})

set(FOLIORO_PCH_CORE_HEADERS
    <algorithm> <array> <atomic> <chrono> <cmath> <cstdint> <cstring> <functional> <limits> <map> <memory>
    <mutex> <optional> <set> <string> <thread> <unordered_map> <utility> <vector>
    <QByteArray> <QCoreApplication> <QDateTime> <QDir> <QElapsedTimer> <QFile> <QFileInfo> <QHash> <QList>
    <QMutex> <QObject> <QPointer> <QRegularExpression> <QString> <QStringList> <QTemporaryDir> <QThread>
    <QTimer> <QUrl> <QVariant> <QVariantMap>
    <nlohmann/json.hpp>)
set(FOLIORO_PCH_WIDGETS_HEADERS ${FOLIORO_PCH_CORE_HEADERS}
    <QColor> <QImage> <QPainter> <QPainterPath> <QPixmap> <QRectF> <QMouseEvent> <QGuiApplication>
    <QApplication> <QWidget> <QLabel> <QLineEdit> <QGraphicsScene>)
set(FOLIORO_PCH_TESTS_HEADERS ${FOLIORO_PCH_WIDGETS_HEADERS} <gtest/gtest.h> <gmock/gmock.h>)

# Sets <out> to the names of the targets <target> sees the headers of: its own links, and the public links of
# those, transitively. Links that only reach the linker ($<LINK_ONLY:...>) and other generator expressions are
# skipped: they bring no headers.
function(folioro_pch_visible_links target out)
    get_target_property(queue ${target} LINK_LIBRARIES)
    if(NOT queue)
        set(queue "")
    endif()
    set(seen "")
    while(queue)
        list(POP_FRONT queue item)
        if(item MATCHES "^\\$<" OR item IN_LIST seen)
            continue()
        endif()
        list(APPEND seen ${item})
        # Packages found in a subdirectory (GoogleTest in tests/) are not targets here; their names still count.
        if(TARGET ${item})
            get_target_property(next ${item} INTERFACE_LINK_LIBRARIES)
            if(next)
                list(APPEND queue ${next})
            endif()
        endif()
    endwhile()
    set(${out} ${seen} PARENT_SCOPE)
endfunction()

# Every buildsystem target defined in <dir> and below it.
function(folioro_pch_targets_in dir out)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(subdir ${subdirs})
        folioro_pch_targets_in(${subdir} more)
        list(APPEND targets ${more})
    endforeach()
    set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Makes the target that carries the precompiled header of <kind>: one empty file compiled with exactly what
# <links> bring. Qt Test gives every target a macro naming its build folder, so the donor of the tests' kind is
# made in tests/, beside the targets that use it.
function(folioro_add_pch_donor kind)
    if(NOT FOLIORO_PCH)
        return()
    endif()
    set(empty ${CMAKE_CURRENT_BINARY_DIR}/folioro_pch_empty.cpp)
    file(CONFIGURE OUTPUT ${empty} CONTENT "// Only here to carry a precompiled header.\n")
    add_library(folioro_pch_${kind} OBJECT ${empty})
    target_link_libraries(folioro_pch_${kind} PRIVATE ${ARGN})
    set_target_properties(folioro_pch_${kind} PROPERTIES AUTOMOC OFF)
    string(TOUPPER ${kind} upper)
    target_precompile_headers(folioro_pch_${kind} PRIVATE ${FOLIORO_PCH_${upper}_HEADERS})
endfunction()

# Gives every compiled target of the project the precompiled header of its kind. Called last, when every target
# exists.
function(folioro_use_precompiled_headers)
    if(NOT FOLIORO_PCH)
        return()
    endif()
    folioro_add_pch_donor(core Qt6::Core folioro_build_flags)
    folioro_add_pch_donor(widgets Qt6::Widgets folioro_build_flags)

    folioro_pch_targets_in(${PROJECT_SOURCE_DIR} targets)
    foreach(target ${targets})
        get_target_property(type ${target} TYPE)
        if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$"
           OR target MATCHES "^folioro_pch_")
            continue()
        endif()
        folioro_pch_visible_links(${target} links)
        if(NOT "folioro_build_flags" IN_LIST links OR NOT "Qt6::Core" IN_LIST links)
            continue()
        endif()
        get_target_property(dir ${target} BINARY_DIR)
        if(TARGET folioro_pch_tests AND "Qt6::Widgets" IN_LIST links
           AND ("GTest::gtest" IN_LIST links OR "GTest::gmock" IN_LIST links))
            get_target_property(tests_dir folioro_pch_tests BINARY_DIR)
            if(NOT dir STREQUAL tests_dir)
                message(FATAL_ERROR "${target} uses GoogleTest outside tests/: give its folder a donor of its own")
            endif()
            set(kind tests)
        elseif("Qt6::Widgets" IN_LIST links)
            set(kind widgets)
        else()
            set(kind core)
        endif()
        target_precompile_headers(${target} REUSE_FROM folioro_pch_${kind})
    endforeach()
endfunction()
