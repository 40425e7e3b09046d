# Additional clean files
cmake_minimum_required(VERSION 3.16)

if("${CONFIG}" STREQUAL "" OR "${CONFIG}" STREQUAL "Debug")
  file(REMOVE_RECURSE
  "CMakeFiles/qilan-study_autogen.dir/AutogenUsed.txt"
  "CMakeFiles/qilan-study_autogen.dir/ParseCache.txt"
  "qilan-study_autogen"
  "src/app/CMakeFiles/qilan_app_autogen.dir/AutogenUsed.txt"
  "src/app/CMakeFiles/qilan_app_autogen.dir/ParseCache.txt"
  "src/app/qilan_app_autogen"
  "src/host/CMakeFiles/qilan_host_autogen.dir/AutogenUsed.txt"
  "src/host/CMakeFiles/qilan_host_autogen.dir/ParseCache.txt"
  "src/host/qilan_host_autogen"
  "src/text/CMakeFiles/qilan_text_autogen.dir/AutogenUsed.txt"
  "src/text/CMakeFiles/qilan_text_autogen.dir/ParseCache.txt"
  "src/text/qilan_text_autogen"
  )
endif()
