# The Windows build of update.exe, included by the top-level CMakeLists.txt in place of
# the Linux one: no Qt, libcurl, libsodium or libcrypto; the platform is Win32.

if(CMAKE_CROSSCOMPILING)
  # Every test program runs under Wine, in one prefix per build folder.
  set(VEL_WINE_PREFIX "${CMAKE_BINARY_DIR}/wine-prefix" CACHE PATH "The Wine prefix the tests run in")
  set(CMAKE_CROSSCOMPILING_EMULATOR "${PROJECT_SOURCE_DIR}/tools/wine-run.sh;${VEL_WINE_PREFIX}")
endif()

# Version resources and manifests (windres).
enable_language(RC)

# Programs for a 64-bit Windows 7 or later with the security features of the linker.
add_link_options(-Wl,--dynamicbase -Wl,--nxcompat -Wl,--high-entropy-va)

add_subdirectory(platform)

# The engine, the installation run and the program itself need the engine's Windows
# backends (HTTP through WinHTTP, the hashes and signatures through libgcrypt).
option(VELLUMARK_WINDOWS_ENGINE "Build engine/, install/ and update.exe for Windows" ON)
if(VELLUMARK_WINDOWS_ENGINE)
  add_subdirectory(engine)
  add_subdirectory(install)
  add_subdirectory(app)
endif()
# The wizard window; with the engine, also the flow and update.exe's wizard mode.
add_subdirectory(wizard)

if(VELLUMARK_BUILD_TESTS)
  enable_testing()
  add_subdirectory(tests)
endif()
