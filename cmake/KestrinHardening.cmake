# SPDX-FileCopyrightText: Copyright the Kestrin authors
# SPDX-License-Identifier: MIT
# The hardening Debian builds its packages with, as dpkg-buildflags gives it
# on Debian 12 with DEB_BUILD_MAINT_OPTIONS=hardening=+all: position-
# independent executables, the strong stack protector, format checks,
# _FORTIFY_SOURCE=2 and full RELRO (read-only relocations bound at start-up).
# Fortification needs optimisation, so a Debug build goes without it; the
# sanitizer build has hardening of its own and takes none of this.
#
# Paths of the source and build folders are mapped to fixed names in what the
# compiler records, so that the same sources give the same bytes wherever
# they are built.
option(KESTRIN_HARDENING "Build with Debian's hardening flags (off in the sanitizer build)" ON)

if(KESTRIN_HARDENING AND NOT KESTRIN_SANITIZE)
  include(CheckPIESupported)
  check_pie_supported(LANGUAGES CXX)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security)
  add_compile_definitions($<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
  add_link_options(LINKER:-z,relro LINKER:-z,now)
endif()

add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}=. -ffile-prefix-map=${PROJECT_BINARY_DIR}=.)
