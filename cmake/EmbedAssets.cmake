# The bootstrap page is compressed with Brotli at build time and compiled in.
# Sets TAVRO_EMBEDDED_ASSETS_CPP to the generated source (empty until the asset tool exists).
set(TAVRO_EMBEDDED_ASSETS_CPP "")
