# The core's answers, printed by a small program of its own, compared as a test with Python's on
# the same inputs by the script beside it: the settings reader with Python's json module on the
# seed corpus (compare_json.py), the four text rules with Python's own on generated text
# (compare_text.py). Included from the top-level CMakeLists.txt.
if(NOT TARGET vp_core)
  return()
endif()
if(VP_BUILD_TESTS)
  find_package(Python3 COMPONENTS Interpreter)
endif()

# vp_compare_with_python(<name> <program> <label>): <program>.cpp prints what the core answers,
# compare_<name>.py compares it, as the test fuzz.compare_<name> with the label <label>.
function(vp_compare_with_python name program label)
  add_executable(${program} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/${program}.cpp)
  target_link_libraries(${program} PRIVATE vp_core)
  if(VP_BUILD_TESTS AND Python3_Interpreter_FOUND)
    add_test(NAME fuzz.compare_${name}
             COMMAND Python3::Interpreter ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/compare_${name}.py
                     --dump $<TARGET_FILE:${program}>)
    set_tests_properties(fuzz.compare_${name} PROPERTIES LABELS ${label} TIMEOUT 300)
  endif()
endfunction()

vp_compare_with_python(json settings_reader_dump json)
vp_compare_with_python(text text_rules_dump text)
