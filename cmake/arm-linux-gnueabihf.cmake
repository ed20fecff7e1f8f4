# Cross-compiles QORVAL for 32-bit ARM Linux (Debian armhf: ARMv7 with hardware floating point,
# a Raspberry Pi 2 or later on 32-bit Raspberry Pi OS) with Debian's g++-arm-linux-gnueabihf; the
# tests run under qemu-user (qemu-user-static) as a Cortex-A7, the core of the first ARMv7 Pi, so
# no newer instruction slips in.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(QORVAL_CROSS_TRIPLE arm-linux-gnueabihf)
set(QORVAL_DEBIAN_ARCHITECTURE armhf)
set(QORVAL_QEMU_CPU cortex-a7)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
