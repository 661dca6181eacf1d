#pragma once

// The maker's web domain and contact address come from the build (CMake cache
// variables SORVANTIS_WEB_DOMAIN and SORVANTIS_CONTACT_EMAIL).
#ifndef SORVANTIS_WEB_DOMAIN
 #error "SORVANTIS_WEB_DOMAIN must be defined by the build"
#endif
#ifndef SORVANTIS_CONTACT_EMAIL
 #error "SORVANTIS_CONTACT_EMAIL must be defined by the build"
#endif

namespace BuildSettings
{
inline constexpr const char* webDomain = SORVANTIS_WEB_DOMAIN;
inline constexpr const char* contactEmail = SORVANTIS_CONTACT_EMAIL;
} // namespace BuildSettings
