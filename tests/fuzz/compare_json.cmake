# The settings reader's verdicts, printed for compare_json.py, and the comparison with Python's
# json module on the seed corpus as a test. Included from the top-level CMakeLists.txt.
if(TARGET vp_core)
  add_executable(settings_reader_dump ${CMAKE_CURRENT_LIST_DIR}/settings_reader_dump.cpp)
  target_link_libraries(settings_reader_dump PRIVATE vp_core)
  if(VP_BUILD_TESTS)
    find_package(Python3 COMPONENTS Interpreter)
    if(Python3_Interpreter_FOUND)
      add_test(NAME fuzz.compare_json
               COMMAND Python3::Interpreter ${CMAKE_CURRENT_LIST_DIR}/compare_json.py
                       --dump $<TARGET_FILE:settings_reader_dump>)
      set_tests_properties(fuzz.compare_json PROPERTIES LABELS json TIMEOUT 300)
    endif()
  endif()
endif()
