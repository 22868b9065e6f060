# The four text rules' answers, printed for compare_text.py, and the comparison with Python on
# generated inputs as a test. Included from the top-level CMakeLists.txt.
if(TARGET vp_core)
  add_executable(text_rules_dump ${CMAKE_CURRENT_LIST_DIR}/text_rules_dump.cpp)
  target_link_libraries(text_rules_dump PRIVATE vp_core)
  if(VP_BUILD_TESTS)
    find_package(Python3 COMPONENTS Interpreter)
    if(Python3_Interpreter_FOUND)
      add_test(NAME fuzz.compare_text
               COMMAND Python3::Interpreter ${CMAKE_CURRENT_LIST_DIR}/compare_text.py
                       --dump $<TARGET_FILE:text_rules_dump>)
      set_tests_properties(fuzz.compare_text PROPERTIES LABELS text TIMEOUT 300)
    endif()
  endif()
endif()
