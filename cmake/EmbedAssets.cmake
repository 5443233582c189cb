# The files of public/ are compressed with Brotli at build time and compiled in.
# Sets TAVRO_EMBEDDED_ASSETS_CPP to the generated source.
add_executable(tavro_embed_assets ${CMAKE_SOURCE_DIR}/tools/embed_assets.cpp)
target_link_libraries(tavro_embed_assets PRIVATE PkgConfig::BROTLI)

file(GLOB_RECURSE TAVRO_PUBLIC_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/public/*)
set(TAVRO_EMBEDDED_ASSETS_CPP ${CMAKE_BINARY_DIR}/generated/embedded_assets.cpp)
add_custom_command(
  OUTPUT ${TAVRO_EMBEDDED_ASSETS_CPP}
  COMMAND tavro_embed_assets
          --origin "${TAVRO_WEB_APP_ORIGIN}"
          --root ${CMAKE_SOURCE_DIR}/public
          --output ${TAVRO_EMBEDDED_ASSETS_CPP}
          ${TAVRO_PUBLIC_FILES}
  # build_config.h is rewritten only when a build setting changes, the origin among them.
  DEPENDS tavro_embed_assets ${TAVRO_PUBLIC_FILES} ${CMAKE_BINARY_DIR}/generated/build_config.h
  COMMENT "Compressing the built-in pages"
  VERBATIM)
