# Cross build for 64-bit ARM Linux units (Debian "arm64"), with Debian's
# cross compiler and the arm64 multiarch libraries installed beside the build
# machine's own.
#
#   cmake -S . -B build-arm64 \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux-gnu.cmake

set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(MELTRIX_TARGET_TRIPLET aarch64-linux-gnu)
set(MELTRIX_TARGET_QEMU qemu-aarch64)
set(MELTRIX_TARGET_LOADER /lib/ld-linux-aarch64.so.1)

include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
