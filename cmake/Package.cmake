# The plug-in folders a host finds, installed by `cmake --install` and packed by CPack.
# Each format has a folder of its own that holds the binary, the marker the plug-in
# finds its folder by and an IR library of its own:
#
#   Tessary/               the VST plug-in
#     Tessary.so
#     plugin.json          marker and manifest: the plug-in finds its folder by it
#     Content/IRs/         the IR library, one folder per category of the catalogue
#       Reverb/ Delay/ FX/ Instrument/ Drone/ Places/ Speakers/ Microphone/
#       Amplifiers/ Misc/
#   Tessary.lv2/           the LV2 bundle (lv2/CMakeLists.txt)
#   Tessary/               the CLAP plug-in Tessary.clap, when the build has it
#
# Where they go is decided when installing, not when configuring, so that
# `--prefix` and DESTDIR work as packagers expect:
#
#   prefix                  VST               LV2               CLAP
#   the home folder         ~/.vst/Tessary    ~/.lv2/...        ~/.clap/Tessary
#     (the default)
#   anything else, e.g.     P/lib/vst/...     P/lib/lv2/...     P/lib/clap/...
#     --prefix P
#
# DESTDIR goes in front of either. The packages hold the folders at the top, as
# a device's folders take them: Tessary/, Tessary.lv2/ and clap/Tessary/.

# A build folder configured before the prefix meant the home folder had the VST
# folder as its prefix; it means the home folder now.
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT OR CMAKE_INSTALL_PREFIX STREQUAL "$ENV{HOME}/.vst")
  set(CMAKE_INSTALL_PREFIX "$ENV{HOME}" CACHE PATH
      "Where `cmake --install` puts the plug-ins: the home folder (per-user folders) or a system prefix" FORCE)
endif()
set(TESSARY_USER_PREFIX "$ENV{HOME}" CACHE INTERNAL "The home folder: installing there uses the per-user folders")

# Category 1 to 10 of the catalogue (library/catalogue.h, kCategoryNames); category 0
# is the built-in branch and has no folder. The install_layout check compares them.
set(TESSARY_CATEGORY_FOLDERS
  Reverb Delay FX Instrument Drone Places Speakers Microphone Amplifiers Misc)

configure_file(${PROJECT_SOURCE_DIR}/cmake/plugin.json.in ${PROJECT_BINARY_DIR}/plugin.json @ONLY)

# Runs first in every install, for every component: the format folders under the
# prefix given now. A trailing slash on the prefix changes nothing.
install(CODE "
  string(REGEX REPLACE \"(.)/+$\" \"\\\\1\" tessary_prefix \"\${CMAKE_INSTALL_PREFIX}\")
  if(tessary_prefix STREQUAL \"${TESSARY_USER_PREFIX}\")
    set(tessary_vst_dir .vst)
    set(tessary_lv2_dir .lv2)
    set(tessary_clap_dir .clap)
  else()
    set(tessary_vst_dir lib/vst)
    set(tessary_lv2_dir lib/lv2)
    set(tessary_clap_dir lib/clap)
  endif()" ALL_COMPONENTS)

# Installs one plug-in folder twice: for `cmake --install` (component FORMAT) into
# the format's folder the install chooses, `\${tessary_FORMAT_dir}`, and for the
# packages (component FORMAT_package, left out of a plain install) at PACKAGE_FOLDER.
#   tessary_install_plugin_folder(FORMAT vst FOLDER Tessary PACKAGE_FOLDER Tessary
#                                 TARGETS Tessary FILES plugin.json)
function(tessary_install_plugin_folder)
  cmake_parse_arguments(arg "" "FORMAT;FOLDER;PACKAGE_FOLDER" "TARGETS;FILES" ${ARGN})
  foreach(kind install package)
    if(kind STREQUAL install)
      set(destination "\${tessary_${arg_FORMAT}_dir}/${arg_FOLDER}")
      set(component ${arg_FORMAT})
      set(exclude "")
    else()
      set(destination ${arg_PACKAGE_FOLDER})
      set(component ${arg_FORMAT}_package)
      set(exclude EXCLUDE_FROM_ALL)
    endif()
    if(arg_TARGETS)
      install(TARGETS ${arg_TARGETS} LIBRARY DESTINATION ${destination} COMPONENT ${component} ${exclude})
    endif()
    install(FILES ${arg_FILES} DESTINATION ${destination} COMPONENT ${component} ${exclude})
    foreach(category ${TESSARY_CATEGORY_FOLDERS})
      install(DIRECTORY DESTINATION ${destination}/Content/IRs/${category} COMPONENT ${component} ${exclude})
    endforeach()
  endforeach()
endfunction()

if(TARGET Tessary)
  tessary_install_plugin_folder(FORMAT vst FOLDER Tessary PACKAGE_FOLDER Tessary
                                TARGETS Tessary FILES ${PROJECT_BINARY_DIR}/plugin.json)
else()
  tessary_install_plugin_folder(FORMAT vst FOLDER Tessary PACKAGE_FOLDER Tessary
                                FILES ${PROJECT_BINARY_DIR}/plugin.json)
endif()

set(CPACK_GENERATOR TGZ)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR BRAVELUND)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-linux-${TESSARY_ARCH})
# The archive holds the folders themselves, ready to unpack into a device's folders.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};vst_package;/")

# The CLAP plug-in is made in a folder of its own that may be added after this
# file is read: its rules wait for the end of the top folder's configuration, and
# so does CPack, which reads its settings when included.
function(tessary_finish_packages)
  if(TARGET tessary_clap)
    tessary_install_plugin_folder(FORMAT clap FOLDER Tessary PACKAGE_FOLDER clap/Tessary
                                  TARGETS tessary_clap FILES ${PROJECT_BINARY_DIR}/plugin.json)
    list(APPEND CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};clap_package;/")
  endif()
  if(TARGET TessaryLv2)
    list(APPEND CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};lv2_package;/")
  endif()
  include(CPack)
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL tessary_finish_packages)
