# Precompiled headers: the Qt and standard headers that nearly every unit includes are parsed
# once instead of once per unit, which takes about a third off the compile time of a clean debug
# build. They cost disk: each set is 140-280 MB, some 4 GB in all for the debug build folder.
# The release preset builds without them, so the shipped programs' units are compiled as they
# are written (a missing include shows there) and a release build folder stays small.
#
# Each library under src/ precompiles its own set, chosen by the Qt modules it links itself (a
# header of a module it does not link would not even be found). The test programs, one or two
# units each, would spend more on a set of their own than it saves; they all reuse the one set
# compiled by tarvane_test_pch. GCC uses a reused set only where the macros it depends on are
# defined alike, so every test program links the same Qt modules as that target
# (TARVANE_TEST_QT_MODULES; Qt Test itself stays out, as it defines a macro per program); elsewhere
# GCC would quietly parse the headers again, still correct.
#
# Only the headers are shared, never code: a unit still includes what it uses, so a build with
# TARVANE_PCH=OFF compiles the same sources.
option(TARVANE_PCH "Precompile the Qt and standard headers" ON)

set(TARVANE_PCH_STD <algorithm> <atomic> <functional> <memory> <optional> <utility> <vector>)
set(TARVANE_PCH_CORE
    <QByteArray> <QDate> <QDateTime> <QDir> <QElapsedTimer> <QFile> <QFileInfo> <QHash> <QList>
    <QMutex> <QObject> <QPointer> <QRegularExpression> <QSet> <QString> <QStringList> <QThread>
    <QTimer> <QVariant>)
set(TARVANE_PCH_SQL <QSqlDatabase> <QSqlError> <QSqlQuery> <QSqlRecord>)
set(TARVANE_PCH_WIDGETS
    <QAction> <QApplication> <QCheckBox> <QComboBox> <QDialog> <QFormLayout> <QGridLayout>
    <QHBoxLayout> <QKeyEvent> <QLabel> <QLineEdit> <QMdiSubWindow> <QMenu> <QPainter>
    <QPushButton> <QScrollArea> <QVBoxLayout> <QWidget>)
set(TARVANE_TEST_QT_MODULES Qt6::Widgets Qt6::Sql Qt6::Network Qt6::Concurrent Qt6::PrintSupport)

# The set a target of our own precompiles: the standard and Qt Core headers, plus the Sql and
# Widgets ones when the target links those modules itself.
function(tarvane_pch_headers out target)
    get_target_property(links ${target} LINK_LIBRARIES)
    set(headers ${TARVANE_PCH_STD} ${TARVANE_PCH_CORE})
    if(Qt6::Sql IN_LIST links)
        list(APPEND headers ${TARVANE_PCH_SQL})
    endif()
    if(Qt6::Widgets IN_LIST links)
        list(APPEND headers ${TARVANE_PCH_WIDGETS})
    endif()
    set(${out} ${headers} PARENT_SCOPE)
endfunction()

if(TARVANE_PCH AND (TARVANE_BUILD_TESTS OR TARVANE_BUILD_BENCH))
    # The set every test program reuses; it compiles nothing else.
    file(WRITE ${CMAKE_BINARY_DIR}/tarvane_test_pch.cpp "// Holds the test programs' precompiled headers.\n")
    add_library(tarvane_test_pch STATIC ${CMAKE_BINARY_DIR}/tarvane_test_pch.cpp)
    target_link_libraries(tarvane_test_pch PRIVATE ${TARVANE_TEST_QT_MODULES} tarvane_warnings)
    # QtTest's own headers stay out: they read QT_TESTCASE_BUILDDIR, which Qt defines per
    # program, so no set holding them could be shared. The modules they pull in are the bulk.
    target_precompile_headers(tarvane_test_pch PRIVATE
        ${TARVANE_PCH_STD} <QtCore/QtCore> <QtGui/QtGui> ${TARVANE_PCH_SQL} ${TARVANE_PCH_WIDGETS})
endif()

# The targets defined under <dir> and its subfolders.
function(tarvane_targets_under out dir)
    set(found)
    set(dirs ${dir})
    while(dirs)
        list(POP_FRONT dirs dir)
        get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
        list(APPEND dirs ${subdirs})
        get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
        list(APPEND found ${targets})
    endwhile()
    set(${out} ${found} PARENT_SCOPE)
endfunction()

# Gives the libraries under src/ their own set, and the test and benchmark programs the shared
# one (a fuzz entry point, built with options of its own, keeps none).
function(tarvane_precompile_headers)
    if(NOT TARVANE_PCH)
        return()
    endif()
    tarvane_targets_under(libraries ${CMAKE_SOURCE_DIR}/src)
    foreach(target IN LISTS libraries)
        get_target_property(type ${target} TYPE)
        if(type STREQUAL "STATIC_LIBRARY")
            tarvane_pch_headers(headers ${target})
            target_precompile_headers(${target} PRIVATE ${headers})
        endif()
    endforeach()
    if(NOT TARGET tarvane_test_pch)
        return()
    endif()
    set(programs)
    foreach(dir IN ITEMS tests bench)
        if(EXISTS ${CMAKE_SOURCE_DIR}/${dir}/CMakeLists.txt)
            tarvane_targets_under(found ${CMAKE_SOURCE_DIR}/${dir})
            list(APPEND programs ${found})
        endif()
    endforeach()
    foreach(target IN LISTS programs)
        get_target_property(type ${target} TYPE)
        get_target_property(options ${target} COMPILE_OPTIONS)
        if(type STREQUAL "EXECUTABLE" AND NOT options)
            target_link_libraries(${target} PRIVATE ${TARVANE_TEST_QT_MODULES})
            target_precompile_headers(${target} REUSE_FROM tarvane_test_pch)
        endif()
    endforeach()
endfunction()
