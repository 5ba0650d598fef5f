# Resource files of the project, built into ircd_core as byte arrays.
set(IRCD_LICENSE_FILE ${CMAKE_SOURCE_DIR}/resources/license.txt)
set(IRCD_LICENSE_SOURCE ${CMAKE_BINARY_DIR}/generated/license_text.cpp)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${IRCD_LICENSE_FILE})

file(READ ${IRCD_LICENSE_FILE} IRCD_LICENSE_HEX HEX)
file(SIZE ${IRCD_LICENSE_FILE} IRCD_LICENSE_SIZE)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," IRCD_LICENSE_BYTES "${IRCD_LICENSE_HEX}")
file(CONFIGURE OUTPUT ${IRCD_LICENSE_SOURCE} CONTENT
"#include \"shell/license_text.h\"

namespace ircd {

namespace {
constexpr char kLicense[] = {@IRCD_LICENSE_BYTES@};
}  // namespace

std::string_view LicenseText() { return {kLicense, @IRCD_LICENSE_SIZE@}; }

}  // namespace ircd
" @ONLY)
target_sources(ircd_core PRIVATE ${IRCD_LICENSE_SOURCE})
