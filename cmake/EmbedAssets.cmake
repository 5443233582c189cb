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

if(TAVRO_TESTS)
  enable_testing()
  # The origin is written into a script of the page: anything but a bare https origin is refused.
  foreach(bad "http://tavro.app" "https://tavro.app/" "https://tavro.app:8443" "https://x\";alert(1)//" "https://Tavro.app" "https://")
    string(MAKE_C_IDENTIFIER "${bad}" id)
    add_test(NAME embed_assets_refuses_${id}
             COMMAND tavro_embed_assets --origin "${bad}" --root ${CMAKE_SOURCE_DIR}/public
                     --output ${CMAKE_BINARY_DIR}/embed_assets_refused.cpp)
    set_tests_properties(embed_assets_refuses_${id} PROPERTIES
      PASS_REGULAR_EXPRESSION "origin must be https://HOST" LABELS unit)
  endforeach()
  add_test(NAME embed_assets_accepts_a_subdomain_origin
           COMMAND tavro_embed_assets --origin "https://eu-1.tavro.app" --root ${CMAKE_SOURCE_DIR}/public
                   --output ${CMAKE_BINARY_DIR}/embed_assets_accepted.cpp ${CMAKE_SOURCE_DIR}/public/index.html)
  set_tests_properties(embed_assets_accepts_a_subdomain_origin PROPERTIES LABELS unit)
endif()
