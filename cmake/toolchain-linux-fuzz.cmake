# The fuzz targets: 32-bit x86 Linux with clang, so that the 32-bit plug-in's
# items are fuzzed with the rest. libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer come with the compiler (libclang-rt-14-dev).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER clang-14)
set(CMAKE_CXX_COMPILER clang++-14)
set(CMAKE_C_FLAGS_INIT "-m32")
set(CMAKE_CXX_FLAGS_INIT "-m32")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
set(ZL_ARCH i386)
set(ZL_FUZZ ON)
