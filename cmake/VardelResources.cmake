# Resource helpers for the programs' CMakeLists (include this file there):
#   vardel_ship_languages(TARGET)   copies languages/ to <program folder>/Languages after a build
# The programs link their resources as vardel_runtime_resources / vardel_settings_resources.
function(vardel_ship_languages target)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${PROJECT_SOURCE_DIR}/languages
            $<TARGET_FILE_DIR:${target}>/Languages
    VERBATIM)
endfunction()

