# Cross build for the supervision unit: 32-bit ARM Linux, ARMv7-A hard-float
# (Debian "armhf"), with Debian's cross compiler and the armhf multiarch
# libraries installed beside the build machine's own.
#
#   cmake -S . -B build-armhf \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/armhf-linux-gnueabihf.cmake

set(CMAKE_SYSTEM_PROCESSOR arm)
set(MELTRIX_TARGET_TRIPLET arm-linux-gnueabihf)
set(MELTRIX_TARGET_QEMU qemu-arm)
set(MELTRIX_TARGET_LOADER /lib/ld-linux-armhf.so.3)

# 64-bit time_t and file offsets (glibc 2.34 and later): a unit stays in the
# field past 2038, when a 32-bit time() fails. The host interface carries no
# time_t or off_t, so the binary contract with the host is the same.
set(MELTRIX_TARGET_FLAGS "-D_TIME_BITS=64 -D_FILE_OFFSET_BITS=64")

include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
