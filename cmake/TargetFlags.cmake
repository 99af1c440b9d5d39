# Flags that depend on the target or on the kind of build, set once for every target.
# The architecture flags of the cross targets live in their toolchain files.

set(TESSARY_SANITIZE "" CACHE STRING
  "Sanitizers for the whole build: empty, address,undefined or thread")

if(TESSARY_SANITIZE)
  if(NOT TESSARY_SANITIZE MATCHES "^(address,undefined|undefined,address|address|undefined|thread)$")
    message(FATAL_ERROR "TESSARY_SANITIZE: unknown choice '${TESSARY_SANITIZE}'")
  endif()
  # Line tables are enough for symbolized reports and build much faster than -g.
  add_compile_options(-fsanitize=${TESSARY_SANITIZE} -fno-omit-frame-pointer -g1)
  add_link_options(-fsanitize=${TESSARY_SANITIZE})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC's flow-based buffer warnings see the sanitizers' instrumentation and
    # report overflows in plain standard-library code. The plain builds of every
    # target keep these warnings as errors on the same sources.
    add_compile_options(-Wno-stringop-overflow -Wno-array-bounds -Wno-restrict)
  endif()
  if(TESSARY_SANITIZE MATCHES "undefined")
    # A finding must fail the test that triggers it, not scroll past in its log.
    add_compile_options(-fno-sanitize-recover=all)
  endif()
endif()

# The fuzzers need every object they reach instrumented for coverage, and findings
# must stop the run; the fuzz targets themselves add libFuzzer's main at link time.
if(TESSARY_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
    -fno-omit-frame-pointer -g1)
  add_link_options(-fsanitize=address,undefined)
endif()

# Which glibc version node the oldest symbols of each target carry: the floor the
# portable plug-in links against (see cmake/Portable.cmake).
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(TESSARY_ARCH x86_64)
  set(TESSARY_GLIBC_BASE_VERSION GLIBC_2.2.5)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
  set(TESSARY_ARCH aarch64)
  set(TESSARY_GLIBC_BASE_VERSION GLIBC_2.17)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^arm")
  set(TESSARY_ARCH armhf)
  set(TESSARY_GLIBC_BASE_VERSION GLIBC_2.4)
else()
  set(TESSARY_ARCH ${CMAKE_SYSTEM_PROCESSOR})
  set(TESSARY_GLIBC_BASE_VERSION "")
endif()
