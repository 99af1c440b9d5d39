# Checks of the built plug-in file itself, registered with ctest beside the suite:
# what it needs from the system, what its fused multiply-adds became, the installed
# folder, and that a minimal host loads it and renders on this target.

set(checks ${PROJECT_SOURCE_DIR}/cmake/checks)

add_executable(check_category_folders ${checks}/category_folders.cpp)
target_link_libraries(check_category_folders PRIVATE tessary_core)
add_test(NAME install_categories_match_catalogue
  COMMAND check_category_folders ${TESSARY_CATEGORY_FOLDERS})

if(NOT TARGET Tessary)
  return()
endif()

add_test(NAME install_layout
  COMMAND ${CMAKE_COMMAND} -DBUILD=${PROJECT_BINARY_DIR}
    -DSCRATCH=${PROJECT_BINARY_DIR}/check-install "-DCATEGORIES=${TESSARY_CATEGORY_FOLDERS}"
    -DINSTALL_PREFIX=${CMAKE_INSTALL_PREFIX} -DUSER_PREFIX=${TESSARY_USER_PREFIX}
    -DLV2=${TESSARY_LV2} -DCLAP=$<TARGET_EXISTS:tessary_clap> -P ${checks}/install_layout.cmake)

# The floor holds for the portable linkage only; sanitized builds never ship.
if(TESSARY_GLIBC_BASE_VERSION AND NOT TESSARY_SANITIZE AND NOT TESSARY_FUZZ)
  add_test(NAME plugin_glibc_floor
    COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} -DFILE=$<TARGET_FILE:Tessary>
      -DFLOOR=${TESSARY_GLIBC_FLOOR} -P ${checks}/glibc_floor.cmake)
endif()

# The engine's std::fma calls must be fused multiply-add instructions in the plug-in.
add_test(NAME plugin_fma_instructions
  COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} -DFILE=$<TARGET_FILE:Tessary>
    -DARCH=${TESSARY_ARCH} -P ${checks}/fma_instructions.cmake)

# The smallest host, in C, on this target (through the emulator when cross compiling);
# cmake/check-packages builds the same file against an old userland.
add_executable(load_block ${checks}/load_block.c)
target_link_libraries(load_block PRIVATE ${CMAKE_DL_LIBS} m)
add_test(NAME plugin_loads_and_renders COMMAND load_block $<TARGET_FILE:Tessary> 0.5)
