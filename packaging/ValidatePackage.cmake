# Runs inside cpack once the files are staged and before the package is made:
# the AppStream data must pass appstreamcli, warnings are shown but let through.
find_program(APPSTREAMCLI appstreamcli)
if(NOT APPSTREAMCLI)
    message(FATAL_ERROR "appstreamcli is missing (Debian package appstream; make deps installs it)")
endif()
file(GLOB_RECURSE metainfo "${CPACK_TEMPORARY_DIRECTORY}/*/share/metainfo/*.metainfo.xml")
if(NOT metainfo)
    message(FATAL_ERROR "no AppStream metainfo staged under ${CPACK_TEMPORARY_DIRECTORY}")
endif()
foreach(file IN LISTS metainfo)
    execute_process(COMMAND ${APPSTREAMCLI} validate --no-net --no-color ${file} RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "AppStream validation failed: ${file}")
    endif()
endforeach()

# The changelog's newest entry is the package's own version: a version bump in
# CMakeLists.txt without a changelog entry stops here.
file(STRINGS "${CPACK_CTRL_CHANGELOG}" newest LIMIT_COUNT 1)
set(expected "ctrltool (${CPACK_PACKAGE_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})")
string(FIND "${newest}" "${expected}" at)
if(NOT at EQUAL 0)
    message(FATAL_ERROR "packaging/debian/changelog starts with \"${newest}\"; "
                        "a package of version ${CPACK_PACKAGE_VERSION} needs an entry \"${expected} ...\"")
endif()
