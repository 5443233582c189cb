# Page scripts live in .js files beside the code that injects them and are compiled in.
#
#   tavro_embed_scripts(<var> HEADER <path> NAMESPACE <ns> ROOT <dir> FILES <file>...)
#
# writes generated/<path> declaring, in namespace <ns>, one `extern const std::string_view`
# per file, named after its path below ROOT ("window/drag_region.js" is
# `window_drag_region`), and a source defining them; sets <var> to that source. The bytes
# are copied as they are, so a script may hold any quote or delimiter.
set(TAVRO_EMBED_SCRIPTS_TOOL ${CMAKE_CURRENT_LIST_DIR}/embed_scripts.cmake)

function(tavro_embed_scripts var)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "HEADER;NAMESPACE;ROOT" "FILES")
  set(header ${CMAKE_BINARY_DIR}/generated/${ARG_HEADER})
  string(REGEX REPLACE "\\.h$" ".cpp" source ${header})
  add_custom_command(
    OUTPUT ${source} ${header}  # the source first: it changes with every script, the header only with their names
    COMMAND ${CMAKE_COMMAND} -DHEADER=${header} -DINCLUDE=${ARG_HEADER} -DSOURCE=${source}
            -DNAMESPACE=${ARG_NAMESPACE} -DROOT=${ARG_ROOT} "-DFILES=${ARG_FILES}" -P ${TAVRO_EMBED_SCRIPTS_TOOL}
    DEPENDS ${ARG_FILES} ${TAVRO_EMBED_SCRIPTS_TOOL}
    COMMENT "Embedding the page scripts of ${ARG_HEADER}"
    VERBATIM)
  set(${var} ${source} PARENT_SCOPE)
endfunction()

# The .js files of one source area, in generated/<area>/embedded_scripts.h, namespace
# tavro::<area>::scripts. Sets <var> to the source, empty when the area has none.
function(tavro_area_scripts var area)
  file(GLOB_RECURSE files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${area}/*.js)
  set(source "")
  if(files)
    tavro_embed_scripts(source HEADER ${area}/embedded_scripts.h NAMESPACE tavro::${area}::scripts
                        ROOT ${CMAKE_SOURCE_DIR}/src/${area} FILES ${files})
  endif()
  set(${var} ${source} PARENT_SCOPE)
endfunction()
