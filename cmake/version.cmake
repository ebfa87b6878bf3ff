# The version --version prints and the Debian package carries. Built from a
# git checkout it is the project's version followed by the last commit's
# time (UTC) and hash, 0.1.0+g20261214211418.555a40310e: Debian sorts it
# after 0.1.0 and after the version of any earlier commit, so apt replaces
# an installed package with one rebuilt from a later commit instead of
# keeping it as "the same version". Without git, or outside a checkout of
# this tree (a source tarball, even one unpacked inside another project's
# checkout), it is the project's version alone.
#
# As a script, for the tests:
#   cmake -DDH_BASE_VERSION=0.1.0 -DDH_SOURCE_DIR=DIR -P cmake/version.cmake

# Runs git in DIR; OUT is empty when git fails.
function(dh_git dir out)
  # A checkout owned by another user (a CI clone run as root) is still ours
  # to read.
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env TZ=UTC0
            ${GIT_EXECUTABLE} -c safe.directory=${dir} -C ${dir} ${ARGN}
    OUTPUT_VARIABLE text ERROR_QUIET RESULT_VARIABLE status
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT status EQUAL 0)
    set(text "")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Sets OUT to the version of the tree at SOURCE_DIR.
function(dh_source_version base source_dir out)
  set(${out} ${base} PARENT_SCOPE)
  find_program(GIT_EXECUTABLE git)
  if(NOT GIT_EXECUTABLE)
    return()
  endif()
  dh_git(${source_dir} top rev-parse --show-toplevel)
  file(REAL_PATH "${source_dir}" source_real)
  if(top STREQUAL "")
    return()
  endif()
  file(REAL_PATH "${top}" top_real)
  if(NOT top_real STREQUAL source_real)
    return()
  endif()
  # format-local with TZ=UTC0: the committer's time in UTC, whatever zone
  # the commit was made in, so the figures grow with time.
  dh_git(${source_dir} stamp log -1 --format=%cd --date=format-local:%Y%m%d%H%M%S)
  dh_git(${source_dir} hash rev-parse --short=10 HEAD)
  if(NOT stamp MATCHES "^[0-9]+$" OR NOT hash MATCHES "^[0-9a-f]+$")
    return()
  endif()
  set(${out} "${base}+g${stamp}.${hash}" PARENT_SCOPE)
endfunction()

# The files a commit, checkout or reset rewrites, so that the build looks
# at the version again when HEAD has moved.
function(dh_watch_head source_dir)
  if(NOT GIT_EXECUTABLE)
    return()
  endif()
  foreach(name HEAD logs/HEAD)
    dh_git(${source_dir} path rev-parse --path-format=absolute --git-path ${name})
    if(NOT path STREQUAL "" AND EXISTS "${path}")
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${path}")
    endif()
  endforeach()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  dh_source_version(${DH_BASE_VERSION} ${DH_SOURCE_DIR} version)
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${version}")
endif()
