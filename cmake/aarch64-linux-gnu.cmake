# Cross-compiles QORVAL for 64-bit ARM Linux (Debian arm64, 64-bit Raspberry Pi OS) with Debian's
# g++-aarch64-linux-gnu; the tests run under qemu-user (qemu-user-static) as a Cortex-A53, the
# oldest core of a 64-bit Raspberry Pi.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(QORVAL_CROSS_TRIPLE aarch64-linux-gnu)
set(QORVAL_DEBIAN_ARCHITECTURE arm64)
set(QORVAL_QEMU_CPU cortex-a53)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
