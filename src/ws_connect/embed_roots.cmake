# Writes the public root certificates into a C++ source, one literal each, so
# the binary carries its own trust list and never reads the system's store.
#   -DROOTS_DIR=<folder of .crt files> -DOUT=<file.cpp>
file(GLOB certs "${ROOTS_DIR}/*.crt")
list(SORT certs)
list(LENGTH certs count)
if(count EQUAL 0)
  message(FATAL_ERROR "no root certificates in ${ROOTS_DIR}")
endif()
set(body "// Generated at build time; do not edit.\n#include <cstddef>\n\nnamespace zr::ws_connect::roots {\n\nextern const char* const kPem[];\nextern const std::size_t kCount;\n\nconst char* const kPem[] = {\n")
foreach(cert IN LISTS certs)
  file(READ "${cert}" pem)
  string(APPEND body "R\"PEM(${pem})PEM\",\n")
endforeach()
string(APPEND body "};\n\nconst std::size_t kCount = ${count};\n\n}  // namespace zr::ws_connect::roots\n")
file(WRITE "${OUT}.tmp" "${body}")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
