# Installation: the public headers, the engine library, a CMake package (Korvath::Korvathx64)
# and a pkg-config file. The static library stays in the build tree: it needs OpenCV, giflib
# and five more libraries at link time, two of them without pkg-config files.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# A sanitizer build's library needs the sanitizer runtime in the program that loads it.
set(KORVATH_RUNTIME_LINK_FLAGS "")
if(KORVATH_SANITIZE)
  set(KORVATH_RUNTIME_LINK_FLAGS -fsanitize=address,undefined)
elseif(KORVATH_TSAN)
  set(KORVATH_RUNTIME_LINK_FLAGS -fsanitize=thread)
endif()
if(KORVATH_RUNTIME_LINK_FLAGS)
  target_link_options(Korvathx64 INTERFACE ${KORVATH_RUNTIME_LINK_FLAGS})
endif()

install(FILES
  ${CMAKE_SOURCE_DIR}/include/Korvath.h
  ${CMAKE_SOURCE_DIR}/include/KorvathEnums.h
  ${CMAKE_SOURCE_DIR}/include/KorvathSettings.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

install(TARGETS Korvathx64 EXPORT KorvathTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

set(KORVATH_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Korvath)
install(EXPORT KorvathTargets NAMESPACE Korvath:: DESTINATION ${KORVATH_CMAKE_DIR})
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/KorvathConfig.cmake.in
  ${CMAKE_BINARY_DIR}/KorvathConfig.cmake INSTALL_DESTINATION ${KORVATH_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/KorvathConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/KorvathConfig.cmake ${CMAKE_BINARY_DIR}/KorvathConfigVersion.cmake
  DESTINATION ${KORVATH_CMAKE_DIR})

# The .pc file finds its prefix from its own place, so `cmake --install --prefix` works.
file(RELATIVE_PATH KORVATH_PC_TO_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(JOIN " " KORVATH_PC_LIBS -lKorvathx64 ${KORVATH_RUNTIME_LINK_FLAGS})
configure_file(${CMAKE_SOURCE_DIR}/cmake/korvath.pc.in ${CMAKE_BINARY_DIR}/korvath.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/korvath.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
