# The key path of the sway backend: generated keymaps, the compositor's
# bindings and the seat's focus are pure and built on any Linux machine;
# the virtual keyboard joins the backend (sway/CMakeLists.txt).
add_library(dh_sway_keys STATIC
  ${CMAKE_CURRENT_LIST_DIR}/sway_bindings.cc
  ${CMAKE_CURRENT_LIST_DIR}/sway_key_plan.cc
  ${CMAKE_CURRENT_LIST_DIR}/sway_keymap.cc
  ${CMAKE_CURRENT_LIST_DIR}/sway_seats.cc
)
target_link_libraries(dh_sway_keys PUBLIC dh_linux PkgConfig::SIMDJSON)

