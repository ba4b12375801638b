# What `cmake --install` puts under the prefix: the three shared libraries, every public
# header under one include root (include/orvane/...), the CMake package orvane (target
# orvane::orvane, and orvane::sim as component sim) and the pkg-config files orvane.pc and
# orvane-sim.pc.
include(CMakePackageConfigHelpers)

# Before 1.0 a minor release may change the ABI, so the soname carries major.minor until then.
if(PROJECT_VERSION_MAJOR EQUAL 0)
  set(ORVANE_SOVERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR})
  set(ORVANE_COMPATIBILITY SameMinorVersion)
else()
  set(ORVANE_SOVERSION ${PROJECT_VERSION_MAJOR})
  set(ORVANE_COMPATIBILITY SameMajorVersion)
endif()
set_target_properties(orvane orvane_hal orvane_base PROPERTIES
  VERSION ${PROJECT_VERSION}
  SOVERSION ${ORVANE_SOVERSION}
  # liborvane needs the other two; installed side by side they are found in their own folder.
  INSTALL_RPATH "$ORIGIN")
set_target_properties(orvane_base PROPERTIES EXPORT_NAME base)
set_target_properties(orvane_hal PROPERTIES EXPORT_NAME hal)
set_target_properties(orvane_sim PROPERTIES EXPORT_NAME sim)

install(TARGETS orvane orvane_hal orvane_base orvane_sim EXPORT orvaneTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
# Directories, not file lists, so headers added later are installed too.
install(DIRECTORY
    ${PROJECT_SOURCE_DIR}/include/
    ${PROJECT_SOURCE_DIR}/platform/base/include/
    ${PROJECT_SOURCE_DIR}/platform/hal/include/
    ${PROJECT_SOURCE_DIR}/platform/hal/sim/include/
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  FILES_MATCHING PATTERN "*.h")
install(FILES ${PROJECT_BINARY_DIR}/include/orvane/Version.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/orvane)

string(JOIN " " ORVANE_FFMPEG_MODULES_TEXT ${ORVANE_FFMPEG_MODULES})

set(ORVANE_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/orvane)
install(EXPORT orvaneTargets NAMESPACE orvane:: DESTINATION ${ORVANE_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/orvaneConfig.cmake.in
  ${PROJECT_BINARY_DIR}/orvaneConfig.cmake INSTALL_DESTINATION ${ORVANE_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/orvaneConfigVersion.cmake
  COMPATIBILITY ${ORVANE_COMPATIBILITY})
install(FILES ${PROJECT_BINARY_DIR}/orvaneConfig.cmake ${PROJECT_BINARY_DIR}/orvaneConfigVersion.cmake
  DESTINATION ${ORVANE_CMAKE_DIR})

# The .pc files state the prefix given at install time (cmake --install --prefix), which may
# differ from the configured one: they are made now with everything but the prefix (the
# placeholder stays in place), and again at install time with it.
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(ORVANE_PC_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(ORVANE_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
set(ORVANE_PC_PREFIX "@ORVANE_PC_PREFIX@")
foreach(pc orvane orvane-sim)
  set(pc_stage ${PROJECT_BINARY_DIR}/pkgconfig/${pc}.pc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/${pc}.pc.in ${pc_stage}.in @ONLY)
  install(CODE "set(ORVANE_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
configure_file(\"${pc_stage}.in\" \"${pc_stage}\" @ONLY)")
  install(FILES ${pc_stage} DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()
