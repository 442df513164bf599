# One static library per source folder; every .cpp of the folder belongs to it.
function(vrel_library folder)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/${folder}/*.cpp")
  if(sources)
    set(scope PUBLIC)
    add_library(vrel_${folder} STATIC ${sources})
  else()
    # A folder that holds only headers so far.
    set(scope INTERFACE)
    add_library(vrel_${folder} INTERFACE)
  endif()
  target_include_directories(vrel_${folder} ${scope} "${CMAKE_SOURCE_DIR}")
  target_compile_definitions(vrel_${folder} ${scope} VREL_VERSION="${PROJECT_VERSION}")
  if(ARGN)
    target_link_libraries(vrel_${folder} ${scope} ${ARGN})
  endif()
endfunction()

# One GoogleTest executable per folder of tests/.
function(vrel_tests folder)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/tests/${folder}/*.cpp")
  if(NOT sources)
    return()
  endif()
  add_executable(${folder}_tests ${sources})
  target_include_directories(${folder}_tests PRIVATE "${CMAKE_SOURCE_DIR}/tests")
  target_link_libraries(${folder}_tests PRIVATE vrel_${folder} GTest::gtest GTest::gtest_main)
  target_compile_definitions(${folder}_tests PRIVATE
    VREL_SHARED_DIR="${VREL_SHARED_DIR}"
    VREL_TEST_DATA_DIR="${CMAKE_SOURCE_DIR}/tests/data"
    VREL_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  gtest_discover_tests(${folder}_tests
    WORKING_DIRECTORY "${CMAKE_BINARY_DIR}"
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300)
endfunction()

# Links further libraries with the scope the folder's library was made with.
function(vrel_link target)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_link_libraries(${target} INTERFACE ${ARGN})
  else()
    target_link_libraries(${target} PUBLIC ${ARGN})
  endif()
endfunction()
