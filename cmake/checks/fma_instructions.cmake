# cmake -DOBJDUMP=... -DFILE=... -DARCH=armhf|aarch64|x86_64 -P fma_instructions.cmake
# The fused multiply-adds of the engine must be hardware instructions: the instructions
# must be there, and on ARM no call of the libm routines fma/fmaf may remain in the
# plug-in. x86_64 keeps a baseline build that loads on CPUs without FMA, so there the
# run-time dispatched kernels must exist.
execute_process(COMMAND ${OBJDUMP} -d --no-show-raw-insn ${FILE}
  OUTPUT_VARIABLE code RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -d ${FILE} failed")
endif()

if(ARCH STREQUAL "armhf")
  set(instruction "\tvfma\\.f(32|64)")
elseif(ARCH STREQUAL "aarch64")
  set(instruction "\t(fmadd|fmsub|fnmadd|fnmsub|fmla|fmls)\t")
elseif(ARCH STREQUAL "x86_64")
  set(instruction "\tv(fmadd|fmsub|fnmadd|fnmsub)[0-9]+[ps][sd]")
else()
  message(STATUS "no fused multiply-add check for ${ARCH}")
  return()
endif()

string(REGEX MATCHALL "${instruction}" found "${code}")
list(LENGTH found count)
string(REGEX MATCHALL "<fmaf?@plt>" calls "${code}")
list(LENGTH calls call_count)
message(STATUS "${FILE}: ${count} fused multiply-add instructions, ${call_count} calls of libm fma")

if(NOT ARCH STREQUAL "x86_64" AND call_count GREATER 0)
  message(FATAL_ERROR "std::fma compiles to a libm call on ${ARCH}: check the target's FPU flags")
endif()
if(count EQUAL 0)
  message(FATAL_ERROR "no fused multiply-add instruction in ${FILE} on ${ARCH}")
endif()
