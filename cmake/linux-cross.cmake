# What the ARM toolchain files share: Debian's cross compiler for QORVAL_CROSS_TRIPLE, its
# libraries under /usr/<triple>, and qemu-user to run the target's programs (the tests, the
# example board) on the build machine. Each toolchain file sets the triple, CMake's processor
# name, the Debian architecture and the CPU qemu emulates (CMake's processor name is qemu's too).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${QORVAL_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${QORVAL_CROSS_TRIPLE}-g++)
set(QORVAL_SYSROOT /usr/${QORVAL_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH ${QORVAL_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(QORVAL_QEMU NAMES qemu-${CMAKE_SYSTEM_PROCESSOR}-static qemu-${CMAKE_SYSTEM_PROCESSOR} NO_CMAKE_FIND_ROOT_PATH)
# The program's loader and libraries are the cross compiler's, the ones it was linked against: the
# loader from -L, the libraries by LD_LIBRARY_PATH, ahead of any of the target's own that
# multiarch put in /lib/<triple> (a loader and a C library of two builds do not go together).
# qemu-user keeps memory for every thread that ended, so it runs under a watchdog that ends it
# once it holds 2 GiB resident (QORVAL_RSS_LIMIT_MIB), before it takes the machine's memory.
if(QORVAL_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/memory_watchdog.sh ${QORVAL_QEMU} -L ${QORVAL_SYSROOT} -E LD_LIBRARY_PATH=${QORVAL_SYSROOT}/lib
      -cpu ${QORVAL_QEMU_CPU})
endif()
