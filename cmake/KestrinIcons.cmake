# SPDX-FileCopyrightText: Copyright the Kestrin authors
# SPDX-License-Identifier: MIT
# The program's icon as PNG files of the sizes desktops and window managers
# look for, rendered from packaging/kestrin.svg when the project is built.
# KESTRIN_ICON_PNGS lists them, one per size, at
# icons/hicolor/SIZExSIZE/apps/kestrin.png below the build folder; the target
# kestrin_icons makes them.
find_program(KESTRIN_RSVG_CONVERT rsvg-convert)
if(NOT KESTRIN_RSVG_CONVERT)
  message(FATAL_ERROR "rsvg-convert renders the program's icon: install librsvg2-bin (scripts/setup.sh --run does)")
endif()

set(KESTRIN_ICON_SVG ${PROJECT_SOURCE_DIR}/packaging/kestrin.svg)
set(KESTRIN_ICON_SIZES 16 24 32 48 64 128 256)
set(KESTRIN_ICON_PNGS)
foreach(size IN LISTS KESTRIN_ICON_SIZES)
  set(folder ${PROJECT_BINARY_DIR}/icons/hicolor/${size}x${size}/apps)
  add_custom_command(OUTPUT ${folder}/kestrin.png
    COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
    COMMAND ${KESTRIN_RSVG_CONVERT} --width=${size} --height=${size} --output=${folder}/kestrin.png ${KESTRIN_ICON_SVG}
    DEPENDS ${KESTRIN_ICON_SVG}
    COMMENT "Rendering the ${size} px icon")
  list(APPEND KESTRIN_ICON_PNGS ${folder}/kestrin.png)
endforeach()
add_custom_target(kestrin_icons ALL DEPENDS ${KESTRIN_ICON_PNGS})
