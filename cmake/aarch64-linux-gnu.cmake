# Cross build for 64-bit Arm Linux on a Debian machine of another processor
# (make test-arm64): Debian's cross compiler (g++-aarch64-linux-gnu), the
# arm64 libraries installed through multiarch (libsndfile1-dev:arm64,
# libfftw3-dev:arm64, libgtest-dev:arm64, in /usr/lib/aarch64-linux-gnu),
# and qemu-user to run
# what is built:
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

# The arm64 libraries' .pc files only, never the machine's own.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# Programs (cmake's own tools, qemu) are the machine's; libraries, headers
# and CMake packages are the arm64 ones, which multiarch keeps under the
# machine's own /usr, told apart by the library architecture above.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

# Without binfmt_misc the kernel cannot start an arm64 program itself:
# ctest, test discovery and the tests' own children (tests/support.cpp)
# start every built program through qemu. The programs load the arm64 C
# library that multiarch installs (libc6:arm64, which libsndfile1:arm64
# needs), from where a native arm64 system has it, so qemu needs no -L: the
# cross toolchain's own copy in /usr/aarch64-linux-gnu is of another Debian
# revision, and its loader with multiarch's libc.so.6 hangs in the first
# pthread_create.
find_program(SPECTCMP_QEMU_AARCH64 qemu-aarch64)
if(NOT SPECTCMP_QEMU_AARCH64)
  set(SPECTCMP_QEMU_AARCH64 /usr/bin/qemu-aarch64)
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR "${SPECTCMP_QEMU_AARCH64}")
