# Installs the build into a scratch prefix and checks that the program lands in bin/.
# Run with -DBUILD_DIR=… -DPREFIX=….
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
if(NOT EXISTS "${PREFIX}/bin/morvane-preview")
  message(FATAL_ERROR "bin/morvane-preview is not in the prefix")
endif()
execute_process(COMMAND "${PREFIX}/bin/morvane-preview" RESULT_VARIABLE status
                OUTPUT_QUIET ERROR_QUIET)
if(NOT status EQUAL 2)
  message(FATAL_ERROR "the installed program without arguments exited ${status}, not 2")
endif()
file(REMOVE_RECURSE "${PREFIX}")
