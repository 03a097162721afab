# Cross-build for 64-bit Arm Linux with Debian's cross toolchain
# (crossbuild-essential-arm64) against the arm64 multiarch libraries
# (libglib2.0-dev:arm64, libjson-glib-dev:arm64, libgtest-dev:arm64).
# Programs of the build, the tests included, run through qemu-user: there is
# no binfmt registration to rely on.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

# Plain qemu-aarch64 finds the multiarch libraries by itself; pointing it at
# /usr/aarch64-linux-gnu with -L mixes two C libraries and hangs.
find_program(VI_QEMU_AARCH64 qemu-aarch64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${VI_QEMU_AARCH64})

# pkg-config finds the arm64 .pc files only.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
