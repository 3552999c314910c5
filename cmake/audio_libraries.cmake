# The audio libraries velmoravad-announce decodes, converts and measures with,
# as one target, velmoravad_audio_libraries.
# - Linux: Debian's packages, through pkg-config: FFmpeg's libavformat,
#   libavcodec and libavutil (decoding), libsoxr (rate conversion) and
#   libebur128 (loudness).
# - Windows: libsoxr and libebur128, static, from the folder
#   VELMORAVAD_AUDIO_LIBRARIES (include/ and lib/). scripts/install-dependencies
#   builds them with MinGW-w64 from Debian's sources into <build root>/mingw-libraries,
#   beside this tree; an MSVC build takes vcpkg's (see the README). Decoding is
#   Media Foundation's, loaded at run time, so nothing else is linked.
add_library(velmoravad_audio_libraries INTERFACE)
if(WIN32)
  get_filename_component(default_audio_libraries "${CMAKE_BINARY_DIR}/../mingw-libraries" ABSOLUTE)
  set(VELMORAVAD_AUDIO_LIBRARIES "${default_audio_libraries}" CACHE PATH
      "Folder of the static libsoxr and libebur128 for Windows (include/ and lib/)")
  foreach(library soxr ebur128)
    find_library(VELMORAVAD_${library}_LIBRARY NAMES ${library}
                 PATHS "${VELMORAVAD_AUDIO_LIBRARIES}/lib" NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
    if(NOT VELMORAVAD_${library}_LIBRARY)
      message(FATAL_ERROR "No static ${library} in ${VELMORAVAD_AUDIO_LIBRARIES}/lib: run "
                          "scripts/install-dependencies (MinGW-w64), or set "
                          "VELMORAVAD_AUDIO_LIBRARIES to vcpkg's installed folder (MSVC).")
    endif()
    target_link_libraries(velmoravad_audio_libraries INTERFACE ${VELMORAVAD_${library}_LIBRARY})
  endforeach()
  target_include_directories(velmoravad_audio_libraries SYSTEM INTERFACE
                             "${VELMORAVAD_AUDIO_LIBRARIES}/include")
  # Media Foundation's GUIDs are static data; the streams over files and memory
  # come from shlwapi, present on every Windows.
  target_link_libraries(velmoravad_audio_libraries INTERFACE mfuuid shlwapi)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(VELMORAVAD_AUDIO REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil soxr
                    libebur128)
  target_link_libraries(velmoravad_audio_libraries INTERFACE PkgConfig::VELMORAVAD_AUDIO)
endif()
