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
# The 64-bit time definitions come from the project (cmake/TimeBits.cmake),
# so that the installed targets carry them too.

include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
