# Debian packages, one per component, as Debian lays out a library:
#   spectcmp           the programs and their manual pages (they link the
#                      comparison statically: no libspectcmp1 needed)
#   libspectcmp1       the shared library, named after its soname
#   libspectcmp-dev    header, static library, .so link, pkg-config file,
#                      CMake package, spectcmp-api(3)
#   python3-spectcmp   the Python module, for Debian's python3
set(CPACK_PACKAGE_NAME spectcmp)
set(CPACK_PACKAGE_VENDOR "spectcmp")
# Each package's description is its component's: the first line the
# summary (a package-wide summary would be put before every one).
set(CPACK_PACKAGE_CONTACT "spectcmp maintainers <maintainers@spectcmp.invalid>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)  # libsndfile1, libc6, libstdc++6, ...
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)  # libspectcmp1's shlibs file, and ldconfig triggers
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL programs runtime dev python)

set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME spectcmp)
set(CPACK_COMPONENT_PROGRAMS_DESCRIPTION
  "decide whether two sound files agree in their frequency content
spectcmp compares two sound files block by block by the spectra of their
values and passes or fails within a margin; spectcmp-batch runs whole
suites of pairs with JUnit and JSON Lines reports; spectcmp-plot draws a run.")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libspectcmp${PROJECT_VERSION_MAJOR})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
  "spectcmp's comparison of sound by their spectra - shared library
The comparison the spectcmp program makes, as a C library: two sound files
or two buffers of 16-bit values in memory, compared within a margin.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libspectcmp-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS
  "libspectcmp${PROJECT_VERSION_MAJOR} (= ${PROJECT_VERSION}), libsndfile1-dev, libfftw3-dev")
set(CPACK_DEBIAN_DEV_PACKAGE_RECOMMENDS "spectcmp (= ${PROJECT_VERSION}), pkg-config")
set(CPACK_COMPONENT_DEV_DESCRIPTION
  "spectcmp's comparison of sound by their spectra - development files
The header, the static library, the pkg-config file and the CMake package
(find_package(spectcmp), spectcmp_add_test for CTest) of libspectcmp.")

set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-spectcmp)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
set(CPACK_DEBIAN_PYTHON_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "python3, libspectcmp${PROJECT_VERSION_MAJOR} (>= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_PYTHON_PACKAGE_RECOMMENDS python3-numpy)
set(CPACK_COMPONENT_PYTHON_DESCRIPTION
  "spectcmp's comparison of sound by their spectra - Python 3 module
compare() and assert_similar() for pytest, on sound files or NumPy int16
arrays, through libspectcmp.")

# Each package's /usr/share/doc/PACKAGE: the copyright file in Debian's
# machine-readable format (copyright-format 1.0), made from LICENSE, and
# the changelog (cmake/changelog, in Debian's format), compressed with
# gzip -9n as Debian's policy asks. The packages are native (no Debian
# revision), so the changelog is changelog.gz. Its latest entry must be of
# this version.
file(STRINGS ${PROJECT_SOURCE_DIR}/cmake/changelog changelog_first LIMIT_COUNT 1)
if(NOT changelog_first MATCHES "^spectcmp \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "cmake/changelog: its latest entry is not of version ${PROJECT_VERSION}: ${changelog_first}")
endif()
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE license_lines)
set(license_holder "")
set(license_text "")
set(license_started OFF)
foreach(line IN LISTS license_lines)
  if(line MATCHES "^Copyright \\(c\\) (.*)$")
    set(license_holder "${CMAKE_MATCH_1}")
    set(license_started ON)
  elseif(license_started)
    if(line STREQUAL "")
      string(APPEND license_text " .\n")
    else()
      string(APPEND license_text " ${line}\n")
    endif()
  endif()
endforeach()
string(REGEX REPLACE "^ \\.\n" "" license_text "${license_text}")
if(license_holder STREQUAL "" OR license_text STREQUAL "")
  message(FATAL_ERROR "LICENSE: no copyright line, or no licence after it")
endif()
set(doc_dir ${PROJECT_BINARY_DIR}/package-doc)
file(WRITE ${doc_dir}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: spectcmp
Upstream-Contact: ${CPACK_PACKAGE_CONTACT}

Files: *
Copyright: ${license_holder}
License: Expat

License: Expat
${license_text}")
find_program(GZIP gzip REQUIRED)
execute_process(COMMAND ${GZIP} -9n -c ${PROJECT_SOURCE_DIR}/cmake/changelog
  OUTPUT_FILE ${doc_dir}/changelog.gz RESULT_VARIABLE gzip_failed)
if(gzip_failed)
  message(FATAL_ERROR "gzip -9n of cmake/changelog failed")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/cmake/changelog ${PROJECT_SOURCE_DIR}/LICENSE)
foreach(component IN LISTS CPACK_COMPONENTS_ALL)
  string(TOUPPER ${component} upper)
  install(FILES ${doc_dir}/copyright ${doc_dir}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${CPACK_DEBIAN_${upper}_PACKAGE_NAME} COMPONENT ${component})
endforeach()

# The shared library's package activates ldconfig's trigger, as Debian
# does it.
file(WRITE ${doc_dir}/triggers "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${doc_dir}/triggers)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
