# Included by tests/CMakeLists.txt once test_design exists: the form the tests load is
# compiled with uic, and the plugin's tests learn where the plugin was built.
set_target_properties(test_design PROPERTIES AUTOUIC ON)
target_sources(test_design PRIVATE ${CMAKE_CURRENT_LIST_DIR}/SessionForm.ui)
if(TARGET orvkit-designer)
  find_package(Qt6 QUIET COMPONENTS Designer)
  target_link_libraries(test_design PRIVATE Qt6::Designer)
  target_compile_definitions(test_design PRIVATE
    ORV_DESIGNER_PLUGIN="$<TARGET_FILE:orvkit-designer>"
    ORV_PLUGIN_ROOT="${PROJECT_BINARY_DIR}/plugins")
  add_dependencies(test_design orvkit-designer)
endif()
