# tessary_make_portable(target): the shared object `target` loads on glibc 2.31
# (Debian 11) and later, although this machine's glibc is newer. See
# cmake/portable/glibc_floor.c for how; cmake/checks/glibc_floor.cmake proves it.
# Sanitized and fuzzing builds run only here and keep the plain linkage.

set(TESSARY_GLIBC_FLOOR 2.31 CACHE STRING "Oldest glibc the packaged plug-in must load on")

# Symbols whose default version is newer than the floor, routed to their base version.
set(TESSARY_GLIBC_WRAPPED
  exp log pow exp2 log2 expf logf powf exp2f log2f
  pthread_create pthread_join pthread_detach pthread_once pthread_key_create
  __pthread_key_create pthread_key_delete pthread_getspecific pthread_setspecific
  dladdr pthread_cond_clockwait
  stat lstat fstat stat64 lstat64 fstat64
  arc4random)

function(tessary_make_portable target)
  if(TESSARY_SANITIZE)
    # A static C++ runtime inside a module allocates its emergency exception pool
    # when loaded and loses it when a host unloads the module: LeakSanitizer would
    # fail every test that closes the plug-in. Sanitized builds never ship, so they
    # share the process's runtime.
    get_target_property(options ${target} LINK_OPTIONS)
    if(options)
      list(REMOVE_ITEM options -static-libstdc++ -static-libgcc)
      set_target_properties(${target} PROPERTIES LINK_OPTIONS "${options}")
    endif()
  endif()
  if(NOT TESSARY_GLIBC_BASE_VERSION OR TESSARY_SANITIZE OR TESSARY_FUZZ)
    return()
  endif()
  target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/portable/glibc_floor.c)
  foreach(symbol ${TESSARY_GLIBC_WRAPPED})
    target_link_options(${target} PRIVATE LINKER:--wrap=${symbol})
  endforeach()
  # On glibc before 2.34 the base versions of the thread and loader functions live
  # in libpthread and libdl; today these are empty stubs, which the linker would drop.
  target_link_options(${target} PRIVATE
    LINKER:--push-state,--no-as-needed -l:libdl.so.2 -l:libpthread.so.0 LINKER:--pop-state)
  # A static libgcc on 64-bit targets finds unwind tables with _dl_find_object
  # (glibc 2.35) and has no fallback; libgcc_s is on every glibc system, and on
  # 32-bit ARM the unwinder needs no such call.
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    get_target_property(options ${target} LINK_OPTIONS)
    if(options)
      list(REMOVE_ITEM options -static-libgcc)
      set_target_properties(${target} PROPERTIES LINK_OPTIONS "${options}")
    endif()
  endif()
endfunction()
