# Run by tavro_embed_scripts (cmake -P): writes HEADER and SOURCE holding FILES.
cmake_minimum_required(VERSION 3.25)
set(declarations "")
set(definitions "")
set(names "")
foreach(file IN LISTS FILES)
  file(RELATIVE_PATH relative ${ROOT} ${file})
  string(REGEX REPLACE "\\.js$" "" relative ${relative})
  string(MAKE_C_IDENTIFIER ${relative} name)
  if(name IN_LIST names)
    message(FATAL_ERROR "two scripts are both named ${name}: rename one of them")
  endif()
  list(APPEND names ${name})
  file(SIZE ${file} size)
  file(READ ${file} hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  string(REPLACE "'\\x0a'," "'\\x0a',\n    " bytes "${bytes}")  # a line of the script, a line here
  string(APPEND declarations "extern const std::string_view ${name};  // ${relative}.js\n")
  string(APPEND definitions
         "namespace {\nconstexpr char ${name}_bytes[] = {\n    ${bytes}'\\0'};\n}  // namespace\n"
         "const std::string_view ${name}{${name}_bytes, ${size}};\n\n")
endforeach()

set(header_text "// Generated from the page scripts' .js files at build time; do not edit.
#pragma once
#include <string_view>

namespace ${NAMESPACE} {

${declarations}
}  // namespace ${NAMESPACE}
")
set(source_text "// Generated from the page scripts' .js files at build time; do not edit.
#include \"${INCLUDE}\"

namespace ${NAMESPACE} {

${definitions}}  // namespace ${NAMESPACE}
")
# Rewritten only when the text changes, so an unchanged header rebuilds nothing.
file(CONFIGURE OUTPUT ${HEADER} CONTENT "${header_text}" @ONLY)
file(CONFIGURE OUTPUT ${SOURCE} CONTENT "${source_text}" @ONLY)
