# Precompiled headers. Most of a cold build went into parsing the same
# standard, Qt and GoogleTest headers again for every source. Each group below
# precompiles its headers once per tree, in its first target; the group's other
# targets reuse that file, which GCC accepts only when their flags and the
# macros those headers look at are the same. So a group is a set of targets
# that see the same Qt modules: widgets, Qt Core only, or no Qt at all. A group
# lists only headers that do not depend on anything the target defines
# (QTest, for one, reads its test directory from a macro set per directory and
# stays out). Should a reused file ever not fit, GCC warns (-Winvalid-pch) and
# parses the headers itself: slower, never different.
option(CTRL_PCH "Precompile the standard, Qt and GoogleTest headers most sources include" ON)

set(CTRL_PCH_STD
    <algorithm> <array> <atomic> <chrono> <cstdint> <cstdio> <cstring> <functional> <map>
    <memory> <mutex> <optional> <string> <thread> <vector>)
set(CTRL_PCH_QTCORE ${CTRL_PCH_STD}
    <QByteArray> <QCoreApplication> <QDir> <QFile> <QObject> <QString> <QThread> <QTimer>)
set(CTRL_PCH_WIDGETS ${CTRL_PCH_QTCORE}
    <QComboBox> <QDialog> <QImage> <QLabel> <QMessageBox> <QPainter> <QPushButton> <QWidget>)
set(CTRL_PCH_TESTS ${CTRL_PCH_WIDGETS} <QTemporaryDir> <gtest/gtest.h>)

# ctrl_precompile_headers(GROUP headers-list-variable TARGETS first other...)
# The first target compiles the group's headers, the others reuse its file.
function(ctrl_precompile_headers)
    cmake_parse_arguments(P "" "GROUP" "TARGETS" ${ARGN})
    if(CTRL_PCH)
        list(POP_FRONT P_TARGETS owner)
        target_precompile_headers(${owner} PRIVATE ${${P_GROUP}})
        ctrl_skip_pch_for_moc(${owner})
        ctrl_reuse_precompiled_headers(${owner} ${P_TARGETS})
    endif()
endfunction()

# ctrl_reuse_precompiled_headers(owner target...)
function(ctrl_reuse_precompiled_headers owner)
    if(CTRL_PCH)
        foreach(target IN LISTS ARGN)
            target_precompile_headers(${target} REUSE_FROM ${owner})
            ctrl_skip_pch_for_moc(${target})
        endforeach()
    endif()
endfunction()

# Each class with signals includes its moc code at the end of its own source
# (#include "moc_Name.cpp"), where Qt's headers are already read, so the moc
# file CMake compiles apart for the target is empty: loading the precompiled
# headers would be all its cost. Should a class ever be left out, its moc
# code lands there and compiles without them: slower, never wrong.
function(ctrl_skip_pch_for_moc target)
    get_target_property(dir ${target} BINARY_DIR)
    set_source_files_properties(${dir}/${target}_autogen/mocs_compilation.cpp
        TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
endfunction()
