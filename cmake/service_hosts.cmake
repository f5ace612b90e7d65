# Outside hosts as build settings: one cache variable ZR_HOST_<ROLE> per role of
# capabilities/service_hosts.cmake. The real-service values are the defaults;
# a `sim` build points every role at the local simulator on loopback. The
# values are written to <build>/generated/service_hosts.h (for the back end)
# and service_hosts.json (for the end-to-end tests).

include(${PROJECT_SOURCE_DIR}/capabilities/service_hosts.cmake)

# The simulator's ports are not fixed, so a sim build allows any loopback port.
set(ZR_SIM_HOST "localhost:*")

set(header "// Generated from the ZR_HOST_* build settings. Do not edit.\n#pragma once\n\n#include <string_view>\n\nnamespace zr::hosts {\n\n")
set(json "{")
set(sep "")
foreach(row IN LISTS ZR_SERVICE_HOST_ROLES)
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 role)
  list(GET fields 1 real)
  list(GET fields 2 doc)
  if(ZR_FLAVOUR STREQUAL "sim")
    set(default ${ZR_SIM_HOST})
  else()
    set(default ${real})
  endif()
  set(ZR_HOST_${role} ${default} CACHE STRING "Host of: ${doc}")
  set(value "${ZR_HOST_${role}}")
  if(NOT value MATCHES "^[A-Za-z0-9.-]+(:([0-9]+|\\*))?$")
    message(FATAL_ERROR "ZR_HOST_${role} must be a bare host name (no scheme or path): '${value}'")
  endif()
  # A release build reaches only the real services: no loopback host, no port.
  if(ZR_FLAVOUR STREQUAL "release" AND (value MATCHES ":" OR value MATCHES "^(localhost|127\\.|0\\.)"))
    message(FATAL_ERROR "ZR_HOST_${role} ('${value}') is a loopback or ported host; release builds cannot use it")
  endif()
  string(TOLOWER ${role} name)
  string(APPEND header "inline constexpr std::string_view ${name} = \"${value}\";  // ${doc}\n")
  string(APPEND json "${sep}\n  \"${name}\": \"${value}\"")
  set(sep ",")
endforeach()
# The exchange's image-upload storage: the one host the image cache fetches
# from, and the pages' image-bucket host. Always a bare name, also in a sim
# build (images are fetched by the back end, which maps the sim name to the
# simulator's image port), so it is not one of the roles above.
if(ZR_FLAVOUR STREQUAL "sim")
  set(image_default images.zentavrill.test)
else()
  set(image_default images.ridivedaza.com)
endif()
set(ZR_IMAGE_SOURCE_HOST ${image_default} CACHE STRING "Host of: exchange image-upload storage (image cache)")
if(NOT ZR_IMAGE_SOURCE_HOST MATCHES "^[a-z0-9.-]+$")
  message(FATAL_ERROR "ZR_IMAGE_SOURCE_HOST must be a lower-case host name without a port: '${ZR_IMAGE_SOURCE_HOST}'")
endif()
if(ZR_FLAVOUR STREQUAL "release" AND (ZR_IMAGE_SOURCE_HOST MATCHES "^(localhost|127\\.|0\\.)" OR ZR_IMAGE_SOURCE_HOST MATCHES "\\.test$"))
  message(FATAL_ERROR "ZR_IMAGE_SOURCE_HOST ('${ZR_IMAGE_SOURCE_HOST}') is a loopback or test host; release builds cannot use it")
endif()
string(APPEND header "inline constexpr std::string_view image_source = \"${ZR_IMAGE_SOURCE_HOST}\";  // exchange image-upload storage\n")
string(APPEND json ",\n  \"image_source\": \"${ZR_IMAGE_SOURCE_HOST}\"")
string(APPEND header "\n}  // namespace zr::hosts\n")
string(APPEND json "\n}\n")
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/generated/service_hosts.h CONTENT "${header}")
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/generated/service_hosts.json CONTENT "${json}")
