# Fails, listing them, when the acknowledgements' table misses a library the programs link or
# names one they do not (see cmake/Acknowledgements.cmake).
#   cmake -DREPORT=<build>/acknowledgements-check.txt -P CheckAcknowledgements.cmake
file(READ ${REPORT} report)
if(NOT report STREQUAL "")
  message(FATAL_ERROR "${report}")
endif()
message(STATUS "The acknowledgements name every library the programs link.")
