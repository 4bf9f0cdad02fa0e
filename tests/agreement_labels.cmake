# Read by ctest after the agreement tests are discovered: each is an arm64
# test as well (see CMakeLists.txt).
foreach(test IN LISTS spectcmp_agreement_tests_TESTS)
  set_tests_properties("${test}" PROPERTIES LABELS "agreement;arm64")
endforeach()
