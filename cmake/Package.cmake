# The plug-in folder a host finds, installed by `cmake --install` and packed by CPack:
#
#   Tessary/
#     Tessary.so
#     plugin.json          marker and manifest: the plug-in finds its folder by it
#     Content/IRs/         the IR library, one folder per category of the catalogue
#       Reverb/ Delay/ FX/ Instrument/ Drone/ Places/ Speakers/ Microphone/
#       Amplifiers/ Misc/
#
# The default prefix is the user's VST folder, ~/.vst; -DCMAKE_INSTALL_PREFIX or
# `cmake --install <dir> --prefix <folder>` puts it elsewhere.

if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(CMAKE_INSTALL_PREFIX "$ENV{HOME}/.vst" CACHE PATH "Host VST folder to install into" FORCE)
endif()

# Category 1 to 10 of the catalogue (library/catalogue.h, kCategoryNames); category 0
# is the built-in branch and has no folder. The install_layout check compares them.
set(TESSARY_CATEGORY_FOLDERS
  Reverb Delay FX Instrument Drone Places Speakers Microphone Amplifiers Misc)

configure_file(${PROJECT_SOURCE_DIR}/cmake/plugin.json.in ${PROJECT_BINARY_DIR}/plugin.json @ONLY)

if(TARGET Tessary)
  install(TARGETS Tessary LIBRARY DESTINATION Tessary)
endif()
install(FILES ${PROJECT_BINARY_DIR}/plugin.json DESTINATION Tessary)
foreach(category ${TESSARY_CATEGORY_FOLDERS})
  install(DIRECTORY DESTINATION Tessary/Content/IRs/${category})
endforeach()

set(CPACK_GENERATOR TGZ)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR BRAVELUND)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-linux-${TESSARY_ARCH})
# The archive holds the folder Tessary/ itself, ready to unpack into a VST folder.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
# The VST folder, and the LV2 bundle beside it (lv2/CMakeLists.txt): the bundle's
# own rule for `cmake --install` points at the user's LV2 folder and stays out.
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};Unspecified;/")
if(TESSARY_LV2)
  list(APPEND CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};lv2_package;/")
endif()
include(CPack)
