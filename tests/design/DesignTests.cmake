# Included by tests/CMakeLists.txt once test_design exists: the form the tests load is
# compiled with uic, and the plugin's tests learn where the plugin was built.
set_target_properties(test_design PROPERTIES AUTOUIC ON)
target_sources(test_design PRIVATE ${CMAKE_CURRENT_LIST_DIR}/SessionForm.ui ${CMAKE_CURRENT_LIST_DIR}/PublishedForm.ui)
if(TARGET orvkit-designer)
  find_package(Qt6 QUIET COMPONENTS Designer DBus)
  # DBus: the Designer test reads Designer's accessibility tree.
  target_link_libraries(test_design PRIVATE Qt6::Designer Qt6::DBus)
  target_compile_definitions(test_design PRIVATE
    ORV_DESIGNER_PLUGIN="$<TARGET_FILE:orvkit-designer>"
    ORV_PLUGIN_ROOT="${PROJECT_BINARY_DIR}/plugins")
  add_dependencies(test_design orvkit-designer)
endif()

# A screen grabber for the test that runs Designer under Xvfb.
add_executable(orv_xgrab ${CMAKE_CURRENT_LIST_DIR}/xgrab/OrvXGrab.cpp)
target_link_libraries(orv_xgrab PRIVATE Qt6::Gui)
add_dependencies(test_design orv_xgrab)
target_compile_definitions(test_design PRIVATE ORV_XGRAB="$<TARGET_FILE:orv_xgrab>")
target_compile_definitions(test_design PRIVATE ORV_SESSION_FORM="${CMAKE_CURRENT_LIST_DIR}/SessionForm.ui")

# Designer itself is no sanitizer build: to load the plugin built with AddressSanitizer it
# needs the sanitizer runtime preloaded (see DesignerXvfbTest.cpp).
if(ORV_SANITIZE STREQUAL "address" AND TARGET orvkit-designer)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libclang_rt.asan-${CMAKE_SYSTEM_PROCESSOR}.so
                  OUTPUT_VARIABLE _asan_rt OUTPUT_STRIP_TRAILING_WHITESPACE)
  find_file(ORV_GNUTLS_RUNTIME libgnutls.so.30
            PATHS /lib/${CMAKE_LIBRARY_ARCHITECTURE} /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE} NO_DEFAULT_PATH)
  set(_preload ${_asan_rt})
  if(ORV_GNUTLS_RUNTIME)
    string(APPEND _preload " ${ORV_GNUTLS_RUNTIME}")
  endif()
  if(EXISTS "${_asan_rt}")
    target_compile_definitions(test_design PRIVATE ORV_DESIGNER_PRELOAD="${_preload}")
  endif()
endif()
