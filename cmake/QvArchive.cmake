# qv_add_archive(TARGET name FOLDER dir OUTPUT file [KEY text] [STORE] [DEPENDS file...])
#
# Packs FOLDER into the archive OUTPUT with qvarc whenever a file under the
# folder changes, as part of the build (the target is built by default).
# Time stamps are fixed, so the archive depends on the files' names and bytes
# alone. KEY is the key text the program reading the archive sets. DEPENDS
# names files that a build step writes into a generated FOLDER (whose
# contents the configure step cannot see yet).
function(qv_add_archive)
  cmake_parse_arguments(ARG "STORE" "TARGET;FOLDER;OUTPUT;KEY" "DEPENDS" ${ARGN})
  if(NOT ARG_TARGET OR NOT ARG_FOLDER OR NOT ARG_OUTPUT)
    message(FATAL_ERROR "qv_add_archive needs TARGET, FOLDER and OUTPUT")
  endif()
  set(options --fixed-time)
  if(DEFINED ARG_KEY)
    list(APPEND options --key "${ARG_KEY}")
  endif()
  if(ARG_STORE)
    list(APPEND options --store)
  endif()
  file(GLOB_RECURSE inputs CONFIGURE_DEPENDS LIST_DIRECTORIES true "${ARG_FOLDER}/*")
  add_custom_command(
    OUTPUT ${ARG_OUTPUT}
    COMMAND qvarc pack ${ARG_FOLDER} ${ARG_OUTPUT} ${options}
    DEPENDS qvarc ${inputs} ${ARG_DEPENDS}
    COMMENT "Packing ${ARG_FOLDER} into ${ARG_OUTPUT}"
    VERBATIM)
  add_custom_target(${ARG_TARGET} ALL DEPENDS ${ARG_OUTPUT})
endfunction()
