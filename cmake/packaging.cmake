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
  "libspectcmp${PROJECT_VERSION_MAJOR} (= ${PROJECT_VERSION}), libsndfile1-dev")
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
include(CPack)
