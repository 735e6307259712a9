# qel_add_test(<name> SOURCES <files...> LIBS <targets...>)
# One Qt Test executable per unit; CTest runs it headless.
function(qel_add_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE qel_test_private_session qel_test_support Qt6::Test ${ARG_LIBS})
    add_test(NAME ${name} COMMAND ${name})
    # A home of its own: test programs run in parallel and settings files are shared by name.
    set(timeout 300)
    if(QEL_SANITIZE)
        set(timeout 900)
    endif()
    set_tests_properties(${name} PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;HOME=${PROJECT_BINARY_DIR}/test-homes/${name}"
        TIMEOUT ${timeout})
endfunction()

# qel_add_subdirectories(<folder>): every child folder holding a CMakeLists.txt.
# Lets each portal and test area own its build file.
function(qel_add_subdirectories folder)
    file(GLOB children RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}/${folder} ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*)
    list(SORT children)
    foreach(child ${children})
        if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/${child}/CMakeLists.txt)
            add_subdirectory(${folder}/${child})
        endif()
    endforeach()
endfunction()

# qel_deferred_library(<target>): a library the application loads on first use rather
# than at start-up. It lies beside the programs, in the build tree as in the package,
# because that is the only place DeferredLibrary looks.
function(qel_deferred_library target)
    set_target_properties(${target} PROPERTIES
        LIBRARY_OUTPUT_DIRECTORY ${QEL_PROGRAM_DIR}
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON)
    install(TARGETS ${target} LIBRARY DESTINATION lib/qel)
endfunction()
