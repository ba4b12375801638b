# Every public header compiles on its own: one object file per header, each of a single
# include line.
file(GLOB_RECURSE ORVANE_PUBLIC_HEADERS CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/include/orvane/*.h
  ${PROJECT_SOURCE_DIR}/platform/base/include/orvane/*.h
  ${PROJECT_SOURCE_DIR}/platform/hal/include/orvane/*.h)
list(APPEND ORVANE_PUBLIC_HEADERS ${PROJECT_BINARY_DIR}/include/orvane/Version.h)
set(ORVANE_HEADER_CHECK_SOURCES)
foreach(header ${ORVANE_PUBLIC_HEADERS})
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${header})
  string(MAKE_C_IDENTIFIER ${rel} id)
  set(check_source ${PROJECT_BINARY_DIR}/header_check/${id}.cpp)
  set(content "#include \"${header}\"\n")
  set(old "")
  if(EXISTS ${check_source})
    file(READ ${check_source} old)
  endif()
  if(NOT old STREQUAL content)
    file(WRITE ${check_source} "${content}")
  endif()
  list(APPEND ORVANE_HEADER_CHECK_SOURCES ${check_source})
endforeach()
add_library(orvane_header_check OBJECT ${ORVANE_HEADER_CHECK_SOURCES})
target_link_libraries(orvane_header_check PRIVATE orvane)
