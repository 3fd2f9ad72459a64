# Fails when a product library or program holds simulator code: any symbol,
# defined or used, of the simulators in sim/.
#   cmake -DNM=<nm> -DFILES=<file,file,...> -P nosimulator.cmake
string(REPLACE "," ";" files "${FILES}")
set(pattern "DevSim|HidSim|makeFirmwareFile")
foreach(file IN LISTS files)
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "${file} is not built")
  endif()
  execute_process(COMMAND "${NM}" -C "${file}" OUTPUT_VARIABLE symbols ERROR_VARIABLE errors
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${file}: ${errors}")
  endif()
  string(REGEX MATCHALL "[^\n]*(${pattern})[^\n]*" found "${symbols}")
  if(found)
    list(JOIN found "\n" lines)
    message(FATAL_ERROR "simulator code in ${file}:\n${lines}")
  endif()
  string(LENGTH "${symbols}" size)
  message(STATUS "${file}: no simulator symbols (${size} bytes of symbols)")
endforeach()
